#pragma once

#include <vector>

#include "framework/app.h"

namespace tessivo {

// The commands the pages may call (the twelve of the settings, result and progress views, the
// login switch, and the two that check and list a custom endpoint), with their arguments and
// threads. Bodies find their
// state through the application: PolishSettingsState, ResultState and DesktopState.
std::vector<framework::Command> command_table();

}  // namespace tessivo
