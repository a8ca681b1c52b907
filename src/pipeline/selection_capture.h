#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "common/result.h"
#include "desktop/desktop.h"

namespace tessivo {

// The selection read from the focused application, and what the capture borrowed to get it.
struct CapturedSelection {
  std::string text;  // untrimmed, as the application gave it
  // The user's clipboard text from before the capture, to be put back when the run ends.
  // Absent when the clipboard held no plain text, and always absent for terminals, whose
  // selection is read without touching the clipboard.
  std::optional<std::string> saved_clipboard;
};

// Reads the selection of the application that had the focus (`before`) and refuses an empty
// one or one above the size limit. An ordinary application is made to copy through the
// clipboard, guarded by a selection marker; a terminal is read from PRIMARY with no key press.
// On every failure the user's clipboard text is already back in place.
Result<CapturedSelection> capture_selection(Desktop& desktop, const FocusedTarget& before,
                                            std::chrono::milliseconds wait_after_copy);

}  // namespace tessivo
