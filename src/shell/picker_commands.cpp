#include "shell/picker_commands.h"

#include <string>
#include <utility>

#include "common/names.h"
#include "shell/desktop_state.h"
#include "storage/polish_settings.h"

namespace tessivo {
namespace {

using framework::AppHandle;
using framework::ArgSpec;
using framework::Json;
using framework::RunsOn;
using names::kPickerWindow;

constexpr const char* kPickerClosed = "动作选择器已关闭，请重新选择文字后再试。";
constexpr const char* kPickerMissing = "找不到动作选择窗口。";
// The page's event that tells the picker to show the current list and take the keys.
constexpr const char* kOpenedEvent = "action-picker:opened";

// Takes what the picker holds, leaving it empty.
std::shared_ptr<TakenSelection> take_pending(AppHandle& app) {
  auto access = app.state<PickerState>().lock();
  if (access.damaged() || !access.value()) return nullptr;
  std::shared_ptr<TakenSelection> taken = std::move(*access.value());
  access.value().reset();
  return taken;
}

// Hides the picker and gives the keyboard back to the window the selection came from, so that
// the paste (or the user's next key) goes there and not to the picker.
void leave_picker(AppHandle& app, Desktop& desktop, const TakenSelection& taken) {
  (void)app.hide_window(kPickerWindow);
  const FocusedTarget& source = taken.capture.before();
  if (!source.terminal && source.window != 0) (void)desktop.activate_window(source.window);
}

Result<Json> open_picker_command(AppHandle& app, const Json&) {
  if (!app.has_window(kPickerWindow)) return make_error(kPickerMissing);
  auto desktop = app.state<DesktopState>().get();
  if (!desktop) return std::move(desktop).take_error();
  // A picker left open from before gives its selection back before a new one is taken.
  if (auto earlier = take_pending(app)) {
    earlier->capture.give_back();
    (void)app.hide_window(kPickerWindow);
  }
  auto taken = take_selection(*desktop.value());
  if (!taken) return std::move(taken).take_error();
  {
    auto access = app.state<PickerState>().lock();
    if (access.damaged()) {
      taken.value()->capture.give_back();
      return make_error(kPickerClosed);
    }
    access.value() = std::shared_ptr<TakenSelection>(std::move(taken).value());
  }
  if (auto shown = app.focus_window(kPickerWindow); !shown) {
    if (auto pending = take_pending(app)) pending->capture.give_back();
    return make_error("无法显示动作选择器：" + shown.error());
  }
  (void)app.emit_to(kPickerWindow, kOpenedEvent, Json::object());
  return Json(nullptr);
}

Result<Json> choose_command(AppHandle& app, const Json& args) {
  auto settings = polish_settings_from_json(args.at("settings"));
  if (!settings) return make_error("参数无效：settings（" + settings.error() + "）");
  auto desktop = app.state<DesktopState>().get();
  if (!desktop) return std::move(desktop).take_error();
  std::shared_ptr<TakenSelection> taken = take_pending(app);
  if (!taken) {
    (void)app.hide_window(kPickerWindow);
    return make_error(kPickerClosed);
  }
  leave_picker(app, *desktop.value(), *taken);
  auto outcome = polish_taken_selection(app, *desktop.value(), *taken, settings.value(),
                                        args.at("actionId").get_ref<const std::string&>());
  if (!outcome) return std::move(outcome).take_error();
  return to_json(outcome.value());
}

Result<Json> cancel_command(AppHandle& app, const Json&) {
  std::shared_ptr<TakenSelection> taken = take_pending(app);
  if (!taken) {
    (void)app.hide_window(kPickerWindow);
    return Json(nullptr);
  }
  auto desktop = app.state<DesktopState>().get();
  if (desktop) leave_picker(app, *desktop.value(), *taken);
  taken->capture.give_back();
  return Json(nullptr);
}

}  // namespace

std::vector<framework::Command> picker_commands() {
  return {
      // Each waits for the desktop (a copy, a change of focus, a provider): never on the main
      // thread, which serves the clipboard meanwhile.
      {"open_action_picker", {}, RunsOn::Worker, open_picker_command},
      {"choose_picked_action",
       {ArgSpec::object_with_strings(
            "settings", {"providerId", "protocol", "baseUrl", "model", "systemPrompt"}),
        ArgSpec::string("actionId")},
       RunsOn::Worker,
       choose_command},
      {"cancel_action_picker", {}, RunsOn::Worker, cancel_command},
  };
}

}  // namespace tessivo
