// The shortcut registry of the application: what each page registered with the trigger source,
// the framework's commands that register and release it, the application actions that fire it,
// and the report of a press to the page that owns the shortcut.
#include "framework/application.h"

#include "common/step_log.h"
#include "framework/main_thread.h"
#include "framework/texts.h"

namespace tessivo::framework {
namespace {

constexpr char kShortcutEvent[] = "framework:shortcut";

}  // namespace

void Application::add_shortcut_commands() {
  bridge_.add("framework:shortcut_register",
              {{ArgSpec::string_list("accelerators")}, RunsOn::Main,
               granted("global-shortcut:default"), [this](const Caller& caller, const Json& args) {
                 std::vector<std::string> accelerators;
                 for (const auto& item : args["accelerators"]) {
                   accelerators.push_back(item.get<std::string>());
                 }
                 if (!triggers_) return Result<Json>(make_error(texts().no_trigger_source));
                 auto status = triggers_->register_all(caller.label, accelerators);
                 if (!status) return Result<Json>(std::move(status).take_error());
                 auto& mine = registered_[caller.label];
                 mine.insert(mine.end(), accelerators.begin(), accelerators.end());
                 shortcuts_changed();
                 if (fire_when_registered_) {
                   std::string argument = std::move(*fire_when_registered_);
                   fire_when_registered_.reset();
                   // After the reply, which tells the page its registration went through.
                   post_to_main([this, argument = std::move(argument)] {
                     (void)fire_registered_shortcut_for(argument);
                   });
                 }
                 return Result<Json>(Json(nullptr));
               }});
  bridge_.add("framework:shortcut_unregister_all",
              {{}, RunsOn::Main, granted("global-shortcut:default"),
               [this](const Caller&, const Json&) {
                 if (triggers_) triggers_->unregister_all();
                 registered_.clear();
                 shortcuts_changed();
                 return Result<Json>(Json(nullptr));
               }});
  bridge_.add("framework:shortcut_is_registered",
              {{ArgSpec::string("accelerator")}, RunsOn::Main, granted("global-shortcut:default"),
               [this](const Caller&, const Json& args) {
                 if (!triggers_) return Result<Json>(Json(false));
                 auto registered =
                     triggers_->is_registered(args["accelerator"].get<std::string>());
                 if (!registered) return Result<Json>(std::move(registered).take_error());
                 return Result<Json>(Json(registered.value()));
               }});
}

void Application::add_shortcut_actions() {
  for (const auto& name : options_.shortcut_actions) {
    GSimpleAction* action = g_simple_action_new(name.c_str(), G_VARIANT_TYPE_STRING);
    g_signal_connect(action, "activate",
                     G_CALLBACK(+[](GSimpleAction*, GVariant* parameter, gpointer self) {
                       auto* app = static_cast<Application*>(self);
                       const std::string argument =
                           parameter ? g_variant_get_string(parameter, nullptr) : "";
                       // The page may still be loading (a start by this very action): the
                       // shortcut fires as soon as it has registered one.
                       if (!app->fire_registered_shortcut_for(argument)) {
                         app->fire_when_registered_ = argument;
                       }
                     }),
                     this);
    g_action_map_add_action(G_ACTION_MAP(gtk_app_), G_ACTION(action));
    g_object_unref(action);
  }
}

void Application::report_trigger(const std::string& owner, const std::string& accelerator,
                                 bool pressed, std::string_view argument) {
  if (pressed) log_step("press");
  Json payload = Json::object();
  payload["shortcut"] = accelerator;
  payload["state"] = pressed ? "Pressed" : "Released";
  if (!argument.empty()) payload["argument"] = std::string(argument);
  (void)emit_to(owner, kShortcutEvent, payload);
  // The page hears of the press first: its run starts in the web process while the hook makes
  // ready what that run will need a few dozen milliseconds later.
  if (pressed && options_.triggered) options_.triggered(*this);
}

Status Application::fire_registered_shortcut() { return fire_registered_shortcut_for({}); }

Status Application::fire_registered_shortcut_for(std::string_view argument) {
  if (!on_main_thread()) {
    return call_on_main(
        [this, argument = std::string(argument)] { return fire_registered_shortcut_for(argument); });
  }
  for (const auto& [owner, accelerators] : registered_) {
    if (accelerators.empty()) continue;
    report_trigger(owner, accelerators.front(), true, argument);
    report_trigger(owner, accelerators.front(), false, argument);
    return {};
  }
  return make_error(texts().no_registered_shortcut);
}

void Application::shortcuts_changed() {
  if (!options_.shortcuts_changed) return;
  std::vector<std::string> accelerators;
  for (const auto& [owner, mine] : registered_) {
    accelerators.insert(accelerators.end(), mine.begin(), mine.end());
  }
  options_.shortcuts_changed(*this, accelerators);
}

}  // namespace tessivo::framework
