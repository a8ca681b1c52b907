#include "lib/tray.h"

#include <gio/gio.h>

#include "common/names.h"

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
  tray_actions_changed(app, copy_actions(app.state<ActionsState>()));
}

void tray_actions_changed(framework::AppHandle& app, const ActionList& actions) {
  TrayState& tray = app.state<TrayState>();
  tray.actions = actions;
  if (!tray.icon) return;
  std::vector<StatusIcon::ActionEntry> entries;
  for (const ActionRecord& action : actions.actions) {
    // The default action is the polish entry itself.
    if (action.id == names::kDefaultActionId) continue;
    // The page runs every action, so the entry fires the page's shortcut with the action's id.
    entries.push_back({action_menu_label(action.name, action.shortcut),
                       [&app, id = action.id] { (void)app.fire_registered_shortcut_for(id); }});
  }
  tray.icon->set_actions(std::move(entries));
}

void tray_shortcuts_changed(framework::AppHandle& app, const std::vector<std::string>& accelerators) {
  TrayState& tray = app.state<TrayState>();
  tray.accelerator = accelerators.empty() ? std::string() : accelerators.front();
  if (tray.icon) tray.icon->set_shortcut(tray.accelerator);
}

void remove_tray(framework::AppHandle& app) { app.state<TrayState>().icon.reset(); }

}  // namespace tessivo
