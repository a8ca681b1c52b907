#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "framework/launch.h"

namespace tessivo {

// The application action behind `tessivo --polish-selection`: the settings page's shortcut,
// fired without its key.
inline constexpr std::string_view kPolishSelectionAction = "polish-selection";

// Reads Tessivo's command line (the arguments after the program name). At most one option;
// anything else is a usage error with exit status 2.
framework::LaunchRequest read_command_line(const framework::AppIdentity& identity,
                                           const std::vector<std::string>& args);

}  // namespace tessivo
