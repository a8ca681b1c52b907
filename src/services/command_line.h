#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "framework/launch.h"
#include "storage/actions.h"

namespace tessivo {

// The application action behind `tessivo --polish-selection`: the settings page's shortcut,
// fired without its key.
inline constexpr std::string_view kPolishSelectionAction = "polish-selection";

// The argument of that action for `tessivo --pick-action`: the page shows the action picker
// instead of running an action. An action id never has this form.
inline constexpr std::string_view kPickActionArgument = ":pick";

// What `tessivo --list-actions` prints: one "ID<TAB>NAME" line per action, the default first.
std::string action_lines(const ActionList& list);

// Reads Tessivo's command line (the arguments after the program name). At most one option
// (`--polish-selection` may be followed by `--action ID`, which hands ID to the page with the
// fired shortcut); anything else is a usage error with exit status 2.
framework::LaunchRequest read_command_line(const framework::AppIdentity& identity,
                                           const std::vector<std::string>& args);

}  // namespace tessivo
