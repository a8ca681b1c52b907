/*
 * Keeps a single custom keybinding in GSettings, stored in two places: the entry itself at a fixed
 * path, and a shared list of paths that makes the desktop notice it. Applying writes the entry
 * first and the list second, removing goes the other way round, and reading trusts the entry only
 * while the list names it. Planning only builds the values. The functions that touch the settings
 * first check that both schemas are installed, because GSettings aborts the process on a missing
 * one.
 */
#include "desktop/portal/gnome_keybinding.h"

#include <gio/gio.h>

#include <vector>

#include "common/handles.h"
#include "desktop/portal/trigger_syntax.h"

namespace tessivo::portal {
namespace {

constexpr char kListSchema[] = "org.gnome.settings-daemon.plugins.media-keys";
// This schema is relocatable: it has no path of its own and must be opened together with
// kEntryPath.
constexpr char kEntrySchema[] = "org.gnome.settings-daemon.plugins.media-keys.custom-keybinding";
constexpr char kListKey[] = "custom-keybindings";
// GNOME's own settings panel names its entries customN; a name of our own keeps the two apart.
constexpr char kEntryPath[] =
    "/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/tessivo/";
constexpr char kEntryName[] = "Tessivo：优化选中文字";

bool schema_installed(const char* id) {
  GSettingsSchemaSource* source = g_settings_schema_source_get_default();
  if (!source) return false;
  // TRUE also searches the parent sources, such as the system directories behind a user's own. The
  // lookup returns a reference, which is released at once since only its existence matters.
  GSettingsSchema* schema = g_settings_schema_source_lookup(source, id, TRUE);
  if (!schema) return false;
  g_settings_schema_unref(schema);
  return true;
}

Error missing() { return make_error("这个系统没有安装 GNOME 的快捷键设置。"); }

std::vector<std::string> read_list(GSettings* settings) {
  std::vector<std::string> paths;
  gchar** raw = g_settings_get_strv(settings, kListKey);
  for (gchar** item = raw; item && *item; ++item) paths.emplace_back(*item);
  g_strfreev(raw);
  return paths;
}

Status write_list(GSettings* settings, const std::vector<std::string>& paths) {
  std::vector<const char*> raw;
  // The pointers borrow from `paths`, which must outlive the call. The closing null ends the
  // array, so an empty list is written as just that null.
  for (const auto& path : paths) raw.push_back(path.c_str());
  raw.push_back(nullptr);
  if (!g_settings_set_strv(settings, kListKey, raw.data())) {
    return make_error("无法修改 GNOME 的快捷键设置。");
  }
  return {};
}

GObjectPtr<GSettings> entry_settings() {
  return GObjectPtr<GSettings>(g_settings_new_with_path(kEntrySchema, kEntryPath));
}

std::string read_string(GSettings* settings, const char* key) {
  GCharPtr value(g_settings_get_string(settings, key));
  return value ? value.get() : "";
}

}  // namespace

bool gnome_keybindings_available() {
  return schema_installed(kListSchema) && schema_installed(kEntrySchema);
}

Result<GnomeKeybinding> plan_gnome_keybinding(std::string_view accelerator,
                                              std::string_view program) {
  auto binding = gnome_binding_from_accelerator(accelerator);
  if (!binding) return std::move(binding).take_error();
  // The desktop runs the command through its own argument splitting, so a path with spaces
  // must be quoted.
  GCharPtr quoted(g_shell_quote(std::string(program).c_str()));
  // The option stays outside the quotes: /opt/my app/tessivo becomes '/opt/my app/tessivo'
  // --polish-selection.
  return GnomeKeybinding{kEntryName, std::string(quoted.get()) + " --polish-selection",
                         std::move(binding).value()};
}

Status apply_gnome_keybinding(const GnomeKeybinding& keybinding) {
  if (!gnome_keybindings_available()) return missing();
  auto entry = entry_settings();
  // The entry is complete before the list names it, so the desktop never sees half of it.
  g_settings_delay(entry.get());
  g_settings_set_string(entry.get(), "name", keybinding.name.c_str());
  g_settings_set_string(entry.get(), "command", keybinding.command.c_str());
  g_settings_set_string(entry.get(), "binding", keybinding.binding.c_str());
  // Since the delay above, the three values have only been held locally; this sends them together.
  g_settings_apply(entry.get());

  GObjectPtr<GSettings> list(g_settings_new(kListSchema));
  auto paths = read_list(list.get());
  for (const auto& path : paths) {
    // When the path is already listed, rewriting the entry was enough, and adding it again would
    // list it twice.
    if (path == kEntryPath) {
      g_settings_sync();
      return {};
    }
  }
  paths.emplace_back(kEntryPath);
  auto written = write_list(list.get(), paths);
  // GSettings writes asynchronously; the sync waits until the changes have been handed to the
  // backend, so they survive a process that exits right after.
  g_settings_sync();
  return written;
}

Status remove_gnome_keybinding() {
  if (!gnome_keybindings_available()) return missing();
  GObjectPtr<GSettings> list(g_settings_new(kListSchema));
  auto paths = read_list(list.get());
  // Erases every occurrence and leaves the other paths in their order; if there is none, the same
  // list is written back.
  std::erase(paths, std::string(kEntryPath));
  // The list goes first, so the desktop never sees a listed entry with its values reset. If this
  // write fails, the entry is left intact.
  if (auto written = write_list(list.get(), paths); !written) return written;
  auto entry = entry_settings();
  for (const char* key : {"name", "command", "binding"}) g_settings_reset(entry.get(), key);
  g_settings_sync();
  return {};
}

std::optional<GnomeKeybinding> current_gnome_keybinding() {
  if (!gnome_keybindings_available()) return std::nullopt;
  GObjectPtr<GSettings> list(g_settings_new(kListSchema));
  bool listed = false;
  // Values left at the path without a place in the list do not count as a keybinding.
  for (const auto& path : read_list(list.get())) listed = listed || path == kEntryPath;
  if (!listed) return std::nullopt;
  auto entry = entry_settings();
  return GnomeKeybinding{read_string(entry.get(), "name"), read_string(entry.get(), "command"),
                         read_string(entry.get(), "binding")};
}

}  // namespace tessivo::portal
