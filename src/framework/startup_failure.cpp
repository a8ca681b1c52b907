/*
 * Reports a failed start on standard error and, in a GTK dialog, to the desktop user. Both entry
 * points print first and build the same dialog; one then blocks in a nested main loop, while the
 * other returns and answers from the response signal. The offer's recover function is not called
 * here: its presence only decides whether the button appears, and the answer tells the caller what
 * was chosen.
 */
#include "framework/startup_failure.h"

#include <gtk/gtk.h>

#include <cstdio>
#include <memory>
#include <string>

namespace tessivo::framework {
namespace {

// GTK's predefined response ids are negative, so a positive one cannot be mistaken for closing.
constexpr int kRecoverResponse = 1;

void print_failure(const std::string& text) {
  std::fprintf(stderr, "%s\n", text.c_str());
  std::fflush(stderr);
}

GtkWidget* failure_dialog(const std::string& text, std::string_view title,
                          const StartupFailureOffer* offer) {
  // Without a label of its own the dialog takes GTK's Close button, which answers with the same
  // GTK_RESPONSE_CLOSE as the button added below.
  const bool own_close = offer && !offer->close_label.empty();
  // The text goes through "%s" so that a percent sign in it is not read as a format.
  GtkWidget* box = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR,
                                          own_close ? GTK_BUTTONS_NONE : GTK_BUTTONS_CLOSE, "%s",
                                          text.c_str());
  if (offer) {
    if (!offer->detail.empty()) {
      gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(box), "%s",
                                               offer->detail.c_str());
    }
    // A label without a function, or a function without a label, gives no button.
    if (!offer->recover_label.empty() && offer->recover) {
      gtk_dialog_add_button(GTK_DIALOG(box), offer->recover_label.c_str(), kRecoverResponse);
    }
    if (own_close) {
      gtk_dialog_add_button(GTK_DIALOG(box), offer->close_label.c_str(), GTK_RESPONSE_CLOSE);
    }
  }
  // Closing stays the default: Return or Escape never throws the user's file aside.
  gtk_dialog_set_default_response(GTK_DIALOG(box), GTK_RESPONSE_CLOSE);
  gtk_window_set_title(GTK_WINDOW(box), std::string(title).c_str());
  gtk_window_set_position(GTK_WINDOW(box), GTK_WIN_POS_CENTER);
  gtk_window_set_keep_above(GTK_WINDOW(box), TRUE);
  // The detail holds a path the user may want to copy.
  GtkWidget* area = gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(box));
  GList* labels = gtk_container_get_children(GTK_CONTAINER(area));
  for (GList* item = labels; item; item = item->next) {
    if (GTK_IS_LABEL(item->data)) gtk_label_set_selectable(GTK_LABEL(item->data), TRUE);
  }
  // Frees only the list; the labels still belong to the message area.
  g_list_free(labels);
  return box;
}

}  // namespace

void report_startup_failure(std::string_view text, std::string_view title, bool dialog) {
  const std::string message(text);
  print_failure(message);
  // Without an open display GTK cannot create the dialog, so printing is all that happens.
  if (!dialog || !gdk_display_get_default()) return;
  // A desktop user never sees standard error, so the text is also shown where they look.
  GtkWidget* box = failure_dialog(message, title, nullptr);
  gtk_dialog_run(GTK_DIALOG(box));
  // gtk_dialog_run leaves the dialog in existence when it returns.
  gtk_widget_destroy(box);
}

// Needs an open display, which is not tested here. `offer` is read only during the call and need
// not outlive it.
void show_startup_failure(std::string_view text, std::string_view title,
                          const StartupFailureOffer& offer, std::function<void(bool)> answered) {
  const std::string message(text);
  print_failure(message);
  GtkWidget* box = failure_dialog(message, title, &offer);
  // The signal connection owns this heap copy and deletes it through the destroy notify when the
  // dialog goes away.
  auto* callback = new std::function<void(bool)>(std::move(answered));
  g_signal_connect_data(
      box, "response",
      G_CALLBACK(+[](GtkDialog* dialog, gint response, gpointer data) {
        const auto& done = *static_cast<std::function<void(bool)>*>(data);
        // Any other response, including closing the window through its title bar, counts as not
        // recovering.
        const bool recover = response == kRecoverResponse;
        // Destroying the dialog frees the callback; it is copied out first.
        auto keep = done;
        gtk_widget_destroy(GTK_WIDGET(dialog));
        keep(recover);
      }),
      callback,
      +[](gpointer data, GClosure*) { delete static_cast<std::function<void(bool)>*>(data); },
      GConnectFlags(0));
  gtk_widget_show_all(box);
  gtk_window_present(GTK_WINDOW(box));
}

}  // namespace tessivo::framework
