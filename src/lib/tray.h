#pragma once

#include <memory>
#include <string>
#include <vector>

#include "desktop/tray/status_icon.h"
#include "framework/app.h"
#include "storage/actions.h"

namespace tessivo {

// The tray icon as managed state, with the accelerator the settings page last registered.
struct TrayState {
  std::unique_ptr<StatusIcon> icon;
  std::string accelerator;
  // The actions after the default one, as the page mirrored them last.
  ActionList actions;
};

// Puts up the tray icon (it shows where the desktop has a StatusNotifierWatcher). Main thread.
void install_tray(framework::AppHandle& app);

// Keeps the polish entry's label on the shortcut that is registered now.
void tray_shortcuts_changed(framework::AppHandle& app, const std::vector<std::string>& accelerators);

// Lists the actions besides the default one in the menu; each entry runs its action on the
// selection, as its shortcut would.
void tray_actions_changed(framework::AppHandle& app, const ActionList& actions);

// Takes the icon down before the display closes.
void remove_tray(framework::AppHandle& app);

}  // namespace tessivo
