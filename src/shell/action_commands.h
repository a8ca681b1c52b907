#pragma once

#include <functional>
#include <vector>

#include "framework/app.h"
#include "storage/actions.h"

namespace tessivo {

// The commands of the actions: the page mirrors its list of actions (sync_actions), which the
// text service, the tray and the command line read. `changed` runs on the main thread after
// each list the page mirrored, for native surfaces that name the actions (the tray).
using ActionsChanged = std::function<void(framework::AppHandle&, const ActionList&)>;
std::vector<framework::Command> action_commands(ActionsChanged changed);

}  // namespace tessivo
