#include "pipeline/selection_polish.h"

#include <chrono>
#include <optional>
#include <thread>
#include <utility>

#include "common/names.h"

#include "pipeline/paste_back.h"
#include "pipeline/popup_result.h"
#include "pipeline/result_delivery.h"
#include "pipeline/selection_capture.h"

namespace tessivo {
namespace {

// Tells the settings page that the run waits for the user's answer in the desktop's dialog.
constexpr std::string_view kConsentEvent = "polish-consent";

RewriteTexts shortcut_texts() {
  return RewriteTexts{
      .nothing_selected = "没有读取到选中文字。请先框选文本，再按快捷键。",
      .limit_sentence = "当前 MVP 上限是 ",
      .no_key = "请先在 App 设置中保存 API Key。",
      .timed_out = {},
      .interrupted = {},
  };
}

// The status sentence when the focus was not back at the selection's place right before the
// paste (the user moved on while the desktop asked, or the closing dialog did not hand it back).
constexpr const char* kFocusNotBack = "粘贴前焦点没有回到原文所在的位置，优化结果没有粘贴。";
// How often the focus is asked again while it is expected back.
constexpr std::chrono::milliseconds kFocusPoll{50};

// The shortcut's delivery: a paste over the selection when that is still safe, else the result
// window. The user's clipboard goes back either way. A paste counts as a replacement only with
// evidence that the selection's own place took it: the focus right before the key is the one of
// the capture, and the field shows the rewrite after the key (where it publishes its text) or
// the target fetched it (where it does not). Without that evidence the
// rewrite opens in the result window, whose status says why.
class PasteOrWindow final : public Delivery {
 public:
  PasteOrWindow(framework::AppHandle& app, Desktop& desktop, SelectionCapture& capture,
                const PolishTimings& timings)
      : app_(app), desktop_(desktop), capture_(capture), timings_(timings) {}

  Status deliver(const Rewrite& rewrite) override {
    // A terminal's rewrite always goes to the window, so its focus need not be asked again.
    const FocusedTarget& before = capture_.before();
    if (before.terminal || !paste_back_in_place(before, desktop_.focused_target())) {
      return show_in_window(rewrite);
    }
    // A desktop that will not simulate the paste must not cost the user the rewrite: it goes
    // to the window, and the outcome says why.
    if (desktop_.paste_needs_consent()) step_aside_for_consent();
    if (auto blocked = desktop_.paste_blocked()) {
      notice_ = std::move(*blocked);
      return show_in_window(rewrite);
    }
    // A clipboard the user filled while the provider worked is kept before the paste; one that
    // cannot be kept whole is not overwritten, and the rewrite goes to the window.
    if (Status kept = capture_.prepare_clipboard_write(); !kept) {
      notice_ = kept.error();
      return show_in_window(rewrite);
    }
    // The consent dialog, and the time spent keeping the clipboard, may have moved the focus:
    // the key goes out only once the selection's place has it again.
    auto now = focus_back(before);
    if (!now) {
      notice_ = kFocusNotBack;
      return show_in_window(rewrite);
    }
    // Where the bus names no element on either side, nothing told an editable field from
    // read-only text; whether the selection survived the paste tells it afterwards.
    return paste(rewrite, before.element.empty() && now->element.empty());
  }

  std::string kind() const override { return kind_; }
  const std::string& notice() const { return notice_; }

 private:
  // The progress window sits where the desktop's consent dialog opens and says the text is
  // being polished while in truth the run waits for the user; it goes away for the question.
  void step_aside_for_consent() {
    if (app_.has_window(names::kProgressWindow)) (void)app_.hide_window(names::kProgressWindow);
    (void)app_.emit_to(names::kMainWindow, kConsentEvent, framework::Json{{"waiting", true}});
  }

  // The focus once it is back at the selection's place, or nothing when it did not come back.
  std::optional<FocusedTarget> focus_back(const FocusedTarget& before) {
    const auto until = std::chrono::steady_clock::now() + timings_.focus_return;
    while (true) {
      FocusedTarget now = desktop_.focused_target();
      if (paste_back_in_place(before, now)) return now;
      if (std::chrono::steady_clock::now() >= until) return std::nullopt;
      std::this_thread::sleep_for(kFocusPoll);
    }
  }

  Status paste(const Rewrite& rewrite, bool check_selection) {
    auto pasted = paste_through_clipboard(desktop_, rewrite.text, timings_.after_paste,
                                          timings_.fetch_deadline, "无法写入优化结果：",
                                          timings_.read_back);
    if (!pasted) {
      capture_.give_back();
      return std::move(pasted).take_error();
    }
    // The key went out, but nothing asked for the rewrite (read-only text, a field that ignored
    // the key), or a program that fetches the clipboard for every Control+V (a browser hands it
    // to the page) still shows the selection: the rewrite is not lost on a "replaced" that did
    // not happen.
    if (!pasted.value() || (check_selection && capture_.selection_survived_paste())) {
      notice_ = kPasteUnconfirmed;
      return show_in_window(rewrite);
    }
    capture_.give_back();
    kind_ = "replaced";
    return {};
  }

