#pragma once

#include <memory>
#include <string>
#include <vector>

#include "desktop/tray/status_icon.h"
#include "framework/app.h"

namespace tessivo {

// The tray icon as managed state, with the accelerator the settings page last registered.
struct TrayState {
  std::unique_ptr<StatusIcon> icon;
  std::string accelerator;
};

// Puts up the tray icon (it shows where the desktop has a StatusNotifierWatcher). Main thread.
void install_tray(framework::AppHandle& app);

// Keeps the polish entry's label on the shortcut that is registered now.
void tray_shortcuts_changed(framework::AppHandle& app, const std::vector<std::string>& accelerators);

// Takes the icon down before the display closes.
void remove_tray(framework::AppHandle& app);

}  // namespace tessivo
