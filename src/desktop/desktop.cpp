#include "desktop/desktop.h"

#include <string>

namespace tessivo {

void restore_clipboard(Desktop& desktop, const std::optional<std::string>& saved) {
  if (!saved) return;
  // The user's text goes back on a best-effort basis: a run that already failed or succeeded
  // must not end with a second, clipboard-related error.
  (void)desktop.write_clipboard_text(*saved);
}

std::string clipboard_too_large_text() {
  return "剪贴板里的内容超过 " + std::to_string(kMaxSavedClipboardBytes >> 20) +
         " MiB，无法暂存；为免丢失，本次没有改动剪贴板。";
}

std::string clipboard_too_slow_text() {
  return "剪贴板里的内容没能在 " +
         std::to_string(std::chrono::duration_cast<std::chrono::seconds>(kSaveClipboardDeadline)
                            .count()) +
         " 秒内读完，无法暂存；为免丢失，本次没有改动剪贴板。";
}

bool is_meta_clipboard_target(std::string_view target) {
  static constexpr std::string_view kMeta[] = {"TARGETS",      "MULTIPLE", "TIMESTAMP",
                                               "SAVE_TARGETS", "DELETE",   "INSERT_SELECTION",
                                               "INSERT_PROPERTY"};
  for (std::string_view meta : kMeta) {
    if (target == meta) return true;
  }
  return false;
}

Result<SavedClipboard> Desktop::save_clipboard() {
  SavedClipboard saved;
  auto text = read_clipboard_text();
  if (!text) return saved;
  saved.known = true;
  saved.items.push_back(ClipboardItem{"UTF8_STRING", "UTF8_STRING", 8, std::move(text).value()});
  return saved;
}

Status Desktop::put_back_clipboard(const SavedClipboard& saved, ClipboardMark since) {
  if (!saved.known || clipboard_changed_since(since)) return {};
  for (const ClipboardItem& item : saved.items) {
    if (item.target == "UTF8_STRING") return write_clipboard_text(item.data);
  }
  return {};
}

Status ClipboardLoan::keep() {
  saved_.reset();
  refusal_.reset();
  since_ = desktop_.clipboard_mark();
  auto saved = desktop_.save_clipboard();
  // Reading the clipboard brings its history up to date: a change announced before the read
  // (the user's last copy, say) may only be counted now. It is part of what was kept, not a
  // copy made meanwhile, so the clipboard is kept once more from this mark on; were the mark
  // left before it, the clipboard would never be given back.
  if (saved && desktop_.clipboard_changed_since(since_)) {
    since_ = desktop_.clipboard_mark();
    saved = desktop_.save_clipboard();
  }
  if (!saved) {
    refusal_ = saved.error();
    return std::move(saved).take_error();
  }
  saved_ = std::move(saved).value();
  return {};
}

void ClipboardLoan::settled() { since_ = desktop_.clipboard_mark(); }

Status ClipboardLoan::keep_again_if_changed() {
  if (refusal_) return make_error(*refusal_);
  if (!saved_ || !desktop_.clipboard_changed_since(since_)) return {};
  return keep();
}

void ClipboardLoan::give_back() {
  if (!saved_) return;
  (void)desktop_.put_back_clipboard(*saved_, since_);
  saved_.reset();
}

std::string make_selection_marker(std::chrono::system_clock::time_point now) {
  const auto since_epoch =
      std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count();
  // A clock set before 1970 still yields a well-formed marker rather than a negative number.
  const unsigned long long nanoseconds =
      since_epoch > 0 ? static_cast<unsigned long long>(since_epoch) : 0ULL;
  return "__TESSIVO_SELECTION_MARKER_" + std::to_string(nanoseconds) + "__";
}

std::string make_selection_marker() {
  return make_selection_marker(std::chrono::system_clock::now());
}

}  // namespace tessivo