  Status show_in_window(const Rewrite& rewrite) {
    // The user's text goes back before the window appears, so the rewrite is not left on the
    // clipboard when the window works.
    capture_.give_back();
    const FocusedTarget& source = capture_.before();
    PopupResult record{rewrite.text, rewrite.inputChars, rewrite.outputChars, source.window,
                       source.terminal, rewrite.original, notice_};
    if (auto shown = show_polish_result(app_, app_.state<ResultState>(), std::move(record));
        !shown) {
      // Without a window the clipboard is the only place left where the user can find the
      // rewrite.
      if (desktop_.open_clipboard()) (void)desktop_.write_clipboard_text(rewrite.text);
      return make_error(shown.error() + " 优化结果已复制到剪贴板。");
    }
    kind_ = "popup";
    return {};
  }

  framework::AppHandle& app_;
  Desktop& desktop_;
  SelectionCapture& capture_;
  const PolishTimings& timings_;
  const char* kind_ = "";
  std::string notice_;
};

}  // namespace

namespace {

// The way of a run the page starts (its shortcut, the picker): the page hands its settings in
// with the command, and they are the snapshot; the page shows its own progress window around
// the command; a press while a text-service call is being rewritten waits for it rather than
// being lost. `settings` must outlive the run.
RewriteWay shortcut_way(const PolishSettings& settings, const ApiKeyReader& read_key,
                        const HttpLimits& limits, std::string_view action_id) {
  RewriteWay way;
  way.texts = shortcut_texts();
  way.action_id = std::string(action_id);
  way.settings = [&settings]() -> Result<PolishSettings> { return settings; };
  way.read_key = read_key;
  way.limits = limits;
  way.turns = &rewrite_turns();
  return way;
}

}  // namespace

Result<PolishOutcome> polish_current_selection(framework::AppHandle& app, Desktop& desktop,
                                               const PolishSettings& settings,
                                               const PolishTimings& timings,
                                               const HttpLimits& limits,
                                               std::string_view action_id) {
  return polish_current_selection(app, desktop, settings, read_key_from_credential_store,
                                  timings, limits, action_id);
}

Result<PolishOutcome> polish_current_selection(framework::AppHandle& app, Desktop& desktop,
                                               const PolishSettings& settings,
                                               const ApiKeyReader& read_key,
                                               const PolishTimings& timings,
                                               const HttpLimits& limits,
                                               std::string_view action_id) {
  RewriteWay way = shortcut_way(settings, read_key, limits, action_id);
  SelectionCapture capture(desktop, timings.after_copy);
  PasteOrWindow delivery(app, desktop, capture, timings);
  auto rewrite = run_rewrite(way, capture, delivery);
  if (!rewrite) return std::move(rewrite).take_error();
  return PolishOutcome{rewrite.value().inputChars, rewrite.value().outputChars, delivery.kind(),
                       delivery.notice()};
}

namespace {

// The text of a selection taken earlier; giving back returns the capture's clipboard loan.
class AlreadyTaken final : public TextSource {
 public:
  explicit AlreadyTaken(TakenSelection& taken) : taken_(taken) {}
  Result<std::string> take(const RewriteTexts&) override { return taken_.text; }
  void give_back() override { taken_.capture.give_back(); }

 private:
  TakenSelection& taken_;
};

}  // namespace

Result<std::unique_ptr<TakenSelection>> take_selection(Desktop& desktop,
                                                       const PolishTimings& timings) {
  auto taken = std::make_unique<TakenSelection>(desktop, timings.after_copy);
  auto text = taken->capture.take(shortcut_texts());
  if (!text) return std::move(text).take_error();
  taken->text = std::move(text).value();
  return taken;
}

Result<PolishOutcome> polish_taken_selection(framework::AppHandle& app, Desktop& desktop,
                                             TakenSelection& taken,
                                             const PolishSettings& settings,
                                             std::string_view action_id,
                                             const PolishTimings& timings,
                                             const HttpLimits& limits,
                                             const ApiKeyReader& read_key) {
  RewriteWay way = shortcut_way(settings, read_key, limits, action_id);
  AlreadyTaken source(taken);
  PasteOrWindow delivery(app, desktop, taken.capture, timings);
  auto rewrite = run_rewrite(way, source, delivery);
  if (!rewrite) return std::move(rewrite).take_error();
  return PolishOutcome{rewrite.value().inputChars, rewrite.value().outputChars, delivery.kind(),
                       delivery.notice()};
}

}  // namespace tessivo
