#pragma once

#include <string>
#include <string_view>

namespace tessivo {

// Set by the launcher (the `tessivo` the user starts) to its own program file before it becomes
// the full program, which lies in a private folder: the launcher is what desktops should run.
inline constexpr char kLauncherVariable[] = "TESSIVO_LAUNCHER";

// What an autostart entry or a desktop key binding should run to start this program again.
//
// The kernel names the running program by the path it was started from; after a package
// upgrade replaced that file, the name reads "/usr/bin/tessivo (deleted)", which no desktop can
// run. So: the bare name when PATH finds this very program (an installed copy, which keeps
// working across upgrades); after an upgrade, the file now at the old place, or else the same
// name found on PATH; otherwise the program's absolute path (a build tree, or a prefix whose
// bin directory a login session may not have on PATH). Never a path ending in " (deleted)".
// Started through the launcher, the rule applies to the launcher's file, not this program's.
std::string installed_program();

// The same rule for a given link text of /proc/self/exe, so that tests can hand in the name an
// upgraded program sees.
std::string installed_program_for(std::string_view exe_link);

}  // namespace tessivo
