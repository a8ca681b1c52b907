/*
 * Tells the page what the desktop session offers and carries out its changes to GNOME's
 * keybinding, the portal shortcut and remote input. The table at the end ties each command to its
 * arguments and thread; the bodies reach the session plan and the portal services through the
 * application's state. The status body fills one record and carries on when a source has nothing,
 * whereas the others stop at the first failure and return its text.
 */
#include "shell/desktop_session_commands.h"

#include <chrono>
#include <string>

#include "common/installed_program.h"
#include "desktop/atspi/accessibility_bus.h"
#include "desktop/portal/gnome_keybinding.h"
#include "desktop/portal/trigger_syntax.h"
#include "shell/desktop_status.h"
#include "shell/portal_state.h"
#include "shell/session_state.h"

namespace tessivo {
namespace {

using framework::AppHandle;
using framework::ArgSpec;
using framework::Command;
using framework::Json;
using framework::RunsOn;
using namespace std::chrono_literals;

// Reading the portal's properties answers at once when it exists; a missing portal answers
// with an error just as quickly, so this only bounds a portal that hangs.
constexpr auto kProbeDeadline = 3s;
// These wait for the user's answer in the desktop's own dialog.
constexpr auto kConsentDeadline = 120s;

// The reference points into `args` and lives no longer than they do. Each command that calls this
// declares the accelerator as a string in the table.
const std::string& accelerator_of(const Json& args) {
  return args.at("accelerator").get_ref<const std::string&>();
}

Result<Json> status_command(AppHandle& app, const Json& args) {
  DesktopFacts facts;
  if (auto plan = app.state<SessionState>().plan()) {
    facts.session = plan->session;
    facts.desktop = plan->desktop_name;
    facts.compositor = plan->compositor;
    facts.paste = plan->paste;
  }
  facts.accessibility_on = atspi::accessibility_bus_enabled();
  // GNOME's keybinding settings matter only where they are the shortcut's way in.
  facts.gnome_keybindings = facts.session == SessionType::kWayland &&
                            facts.compositor == Compositor::kGnome &&
                            portal::gnome_keybindings_available();
  if (facts.gnome_keybindings) {
    if (auto current = portal::current_gnome_keybinding()) facts.gnome_binding = current->binding;
  }
  // An accelerator that has no GNOME form leaves the wanted binding at its default instead of
  // failing the whole status.
  if (auto wanted = portal::gnome_binding_from_accelerator(accelerator_of(args))) {
    facts.wanted_binding = wanted.value();
  }
  // Without portal services these facts keep their defaults. The version read may block for up to
  // 3 s, which is why this command runs on a worker.
  if (auto services = app.state<PortalState>().get()) {
    facts.portal = services->versions_blocking(kProbeDeadline);
    facts.assigned_trigger = services->assigned_trigger();
    facts.remote_running = services->remote_running();
    facts.remote_token = services->remote_token_stored();
    facts.remote_problem = services->remote_problem();
  }
  return desktop_status_json(facts);
}

Result<Json> plan_keybinding_command(AppHandle&, const Json& args) {
  auto plan = portal::plan_gnome_keybinding(accelerator_of(args), installed_program());
  if (!plan) return std::move(plan).take_error();
  return Json{{"name", plan.value().name},
              {"command", plan.value().command},
              {"binding", plan.value().binding}};
}

// Plans again from the accelerator rather than taking a plan from the page, using the same two
// inputs as the preview command.
Result<Json> add_keybinding_command(AppHandle&, const Json& args) {
  auto plan = portal::plan_gnome_keybinding(accelerator_of(args), installed_program());
  if (!plan) return std::move(plan).take_error();
  if (auto applied = portal::apply_gnome_keybinding(plan.value()); !applied) {
    return std::move(applied).take_error();
  }
  return Json(nullptr);
}

Result<Json> remove_keybinding_command(AppHandle&, const Json&) {
  if (auto removed = portal::remove_gnome_keybinding(); !removed) {
    return std::move(removed).take_error();
  }
  return Json(nullptr);
}

// Turns a null pointer into an error, so callers that pass the check can dereference the value.
// Their shared pointer also keeps the services alive during a wait of up to 120 s.
Result<std::shared_ptr<portal::PortalServices>> services_of(AppHandle& app) {
  auto services = app.state<PortalState>().get();
  if (!services) return make_error("这个会话不使用桌面门户。");
  return services;
}

Result<Json> allow_remote_input_command(AppHandle& app, const Json&) {
  auto services = services_of(app);
  if (!services) return std::move(services).take_error();
  // The call yields only yes or no, so the text for a no is asked of the services afterwards.
  if (services.value()->allow_remote_input_blocking(kConsentDeadline)) return Json(nullptr);
  return make_error(services.value()->remote_advice());
}

Result<Json> bind_portal_shortcut_command(AppHandle& app, const Json& args) {
  auto services = services_of(app);
  if (!services) return std::move(services).take_error();
  auto trigger = services.value()->bind_shortcut_blocking(accelerator_of(args), kConsentDeadline);
  if (!trigger) return std::move(trigger).take_error();
  // The page gets the trigger that the binding call returned, not an echo of the accelerator it
  // sent.
  return Json{{"trigger", trigger.value()}};
}

}  // namespace

std::vector<Command> desktop_session_commands() {
  return {
      {"get_desktop_status", {ArgSpec::string("accelerator")}, RunsOn::Worker, status_command},
      {"plan_gnome_keybinding", {ArgSpec::string("accelerator")}, RunsOn::Main,
       plan_keybinding_command},
      {"add_gnome_keybinding", {ArgSpec::string("accelerator")}, RunsOn::Main,
       add_keybinding_command},
      {"remove_gnome_keybinding", {}, RunsOn::Main, remove_keybinding_command},
      {"allow_remote_input", {}, RunsOn::Worker, allow_remote_input_command},
      {"bind_portal_shortcut", {ArgSpec::string("accelerator")}, RunsOn::Worker,
       bind_portal_shortcut_command},
  };
}

}  // namespace tessivo
