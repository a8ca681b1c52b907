#include "storage/login_item.h"

#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <glib.h>

#include <memory>

#include "common/bounded_file.h"
#include "common/handles.h"
#include "storage/replace_file.h"
#include "storage/settings_file.h"

namespace tessivo {
namespace {

struct KeyFileDeleter {
  void operator()(GKeyFile* file) const {
    if (file) g_key_file_free(file);
  }
};
using GKeyFilePtr = std::unique_ptr<GKeyFile, KeyFileDeleter>;

constexpr const char* kEntryName = "com.corvane.tessivo.desktop";
constexpr const char* kGroup = "Desktop Entry";

// Characters that make an Exec argument need double quotes, per the desktop entry format.
constexpr std::string_view kReserved = " \t\n\"'\\><~|&;$*?#()`";

// A desktop entry is a few hundred bytes; this leaves room for hand edits and translations.
constexpr std::size_t kEntryCap = 64 * 1024;

// Reads a boolean key the way desktops do: absent or unreadable is the given default.
bool boolean_or(GKeyFile* file, const char* key, bool fallback) {
  GError* raw = nullptr;
  const gboolean value = g_key_file_get_boolean(file, kGroup, key, &raw);
  GErrorPtr error = adopt(raw);
  return error ? fallback : value != FALSE;
}

}  // namespace

Result<std::string> login_item_path() {
  auto base = user_config_home();
  if (!base) return make_error("无法定位自动启动目录：" + base.error());
  return std::move(base).value() + "/autostart/" + kEntryName;
}

Result<bool> login_item_enabled() {
  auto path = login_item_path();
  if (!path) return std::move(path).take_error();

  // Read whole and bounded before parsing: a FIFO left at the entry's place must not hold the
  // caller, nor a huge file fill its memory. A link is followed, as the desktop follows it.
  const BoundedFile read = read_bounded_file(path.value(), kEntryCap, FinalLink::kFollow);
  if (read.fault == BoundedReadFault::kMissing) return false;
  // A FIFO, a device or a directory is no entry the desktop would start.
  if (read.fault == BoundedReadFault::kNotRegular) return false;
  if (read.fault != BoundedReadFault::kNone) return make_error("无法读取登录启动项：" + read.reason);

  GKeyFilePtr file(g_key_file_new());
  GError* raw = nullptr;
  const bool loaded = g_key_file_load_from_data(file.get(), read.contents.data(),
                                                read.contents.size(), G_KEY_FILE_NONE, &raw);
  GErrorPtr error = adopt(raw);
  // A file the desktop cannot parse as an entry is never started: that is "off", and switching
  // on replaces it with a sound entry.
  if (!loaded) return false;
  if (!g_key_file_has_group(file.get(), kGroup)) return false;
  if (boolean_or(file.get(), "Hidden", false)) return false;
  return boolean_or(file.get(), "X-GNOME-Autostart-enabled", true);
}

std::string login_item_exec(std::string_view program) {
  std::string exec;
  if (program.find_first_of(kReserved) == std::string_view::npos) {
    exec = program;
  } else {
    exec = "\"";
    for (char c : program) {
      if (c == '"' || c == '`' || c == '$' || c == '\\') exec += '\\';
      exec += c;
    }
    exec += "\"";
  }
  // A lone % would be read as a field code.
  std::string escaped;
  for (char c : exec) {
    escaped += c;
    if (c == '%') escaped += '%';
  }
  return escaped + " --background";
}

Status set_login_item_enabled(bool enabled, const std::string& program) {
  auto path = login_item_path();
  if (!path) return std::move(path).take_error();

  if (!enabled) {
    if (::unlink(path.value().c_str()) != 0 && errno != ENOENT) {
      return make_error("无法删除登录启动项：" + std::string(g_strerror(errno)));
    }
    return {};
  }

  GCharPtr directory(g_path_get_dirname(path.value().c_str()));
  if (g_mkdir_with_parents(directory.get(), 0700) != 0) {
    return make_error("无法创建自动启动目录：" + std::string(g_strerror(errno)));
  }

  GKeyFilePtr file(g_key_file_new());
  g_key_file_set_string(file.get(), kGroup, "Type", "Application");
  g_key_file_set_string(file.get(), kGroup, "Name", "Tessivo");
  g_key_file_set_string(file.get(), kGroup, "Comment",
                        "Rewrite the selected text in place with a language model");
  g_key_file_set_string(file.get(), kGroup, "Exec", login_item_exec(program).c_str());
  g_key_file_set_string(file.get(), kGroup, "Icon", "com.corvane.tessivo");
  g_key_file_set_boolean(file.get(), kGroup, "Terminal", FALSE);
  g_key_file_set_boolean(file.get(), kGroup, "X-GNOME-Autostart-enabled", TRUE);
  gsize length = 0;
  GCharPtr text(g_key_file_to_data(file.get(), &length, nullptr));

  if (auto written = replace_file(path.value(), std::string_view(text.get(), length)); !written) {
    return make_error("无法写入登录启动项：" + written.error());
  }
  return {};
}

}  // namespace tessivo
