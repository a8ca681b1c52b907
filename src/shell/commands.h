#pragma once

#include <vector>

#include "framework/app.h"

namespace tessivo {

// The twelve commands the pages may call, with their arguments and threads. Bodies find their
// state through the application: PolishSettingsState, ResultState and DesktopState.
std::vector<framework::Command> command_table();

}  // namespace tessivo
