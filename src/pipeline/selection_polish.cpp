#include "pipeline/selection_polish.h"

#include <string_view>
#include <thread>
#include <utility>

#include "common/text.h"
#include "pipeline/popup_result.h"
#include "pipeline/result_delivery.h"
#include "pipeline/selection_capture.h"

namespace tessivo {
namespace {

// Pasting in place is safe only when the user is still typing into an editable element of the
// application the selection came from. The elements themselves are not compared: a move to
// another editable field of the same application still pastes there. A terminal never takes a
// paste, because a pasted line could run as a command.
bool replace_in_place(const FocusedTarget& before, const FocusedTarget& after) {
  if (before.terminal || after.terminal) return false;
  return before.editable && after.editable && before.pid.has_value() &&
         after.pid.has_value() && *before.pid == *after.pid;
}

Result<PolishOutcome> paste_over_selection(Desktop& desktop, const std::string& answer,
                                           const CapturedSelection& captured,
                                           PolishOutcome outcome, const PolishTimings& timings) {
  if (auto written = desktop.write_clipboard_text(answer); !written) {
    restore_clipboard(desktop, captured.saved_clipboard);
    return make_error("无法写入优化结果：" + written.error());
  }
  if (auto pressed = desktop.simulate_command_key("v"); !pressed) {
    restore_clipboard(desktop, captured.saved_clipboard);
    return std::move(pressed).take_error();
  }
  // The application reads the clipboard some time after the key press; changing it sooner
  // would paste the user's old text instead of the rewrite.
  std::this_thread::sleep_for(timings.after_paste);
  restore_clipboard(desktop, captured.saved_clipboard);
  outcome.delivery = "replaced";
  return outcome;
}

Result<PolishOutcome> show_in_window(framework::AppHandle& app, Desktop& desktop,
                                     std::string answer, const CapturedSelection& captured,
                                     PolishOutcome outcome) {
  // The user's text goes back before the window appears, so the rewrite is not left on the
  // clipboard when the window works.
  restore_clipboard(desktop, captured.saved_clipboard);
  PopupResult record{answer, outcome.inputChars, outcome.outputChars};
  if (auto shown = show_polish_result(app, app.state<ResultState>(), std::move(record)); !shown) {
    // Without a window the clipboard is the only place left where the user can find the
    // rewrite.
    if (desktop.open_clipboard()) (void)desktop.write_clipboard_text(answer);
    return make_error(shown.error() + " 优化结果已复制到剪贴板。");
  }
  outcome.delivery = "popup";
  return outcome;
}

}  // namespace

Result<PolishOutcome> polish_current_selection(framework::AppHandle& app, Desktop& desktop,
                                               const PolishSettings& settings,
                                               const PolishTimings& timings,
                                               const HttpLimits& limits) {
  const ApiKeyReader from_credential_store = [](const KeyEntry& entry) {
    return read_api_key(entry);
  };
  return polish_current_selection(app, desktop, settings, from_credential_store, timings, limits);
}

Result<PolishOutcome> polish_current_selection(framework::AppHandle& app, Desktop& desktop,
                                               const PolishSettings& settings,
                                               const ApiKeyReader& read_key,
                                               const PolishTimings& timings,
                                               const HttpLimits& limits) {
  auto entry = key_entry(settings.providerId);
  if (!entry) return std::move(entry).take_error();
  auto key = read_key(entry.value());
  if (!key) return make_error("请先在 App 设置中保存 API Key。");

  const FocusedTarget before = desktop.focused_target();
  auto captured = capture_selection(desktop, before, timings.after_copy);
  if (!captured) return std::move(captured).take_error();

  PolishOutcome outcome;
  outcome.inputChars = count_scalars(captured.value().text);

  auto answer = polish_with_ai(settings, key.value().view(), captured.value().text, limits);
  if (!answer) {
    restore_clipboard(desktop, captured.value().saved_clipboard);
    return std::move(answer).take_error();
  }
  outcome.outputChars = count_scalars(answer.value());

  // A terminal's rewrite always goes to the window, so its focus need not be asked again.
  if (!before.terminal && replace_in_place(before, desktop.focused_target())) {
    auto blocked = desktop.paste_blocked();
    if (!blocked) {
      return paste_over_selection(desktop, answer.value(), captured.value(), outcome, timings);
    }
    outcome.notice = std::move(*blocked);
  }
  return show_in_window(app, desktop, std::move(answer).value(), captured.value(), outcome);
}

}  // namespace tessivo
