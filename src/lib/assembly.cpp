#include "lib/assembly.h"

#include <cstdlib>
#include <cstring>
#include <memory>

#include "common/handles.h"

#include "desktop/linux/linux_desktop.h"
#include "desktop/portal/desktop_session.h"
#include "desktop/portal/portal_desktop.h"
#include "desktop/portal/portal_services.h"
#include "desktop/text_service.h"
#include "pipeline/popup_result.h"
#include "shell/commands.h"
#include "shell/desktop_session_commands.h"
#include "shell/desktop_state.h"
#include "shell/portal_state.h"
#include "shell/window_commands.h"
#include "storage/polish_settings.h"
#include "storage/settings_file.h"

namespace tessivo {

namespace {

// In a Wayland session the desktop portal gives what XWayland cannot: a global shortcut and key
// presses that reach Wayland applications. Without a session bus it stays unused.
std::shared_ptr<portal::PortalServices> make_portal_services(framework::AppHandle& app) {
  GError* raw = nullptr;
  GObjectPtr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw));
  GErrorPtr error = adopt(raw);
  if (!bus) return nullptr;
  return std::make_shared<portal::PortalServices>(
      bus.get(), portal::RestoreTokenFile::in_config_folder(), [&app](bool pressed) {
        framework::Json payload{{"state", pressed ? "Pressed" : "Released"}};
        (void)app.emit_to(kShortcutPage, kPortalShortcutEvent, payload);
      });
}

}  // namespace

Status start_up(framework::AppHandle& app) {
  // GTK runs by now, which the desktop integration needs for the clipboard and its windows.
  std::shared_ptr<Desktop> desktop = make_linux_desktop();
  const portal::SessionKind session = portal::current_session();
  if (session.wayland()) {
    auto services = make_portal_services(app);
    app.state<PortalState>().set(services);
    // GNOME and KDE offer keys to Wayland applications only through the portal; wlroots
    // compositors have protocols of their own.
    if (services && (session.gnome() || session.desktop == "KDE")) {
      desktop = portal::make_portal_desktop(std::move(desktop), services);
    }
  }
  app.state<DesktopState>().set(std::move(desktop));
  if (auto loaded = load_polish_settings(app.state<PolishSettingsState>()); !loaded) {
    return loaded;
  }
  // Settings first: the text service reads PolishSettingsState from its first request on.
  if (auto installed = install_text_service(app); !installed) return installed;
  return {};
}

void assemble(framework::Builder& builder) {
  builder.manage(std::make_shared<ResultState>());
  builder.manage(std::make_shared<PolishSettingsState>());
  builder.manage(std::make_shared<DesktopState>());
  builder.manage(std::make_shared<PortalState>());
  // The global-shortcut service and the link opener are part of the framework; the page
  // registers and handles its shortcut itself, so nothing native is attached to them here.
  builder.on_close_requested(result_close_rule);
  builder.setup(start_up);
  builder.commands(command_table());
  builder.commands(desktop_session_commands());

  // A text-service call that started the application through D-Bus activation arrives as
  // soon as the bus name is owned, before the start-up hook; the early export holds it.
  builder.on_dbus_register(export_text_service);
  builder.on_shutdown([](framework::AppHandle&) { store_clipboard_for_exit(); });

  // Scripted runs (tests, the headless demo) read the start-up failure on standard error and
  // cannot dismiss a dialog; TESSIVO_NO_DIALOG=1 leaves it out.
  const char* no_dialog = std::getenv("TESSIVO_NO_DIALOG");
  builder.failure_dialog(!(no_dialog && std::strcmp(no_dialog, "1") == 0));
}

}  // namespace tessivo
