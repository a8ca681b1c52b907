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
// take() the user's clipboard is already back in place.
class SelectionCapture final : public TextSource {
 public:
  SelectionCapture(Desktop& desktop, std::chrono::milliseconds wait_after_copy)
      : desktop_(desktop), wait_after_copy_(wait_after_copy), clipboard_(desktop) {}

  Result<std::string> take(const RewriteTexts& texts) override;
  // Puts the user's clipboard back, once, unless the user has copied something since.
  void give_back() override;
  // Before the rewrite is written to the clipboard for a paste: keeps what the user copied while
  // the provider worked, so the paste gives that back instead. An error when it cannot be kept
  // whole; the rewrite must then not go through the clipboard.
  Status prepare_clipboard_write() { return clipboard_.keep_again_if_changed(); }

  // The process name of the application the text was taken from.
  std::string origin() const override;

  // The focus as it was when the text was taken.
  const FocusedTarget& before() const { return before_; }

  // After a paste into a program that publishes nothing on the accessibility bus: makes it copy
  // again and answers whether what it copies is still the selection the run took. A field that
  // took the paste has replaced its selection (a copy then copies nothing); text that cannot be
  // edited keeps it, also in a program that fetched the clipboard for the key. False when the
  // selection did not come through a copy or the check cannot be made. The user's clipboard is
  // still put back by give_back().
  bool selection_survived_paste();

 private:
  Result<std::string> take_from_terminal(const RewriteTexts& texts);
  Result<std::string> take_through_clipboard(const RewriteTexts& texts);
  std::optional<std::string> take_through_accessibility(const RewriteTexts& texts);

  Desktop& desktop_;
  std::chrono::milliseconds wait_after_copy_;
  FocusedTarget before_;
  // The selection as the application copied it; empty when it was read another way.
  std::string copied_;
  // The user's clipboard from before the capture, to be put back when the run ends. Nothing is
  // kept for terminals, whose selection is read without touching the clipboard.
  ClipboardLoan clipboard_;
};

}  // namespace tessivo
