#pragma once

#include <string>
#include <vector>

#include "common/result.h"

namespace tessivo::atspi {

// One way to open a desktop's accessibility settings: the program and its arguments, and the
// desktop names (as in XDG_CURRENT_DESKTOP) it belongs to.
struct SettingsProgram {
  std::vector<std::string> argv;
  std::vector<std::string> desktops;
};

// The settings programs of the common desktops.
const std::vector<SettingsProgram>& accessibility_settings_programs();

// Starts the first program that can be started, those of the running desktop first, without a
// shell and without waiting for it. "无法打开系统设置：{error}" with the first start failure's
// description when none can be started.
Status launch_accessibility_settings(const std::vector<SettingsProgram>& programs,
                                     const std::string& current_desktop);

}  // namespace tessivo::atspi
