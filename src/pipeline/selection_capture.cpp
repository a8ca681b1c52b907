#include "pipeline/selection_capture.h"

#include <string_view>
#include <thread>
#include <utility>

#include "common/text.h"
#include "pipeline/selection_polish.h"

namespace tessivo {
namespace {

constexpr std::string_view kNothingSelected = "没有读取到选中文字。请先框选文本，再按快捷键。";

Error read_failed(const std::string& reason) { return make_error("无法读取选中文字：" + reason); }

// The checks that every captured text must pass, whichever way it was read. `marker` is empty
// when no marker was written.
Status check_selection(std::string_view text, std::string_view marker) {
  if ((!marker.empty() && text == marker) || trim_unicode(text).empty()) {
    return make_error(std::string(kNothingSelected));
  }
  const std::uint64_t count = count_scalars(text);
  if (count > kMaxSelectionChars) {
    return make_error("选中文字过长：" + std::to_string(count) + " 字符。当前 MVP 上限是 " +
                      std::to_string(kMaxSelectionChars) + " 字符。");
  }
  return {};
}

// A terminal interrupts its program on Control+C and may run a pasted line, so its selection is
// taken from PRIMARY, which already holds whatever the user selected.
Result<CapturedSelection> capture_from_terminal(Desktop& desktop) {
  auto text = desktop.read_primary_selection();
  if (!text) return read_failed(text.error());
  if (auto checked = check_selection(text.value(), {}); !checked) {
    return std::move(checked).take_error();
  }
  return CapturedSelection{std::move(text).value(), std::nullopt};
}

// Makes the focused application copy its selection onto the clipboard. The marker written just
// before tells a real copy from a key press the application ignored.
Result<CapturedSelection> capture_through_clipboard(Desktop& desktop,
                                                    std::chrono::milliseconds wait_after_copy) {
  if (auto opened = desktop.open_clipboard(); !opened) {
    return make_error("无法访问剪贴板：" + opened.error());
  }

  std::optional<std::string> saved;
  if (auto current = desktop.read_clipboard_text()) saved = std::move(current).value();

  const std::string marker = make_selection_marker();
  if (auto written = desktop.write_clipboard_text(marker); !written) {
    return make_error("无法写入剪贴板：" + written.error());
  }

  // From here on the clipboard holds something of ours: every way out puts the user's text
  // back, so a failed run never costs the user what they had copied.
  auto fail = [&](Error error) -> Result<CapturedSelection> {
    restore_clipboard(desktop, saved);
    return error;
  };

  if (auto pressed = desktop.simulate_command_key("c"); !pressed) {
    return fail(std::move(pressed).take_error());
  }
  std::this_thread::sleep_for(wait_after_copy);

  auto copied = desktop.read_clipboard_text();
  if (!copied) return fail(read_failed(copied.error()));
  if (auto checked = check_selection(copied.value(), marker); !checked) {
    return fail(std::move(checked).take_error());
  }
  return CapturedSelection{std::move(copied).value(), std::move(saved)};
}

}  // namespace

Result<CapturedSelection> capture_selection(Desktop& desktop, const FocusedTarget& before,
                                            std::chrono::milliseconds wait_after_copy) {
  if (before.terminal) return capture_from_terminal(desktop);
  return capture_through_clipboard(desktop, wait_after_copy);
}

}  // namespace tessivo
