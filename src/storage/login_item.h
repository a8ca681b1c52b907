#pragma once

#include <string>
#include <string_view>

#include "common/result.h"

namespace tessivo {

// Starting Tessivo when the user logs in, through an XDG autostart entry:
// $XDG_CONFIG_HOME/autostart/com.corvane.tessivo.desktop. The file is the only record of the
// choice, so a hand edit of it is what the next answer reports.

// The entry's path, or "无法定位自动启动目录：{error}".
Result<std::string> login_item_path();

// True when the entry exists and the desktop would run it: an entry with Hidden=true or
// X-GNOME-Autostart-enabled=false is how desktops record "off" without deleting the file, and
// a file that is not a desktop entry (nor a regular file) is not run at all. The entry is read
// only as a regular file of at most 64 KiB, and never waits on a FIFO; still file work: call it
// off the main thread. Errors:
// "无法读取登录启动项：{error}".
Result<bool> login_item_enabled();

// Writes the entry (running `program --background`; `installed_program()` says which program)
// or removes it. Errors name what failed:
// "无法创建自动启动目录：{error}", "无法写入登录启动项：{error}", "无法删除登录启动项：{error}".
Status set_login_item_enabled(bool enabled, const std::string& program);

// The Exec line for `program --background`, quoted as desktop entries require.
std::string login_item_exec(std::string_view program);

}  // namespace tessivo
