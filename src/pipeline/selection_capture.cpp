#include "pipeline/selection_capture.h"

#include <thread>
#include <utility>

#include "common/process_name.h"
#include "common/step_log.h"

namespace tessivo {
namespace {

// How much longer than the usual pause a copy may take before the selection counts as empty.
constexpr std::chrono::milliseconds kLateCopy{1200};

Error read_failed(const std::string& reason) { return make_error("无法读取选中文字：" + reason); }

}  // namespace

Result<std::string> SelectionCapture::take(const RewriteTexts& texts) {
  log_step("capture");
  before_ = desktop_.focused_target();
  if (before_.terminal) return take_from_terminal(texts);
  // A selection the element does not report, or one that fails the checks, is tried again the
  // usual way, which has its own answer for an empty or oversized selection.
  if (desktop_.accessibility_capture_first()) {
    if (auto text = take_through_accessibility(texts)) return std::move(*text);
  }
  return take_through_clipboard(texts);
}

void SelectionCapture::give_back() { clipboard_.give_back(); }

// A terminal interrupts its program on Control+C and may run a pasted line, so its selection is
// taken from PRIMARY, which already holds whatever the user selected.
Result<std::string> SelectionCapture::take_from_terminal(const RewriteTexts& texts) {
  auto text = desktop_.read_primary_selection();
  if (!text) return read_failed(text.error());
  if (auto checked = check_rewrite_text(text.value(), texts); !checked) {
    return std::move(checked).take_error();
  }
  return text;
}

// Reads the selection the focused element reports over the accessibility bus. The clipboard is
// only kept, so that a paste of the rewrite can put the user's clipboard back afterwards; a
// clipboard that cannot be kept whole then makes the paste show the result window instead.
std::optional<std::string> SelectionCapture::take_through_accessibility(const RewriteTexts& texts) {
  auto text = desktop_.read_selection_through_accessibility();
  if (!text || !check_rewrite_text(text.value(), texts)) return std::nullopt;
  if (desktop_.open_clipboard()) (void)clipboard_.keep();
  return std::move(text).value();
}

// Makes the focused application copy its selection onto the clipboard. The marker written just
// before tells a real copy from a key press the application ignored.
Result<std::string> SelectionCapture::take_through_clipboard(const RewriteTexts& texts) {
  if (auto opened = desktop_.open_clipboard(); !opened) {
    return make_error("无法访问剪贴板：" + opened.error());
  }

  // Whatever the user had copied is kept whole (an image, a file list, rich text) before the
  // marker replaces it; what cannot be kept is not replaced.
  if (Status kept = clipboard_.keep(); !kept) return std::move(kept).take_error();

  // From the marker's write on the clipboard may hold something of ours: every way out puts
  // the user's clipboard back, so a failed run never costs the user what they had copied. That
  // includes a write that failed, as one that timed out may still land afterwards.
  auto fail = [&](Error error) -> Result<std::string> {
    give_back();
    return error;
  };

  const std::string marker = make_selection_marker();
  if (auto written = desktop_.write_transient_clipboard_text(marker); !written) {
    return fail(make_error("无法写入剪贴板：" + written.error()));
  }

  if (auto pressed = desktop_.simulate_command_key("c"); !pressed) {
    return fail(std::move(pressed).take_error());
  }
  log_step("copy key posted");
  std::this_thread::sleep_for(wait_after_copy_);

  // A program that is busy (a browser building its accessibility tree for the focus question,
  // say) copies later than the usual pause: while the marker is still there, it is given a
  // little longer before the selection counts as empty.
  auto copied = desktop_.read_clipboard_text();
  const auto give_up = std::chrono::steady_clock::now() + kLateCopy;
  while (copied && copied.value() == marker && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    copied = desktop_.read_clipboard_text();
  }
  // The application's copy is in place (or never came): a change after this is the user's.
  log_step("copy read");
  clipboard_.settled();
  if (!copied) return fail(read_failed(copied.error()));
  if (auto checked = check_rewrite_text(copied.value(), texts, marker); !checked) {
    return fail(std::move(checked).take_error());
  }
  copied_ = copied.value();
  return copied;
}

std::string SelectionCapture::origin() const {
  return before_.pid ? process_name(*before_.pid) : std::string();
}

bool SelectionCapture::selection_survived_paste() {
  if (copied_.empty()) return false;
  const std::string marker = make_selection_marker();
  if (!desktop_.write_transient_clipboard_text(marker)) return false;
  const bool pressed = static_cast<bool>(desktop_.simulate_command_key("c"));
  if (pressed) std::this_thread::sleep_for(wait_after_copy_);
  auto copied = desktop_.read_clipboard_text();
  // The application's copy is the run's own doing: the user's clipboard still goes back.
  clipboard_.settled();
  return pressed && copied && copied.value() == copied_;
}

}  // namespace tessivo
