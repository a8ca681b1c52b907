/* The references for bench/startup_memory.sh and bench/idle_cpu.sh: GTK windows with WebKitGTK
 * views, each showing a page from a URI. With one URI that is one window with one view of
 * WebKitGTK's default settings. With several, every view after the first is related to the
 * first, so that all share one web process, as Tessivo's windows do; only the first window is
 * shown, as only Tessivo's settings window is. --no-acceleration turns hardware acceleration
 * off in every view, as Tessivo does. It prints "loaded" to standard error once every page has
 * finished loading and runs until it is terminated. */
#include <gtk/gtk.h>
#include <string.h>
#include <webkit2/webkit2.h>

static int pending = 0;

static void on_load_changed(WebKitWebView *view, WebKitLoadEvent event, gpointer data) {
  (void)view;
  (void)data;
  if (event == WEBKIT_LOAD_FINISHED && --pending == 0) {
    g_printerr("loaded\n");
  }
}

int main(int argc, char **argv) {
  gtk_init(&argc, &argv);
  int first_uri = 1;
  gboolean no_acceleration = FALSE;
  if (argc > 1 && strcmp(argv[1], "--no-acceleration") == 0) {
    no_acceleration = TRUE;
    first_uri = 2;
  }
  if (first_uri >= argc) {
    g_printerr("usage: one_view [--no-acceleration] URI [URI...]\n");
    return 2;
  }
  WebKitSettings *settings = webkit_settings_new();
  if (no_acceleration) {
    webkit_settings_set_hardware_acceleration_policy(settings,
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }
  WebKitWebView *first = NULL;
  for (int i = first_uri; i < argc; ++i) {
    GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 520, 760);
    GtkWidget *view =
        first ? GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", first, "settings",
                                        settings, NULL))
              : GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "settings", settings, NULL));
    if (!first) first = WEBKIT_WEB_VIEW(view);
    ++pending;
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), NULL);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
    gtk_container_add(GTK_CONTAINER(window), view);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argv[i]);
    if (i == first_uri) {
      gtk_widget_show_all(window);
    } else {
      /* Hidden windows of Tessivo are realized but not shown; the views still load. */
      gtk_widget_show(view);
      gtk_widget_realize(window);
    }
  }
  gtk_main();
  return 0;
}
