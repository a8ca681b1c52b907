#pragma once

#include <memory>
#include <vector>

#include "common/guarded.h"
#include "framework/app.h"
#include "pipeline/selection_polish.h"

namespace tessivo {

// The selection the action picker took when it opened, until an action runs on it or the
// picker is closed. At most one: opening the picker again gives the earlier one back first.
struct PickerState : Guarded<std::shared_ptr<TakenSelection>> {};

// The picker's commands. open_action_picker (from the settings page, on the picker's shortcut)
// takes the focused application's selection first and then shows the picker beside the pointer,
// so that the picker's own window is never what is copied; choose_picked_action (from the
// picker) hides it, gives the focus back to the window the text came from and runs the chosen
// action there with the shortcut's paste-back rule; cancel_action_picker hides it, gives the
// user's clipboard back and the focus back.
std::vector<framework::Command> picker_commands();

}  // namespace tessivo
