// A window with one editable line that reads the clipboard DELAY_MS after Control+V, as a busy
// program (a large document, a remote client) does, then puts the text over its selection.
//
// Usage: tessivo_e2e_paste_field TITLE TEXT DELAY_MS
#include <gtk/gtk.h>

#include <cstdlib>

namespace {

void on_text(GtkClipboard*, const gchar* text, gpointer data) {
  GtkEditable* editable = GTK_EDITABLE(data);
  if (text) {
    gtk_editable_delete_selection(editable);
    gint position = gtk_editable_get_position(editable);
    gtk_editable_insert_text(editable, text, -1, &position);
    gtk_editable_set_position(editable, position);
  }
  g_object_unref(editable);
}

gboolean read_clipboard(gpointer data) {
  gtk_clipboard_request_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), on_text, data);
  return G_SOURCE_REMOVE;
}

void on_paste(GtkEntry* entry, gpointer delay) {
  g_signal_stop_emission_by_name(entry, "paste-clipboard");
  g_timeout_add(GPOINTER_TO_UINT(delay), read_clipboard, g_object_ref(entry));
}

}  // namespace

int main(int argc, char** argv) {
  g_set_prgname("pastefield");
  gtk_init(&argc, &argv);
  if (argc != 4) {
    g_printerr("usage: tessivo_e2e_paste_field TITLE TEXT DELAY_MS\n");
    return 2;
  }
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), argv[1]);
  gtk_window_set_default_size(GTK_WINDOW(window), 420, 60);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

  GtkWidget* entry = gtk_entry_new();
  gtk_entry_set_text(GTK_ENTRY(entry), argv[2]);
  g_signal_connect(entry, "paste-clipboard", G_CALLBACK(on_paste),
                   GUINT_TO_POINTER(static_cast<guint>(std::atoi(argv[3]))));
  gtk_container_add(GTK_CONTAINER(window), entry);

  gtk_widget_show_all(window);
  gtk_widget_grab_focus(entry);
  gtk_main();
  return 0;
}
