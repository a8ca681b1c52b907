// Owns the CLIPBOARD with the given targets, each served from a file byte for byte, as an image
// viewer or a file manager does, until another program takes the clipboard.
//
// Usage: tessivo_e2e_clipboard_owner TARGET FILE [TARGET FILE]…
#include <gtk/gtk.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> g_contents;

void serve(GtkClipboard*, GtkSelectionData* data, guint info, gpointer) {
  const std::string& bytes = g_contents.at(info);
  gtk_selection_data_set(data, gtk_selection_data_get_target(data), 8,
                         reinterpret_cast<const guchar*>(bytes.data()),
                         static_cast<gint>(bytes.size()));
}

void lost(GtkClipboard*, gpointer) { gtk_main_quit(); }

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  if (argc < 3 || argc % 2 == 0) {
    g_printerr("usage: tessivo_e2e_clipboard_owner TARGET FILE [TARGET FILE]...\n");
    return 2;
  }
  std::vector<GtkTargetEntry> targets;
  for (int i = 1; i + 1 < argc; i += 2) {
    gchar* bytes = nullptr;
    gsize length = 0;
    if (!g_file_get_contents(argv[i + 1], &bytes, &length, nullptr)) {
      g_printerr("cannot read %s\n", argv[i + 1]);
      return 1;
    }
    g_contents.emplace_back(bytes, length);
    g_free(bytes);
    targets.push_back(GtkTargetEntry{argv[i], 0, static_cast<guint>(targets.size())});
  }
  if (!gtk_clipboard_set_with_data(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), targets.data(),
                                   static_cast<guint>(targets.size()), serve, lost, nullptr)) {
    g_printerr("cannot own the clipboard\n");
    return 1;
  }
  gtk_main();
  return 0;
}
