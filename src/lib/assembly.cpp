#include "lib/assembly.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>

#include "desktop/session_desktop.h"
#include "desktop/session_environment.h"
#include "desktop/x11/x11_desktop.h"
#include "lib/startup_recovery.h"
#include "services/command_line.h"
#include "services/text_service.h"
#include "pipeline/popup_result.h"
#include "pipeline/rewrite_core.h"
#include "shell/action_commands.h"
#include "shell/commands.h"
#include "shell/picker_commands.h"
#include "shell/desktop_session_commands.h"
#include "shell/desktop_state.h"
#include "shell/history_commands.h"
#include "lib/tray.h"
#include "shell/portal_state.h"
#include "shell/session_state.h"
#include "shell/window_commands.h"
#include "storage/actions.h"
#include "storage/polish_settings.h"
#include "storage/run_history.h"
#include "storage/settings_file.h"

namespace tessivo {
namespace {

// A press of the shortcut: the provider's connection and its key are made ready at once, while
// the page shows its progress window and the selection is copied, from the settings the page
// synced last. The page's own run follows as before.
void prepare_for_press(framework::AppHandle& app) {
  std::optional<PolishSettings> settings;
  {
    auto access = app.state<PolishSettingsState>().lock();
    if (access.damaged() || !access.value()) return;
    settings = *access.value();
  }
  prepare_rewrite(*settings);
}

}  // namespace

Status start_up(framework::AppHandle& app) {
  // GTK runs by now, which the desktop integration needs for the clipboard and its windows.
  // A start-up tried again after its failure keeps the desktop it made the first time.
  if (!app.state<DesktopState>().get()) {
    // Planned when the display opened, for the trigger source; the desktop follows the plan.
    auto& session = app.state<SessionState>().planned();
    app.state<DesktopState>().set(make_session_desktop(session, app.state<PortalState>().get()));
  }
  if (auto loaded = load_polish_settings(app.state<PolishSettingsState>()); !loaded) {
    return loaded;
  }
  // Before the text service, whose first call may already be recorded.
  attach_user_history();
  // The actions the page mirrored last, for text-service calls before the page has loaded.
  (void)load_actions(app.state<ActionsState>());
  // Settings first: the text service reads PolishSettingsState from its first request on.
  if (auto installed = install_text_service(app); !installed) return installed;
  install_tray(app);
  return {};
}

void assemble(framework::Builder& builder) {
  // The environment is read once, here; the session is planned from it when the display opens.
  auto session = std::make_shared<SessionState>(read_session_environment());
  auto portal = std::make_shared<PortalState>();
  builder.manage(std::make_shared<ResultState>());
  builder.manage(std::make_shared<PolishSettingsState>());
  builder.manage(std::make_shared<ActionsState>());
  builder.manage(std::make_shared<PickerState>());
  builder.manage(std::make_shared<DesktopState>());
  builder.manage(std::make_shared<TrayState>());
  builder.manage(session);
  builder.manage(portal);
  // The windows are X11 clients (under a Wayland compositor, of its XWayland: see
  // docs/architecture.md), which the compositor manages by its own rules.
  builder.display_backend("x11");
  builder.x11_windows_under_wayland(session->type() == SessionType::kWayland);
  // The trigger source is the first part of the session the framework asks for, once the
  // display is open, so the session is probed and planned here. In an X11 session the shortcut
  // is an X key grab; in a Wayland session no key is grabbed (it would fire only over XWayland
  // windows): the desktop portal's shortcut, the desktop's own key bindings or the compositor's
  // run the page's shortcut instead, and the registration is kept for them and for the command
  // line. The page registers and handles its shortcut itself, so nothing native is attached to
  // the trigger here.
  builder.trigger_source([session, portal](framework::TriggerSource::Listener listener) {
    const SessionPlan& plan = session->planned().plan;
    // One line of what was found and chosen, for whoever reads the log of a desktop session.
    std::fprintf(stderr, "tessivo: %s\n", describe(plan).c_str());
    auto trigger = make_session_trigger(plan, std::move(listener));
    portal->set(std::move(trigger.portal));
    return std::move(trigger.source);
  });
  builder.on_close_requested(hide_on_close_rule);
  builder.setup(start_up);
  builder.commands(command_table());
  builder.commands(desktop_session_commands());
  builder.commands(history_commands());
  builder.commands(action_commands(tray_actions_changed));
  builder.commands(picker_commands());

  // A text-service call that started the application through D-Bus activation arrives as
  // soon as the bus name is owned, before the start-up hook; the early export holds it.
  builder.on_dbus_register(export_text_service);
  builder.on_shortcuts_changed(tray_shortcuts_changed);
  builder.on_trigger(prepare_for_press);
  builder.on_shutdown([](framework::AppHandle& app) {
    remove_tray(app);
    store_clipboard_for_exit();
  });
  builder.on_startup_failure(describe_startup_failure);

  // The command line and the desktop's own key bindings reach the running instance through
  // application actions; polishing the selection is the settings page's shortcut, fired.
  builder.command_line(read_command_line);
  builder.shortcut_action(std::string(kPolishSelectionAction));

  // Scripted runs (tests, the headless demo) read the start-up failure on standard error and
  // cannot dismiss a dialog; TESSIVO_NO_DIALOG=1 leaves it out.
  const char* no_dialog = std::getenv("TESSIVO_NO_DIALOG");
  builder.failure_dialog(!(no_dialog && std::strcmp(no_dialog, "1") == 0));
}

}  // namespace tessivo
