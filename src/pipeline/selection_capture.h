#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "common/result.h"
#include "desktop/desktop.h"
#include "pipeline/rewrite_core.h"

namespace tessivo {

// The text source of the shortcut: the selection of the application that had the focus when
// the run began. An ordinary application is made to copy through the clipboard, guarded by a
// selection marker, unless the desktop reads selections over the accessibility bus first and the
// element reports one; a terminal is read from PRIMARY with no key press. On every failure of
// take() the user's clipboard text is already back in place.
class SelectionCapture final : public TextSource {
 public:
  SelectionCapture(Desktop& desktop, std::chrono::milliseconds wait_after_copy)
      : desktop_(desktop), wait_after_copy_(wait_after_copy) {}

  Result<std::string> take(const RewriteTexts& texts) override;
  // Writes the user's clipboard text back, once.
  void give_back() override;

  // The focus as it was when the text was taken.
  const FocusedTarget& before() const { return before_; }

 private:
  Result<std::string> take_from_terminal(const RewriteTexts& texts);
  Result<std::string> take_through_clipboard(const RewriteTexts& texts);
  std::optional<std::string> take_through_accessibility(const RewriteTexts& texts);

  Desktop& desktop_;
  std::chrono::milliseconds wait_after_copy_;
  FocusedTarget before_;
  // The user's clipboard text from before the capture, to be put back when the run ends.
  // Absent when the clipboard held no plain text, and always absent for terminals, whose
  // selection is read without touching the clipboard.
  std::optional<std::string> saved_clipboard_;
};

}  // namespace tessivo
