#include "lib/tray.h"

#include <gio/gio.h>

namespace tessivo {
namespace {

void activate_application() {
  // An activation is what a second launch does: the settings window comes back, made anew
  // when it was closed.
  if (GApplication* application = g_application_get_default()) g_application_activate(application);
}

void quit_application() {
  if (GApplication* application = g_application_get_default()) {
    g_action_group_activate_action(G_ACTION_GROUP(application), "quit", nullptr);
  }
}

}  // namespace

void install_tray(framework::AppHandle& app) {
  TrayState& tray = app.state<TrayState>();
  StatusIcon::Actions actions;
  actions.show_settings = activate_application;
  // The settings page runs the rewrite when its shortcut fires, so the entry fires that
  // shortcut. With none registered the page cannot run it, and the label says no shortcut.
  actions.polish_selection = [&app] { (void)app.fire_registered_shortcut(); };
  actions.quit = quit_application;
  tray.icon = std::make_unique<StatusIcon>(std::move(actions));
  tray.icon->set_shortcut(tray.accelerator);
}

void tray_shortcuts_changed(framework::AppHandle& app, const std::vector<std::string>& accelerators) {
  TrayState& tray = app.state<TrayState>();
  tray.accelerator = accelerators.empty() ? std::string() : accelerators.front();
  if (tray.icon) tray.icon->set_shortcut(tray.accelerator);
}

void remove_tray(framework::AppHandle& app) { app.state<TrayState>().icon.reset(); }

}  // namespace tessivo
