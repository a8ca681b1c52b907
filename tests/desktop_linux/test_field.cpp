// A small window for the desktop tests: a read-only text field that has the focus, or (with
// --nothing-focusable) only a label, so that the window is active but nothing in it has the focus.
#include <gtk/gtk.h>

#include <cstring>

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  const bool nothing_focusable = argc > 1 && std::strcmp(argv[1], "--nothing-focusable") == 0;

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), nothing_focusable ? "Tessivo test label" : "Tessivo test field");
  gtk_window_set_default_size(GTK_WINDOW(window), 320, 80);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

  if (nothing_focusable) {
    gtk_container_add(GTK_CONTAINER(window), gtk_label_new("read me, do not edit me"));
  } else {
    GtkWidget* entry = gtk_entry_new();
    gtk_entry_set_text(GTK_ENTRY(entry), "read only words");
    gtk_editable_set_editable(GTK_EDITABLE(entry), FALSE);
    gtk_container_add(GTK_CONTAINER(window), entry);
    gtk_widget_grab_focus(entry);
  }
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
