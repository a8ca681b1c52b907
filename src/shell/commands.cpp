#include "shell/commands.h"

#include <algorithm>
#include <optional>
#include <string>

#include "common/handles.h"
#include "common/installed_program.h"
#include "common/names.h"
#include "shell/accessibility_commands.h"
#include "pipeline/result_delivery.h"
#include "pipeline/selection_polish.h"
#include "pipeline/source_replace.h"
#include "provider/custom_endpoint.h"
#include "provider/endpoints.h"
#include "provider/model_list.h"
#include "shell/desktop_state.h"
#include "shell/session_state.h"
#include "shell/window_commands.h"
#include "storage/credential_store.h"
#include "storage/login_item.h"
#include "storage/polish_settings.h"
#include "storage/settings_file.h"

namespace tessivo {
namespace {

using framework::AppHandle;
using framework::ArgSpec;
using framework::Command;
using framework::Json;
using framework::RunsOn;

ArgSpec settings_argument() {
  return ArgSpec::object_with_strings(
      "settings", {"providerId", "protocol", "baseUrl", "model", "systemPrompt"});
}

Result<Json> null_or_error(Status status) {
  if (!status) return std::move(status).take_error();
  return Json(nullptr);
}

// The bridge has checked the five keys already; reading the record cannot fail then, but the
// reader's own answer is passed on rather than assumed.
Result<PolishSettings> settings_of(const Json& args) {
  auto settings = polish_settings_from_json(args.at("settings"));
  if (!settings) return make_error("参数无效：settings（" + settings.error() + "）");
  return settings;
}

// A body that needs the desktop: runs `body` with it, or answers the state's own text.
template <class Body>
Result<Json> with_desktop(AppHandle& app, Body body) {
  auto desktop = app.state<DesktopState>().get();
  if (!desktop) return std::move(desktop).take_error();
  return body(*desktop.value());
}

Result<Json> sync_settings_command(AppHandle& app, const Json& args) {
  auto settings = settings_of(args);
  if (!settings) return std::move(settings).take_error();
  return null_or_error(
      sync_polish_settings(app.state<PolishSettingsState>(), std::move(settings).value()));
}

Result<Json> save_api_key_command(AppHandle&, const Json& args) {
  return null_or_error(save_api_key(args.at("providerId").get_ref<const std::string&>(),
                                    args.at("apiKey").get_ref<const std::string&>()));
}

Result<Json> api_key_status_command(AppHandle&, const Json& args) {
  auto saved = api_key_saved(args.at("providerId").get_ref<const std::string&>());
  if (!saved) return std::move(saved).take_error();
  return Json{{"saved", saved.value()}};
}

// The custom endpoint's key, or none. The key stays on this side: the page only names the base
// URL, and the commands below read the key themselves.
SecretString custom_key() {
  auto entry = key_entry(kCustomProviderId);
  if (!entry) return {};
  auto key = read_api_key(entry.value());
  if (!key) return {};
  return std::move(key).value();
}

// Whether the page's custom base URL would be used, with the text that says why not.
Result<Json> check_custom_endpoint_command(AppHandle&, const Json& args) {
  const std::string& base_url = args.at("baseUrl").get_ref<const std::string&>();
  auto endpoint = chat_completions_endpoint(base_url);
  if (!endpoint) return std::move(endpoint).take_error();
  const SecretString key = custom_key();
  return null_or_error(check_custom_address(base_url, !key.empty()));
}

Result<Json> list_custom_models_command(AppHandle&, const Json& args) {
  const SecretString key = custom_key();
  auto models = list_custom_models(args.at("baseUrl").get_ref<const std::string&>(), key.view());
  if (!models) return std::move(models).take_error();
  return Json{{"models", models.value()}};
}

Result<Json> latest_result_command(AppHandle& app, const Json&) {
  auto latest = get_latest_polish_result(app.state<ResultState>());
  if (!latest) return std::move(latest).take_error();
  if (!latest.value()) return Json(nullptr);
  return to_json(*latest.value());
}

Result<Json> copy_result_command(AppHandle& app, const Json& args) {
  return with_desktop(app, [&](Desktop& desktop) {
    return null_or_error(copy_result_text(desktop, args.at("text").get_ref<const std::string&>()));
  });
}

Result<Json> replace_source_command(AppHandle& app, const Json& args) {
  return with_desktop(app, [&](Desktop& desktop) {
    return null_or_error(replace_source_text(app, desktop, app.state<ResultState>(),
                                             args.at("text").get_ref<const std::string&>()));
  });
}

Result<Json> polish_command(AppHandle& app, const Json& args) {
  auto settings = settings_of(args);
  if (!settings) return std::move(settings).take_error();
  // The page names the action whose settings it sends; a page that names none runs the
  // default one.
  std::string action_id(names::kDefaultActionId);
  if (const auto found = args.find("actionId"); found != args.end() && found->is_string()) {
    action_id = found->get<std::string>();
  }
  return with_desktop(app, [&](Desktop& desktop) -> Result<Json> {
    auto outcome =
        polish_current_selection(app, desktop, settings.value(), {}, {}, action_id);
    if (!outcome) return std::move(outcome).take_error();
    return to_json(outcome.value());
  });
}

// The command a compositor's key binding runs, for the line the page shows: the program a
// desktop should run (the installed one, never a path that an upgrade has deleted), quoted for
// the shell the compositor hands it to only where it needs quoting.
std::string polish_command_line() {
  const std::string program = installed_program();
  const bool plain = std::all_of(program.begin(), program.end(), [](char c) {
    return g_ascii_isalnum(c) || c == '/' || c == '.' || c == '_' || c == '-' || c == '+';
  });
  if (plain) return program + " --polish-selection";
  GCharPtr quoted(g_shell_quote(program.c_str()));
  return std::string(quoted.get()) + " --polish-selection";
}

// Both answer the state read back from the entry, so the page shows what the desktop will do.
Result<Json> login_item_answer() {
  auto enabled = login_item_enabled();
  if (!enabled) return std::move(enabled).take_error();
  return Json{{"enabled", enabled.value()}};
}

Result<Json> set_login_item_command(AppHandle&, const Json& args) {
  if (auto changed = set_login_item_enabled(args.at("enabled").get<bool>(), installed_program());
      !changed) {
    return std::move(changed).take_error();
  }
  return login_item_answer();
}

}  // namespace

std::vector<Command> command_table() {
  return {
      {"sync_polish_settings", {settings_argument()}, RunsOn::Main, sync_settings_command},
      // The keyring may hold these calls while it asks the user to unlock it; on a worker they
      // freeze neither the windows nor the text service meanwhile.
      {"save_api_key",
       {ArgSpec::string("providerId"), ArgSpec::string("apiKey")},
       RunsOn::Worker,
       save_api_key_command},
      {"get_api_key_status", {ArgSpec::string("providerId")}, RunsOn::Worker,
       api_key_status_command},
      {"get_accessibility_status", {}, RunsOn::Main,
       [](AppHandle& app, const Json&) {
         return with_desktop(app, [](Desktop& d) { return get_accessibility_status(d); });
       }},
      {"request_accessibility_permission", {}, RunsOn::Main,
       [](AppHandle& app, const Json&) {
         return with_desktop(app, [](Desktop& d) { return request_accessibility_permission(d); });
       }},
      {"open_accessibility_settings", {}, RunsOn::Main,
       [](AppHandle& app, const Json&) {
         return with_desktop(app, [](Desktop& d) { return open_accessibility_settings(d); });
       }},
      {"show_progress_window", {}, RunsOn::Main,
       [](AppHandle& app, const Json&) { return null_or_error(show_progress_window(app)); }},
      {"hide_progress_window", {}, RunsOn::Main,
       [](AppHandle& app, const Json&) { return null_or_error(hide_progress_window(app)); }},
      {"hide_result_window", {}, RunsOn::Main,
       [](AppHandle& app, const Json&) { return null_or_error(hide_result_window(app)); }},
      {"get_latest_polish_result", {}, RunsOn::Main, latest_result_command},
      {"copy_result_text", {ArgSpec::string("text")}, RunsOn::Main, copy_result_command},
      {"replace_source_text", {ArgSpec::string("text")}, RunsOn::Worker, replace_source_command},
      {"polish_current_selection", {settings_argument()}, RunsOn::Worker, polish_command},
      // File work on the user's config folder, which may be slow or hold something odd at the
      // entry's place: never on the thread that draws the windows.
      {"get_launch_at_login", {}, RunsOn::Worker,
       [](AppHandle&, const Json&) { return login_item_answer(); }},
      {"set_launch_at_login", {ArgSpec::boolean("enabled")}, RunsOn::Worker,
       set_login_item_command},
      {"check_custom_endpoint", {ArgSpec::string("baseUrl")}, RunsOn::Worker,
       check_custom_endpoint_command},
      {"list_custom_models", {ArgSpec::string("baseUrl")}, RunsOn::Worker,
       list_custom_models_command},
      {"get_session_info", {}, RunsOn::Main,
       [](AppHandle& app, const Json&) -> Result<Json> {
         Json info = app.state<SessionState>().to_json();
         if (info.is_object()) info["polishCommand"] = polish_command_line();
         return info;
       }},
  };
}

}  // namespace tessivo
