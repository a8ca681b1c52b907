#pragma once

#include <string>
#include <string_view>

#include "common/result.h"
#include "storage/polish_settings.h"

namespace tessivo {

// $XDG_CONFIG_HOME, or ~/.config when it is unset or relative (the XDG rule). The environment
// is read on every call: GLib's own lookup caches the first answer for the whole process.
Result<std::string> user_config_home();

// $XDG_DATA_HOME, or ~/.local/share when it is unset or relative, by the same rule.
Result<std::string> user_data_home();

// $XDG_CONFIG_HOME/com.corvane.tessivo/polish-settings.json, or the text
// "无法定位Tessivo设置目录：{error}". The directory is not created here.
Result<std::string> polish_settings_path();

// Body of the command sync_polish_settings: stores the record in memory, then writes the file.
Status sync_polish_settings(PolishSettingsState& state, PolishSettings settings);

// First step of the start-up hook: loads the file into the state when it exists.
Status load_polish_settings(PolishSettingsState& state);

}  // namespace tessivo
