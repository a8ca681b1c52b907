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
// a file that is not a desktop entry is not run at all. Errors: "无法读取登录启动项：{error}".
Result<bool> login_item_enabled();

// Writes the entry (running `program --background`) or removes it. Errors name what failed:
// "无法创建自动启动目录：{error}", "无法写入登录启动项：{error}", "无法删除登录启动项：{error}".
Status set_login_item_enabled(bool enabled, const std::string& program);

// The Exec line for `program --background`, quoted as desktop entries require.
std::string login_item_exec(std::string_view program);

// What the entry should run: "tessivo" when that name on PATH is this very program (an
// installed copy, which keeps working across upgrades), else this program's absolute path (a
// build tree, or a prefix whose bin directory a login session may not have on PATH).
std::string login_item_program();

}  // namespace tessivo
