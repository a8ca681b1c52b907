#include "framework/startup_failure.h"

#include <gtk/gtk.h>

#include <cstdio>
#include <string>

namespace tessivo::framework {

void report_startup_failure(std::string_view text, std::string_view title, bool dialog) {
  const std::string message(text);
  std::fprintf(stderr, "%s\n", message.c_str());
  std::fflush(stderr);
  if (!dialog || !gdk_display_get_default()) return;
  // A desktop user never sees standard error, so the text is also shown where they look.
  GtkWidget* box = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR,
                                          GTK_BUTTONS_CLOSE, "%s", message.c_str());
  gtk_window_set_title(GTK_WINDOW(box), std::string(title).c_str());
  gtk_window_set_position(GTK_WINDOW(box), GTK_WIN_POS_CENTER);
  gtk_window_set_keep_above(GTK_WINDOW(box), TRUE);
  gtk_dialog_run(GTK_DIALOG(box));
  gtk_widget_destroy(box);
}

}  // namespace tessivo::framework
