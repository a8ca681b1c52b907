#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"

namespace tessivo {

// The focused element as the accessibility layer reports it.
struct FocusedTarget {
  std::optional<std::int32_t> pid;
  bool editable = false;
  // The focused window is a terminal emulator: Control+C would interrupt its program and a
  // pasted line could run as a command. The selection is read from PRIMARY instead.
  bool terminal = false;
  // Which accessible object has the focus, as its application's bus name and object path:
  // "bus-name object-path", or empty when the accessibility bus showed none.
  std::string element;
  // The top-level window that holds the keyboard focus, as the desktop names it (an X window
  // id); 0 when it names none. When no accessible object was found, `pid` is this window's.
  std::uint64_t window = 0;

  bool operator==(const FocusedTarget&) const = default;
};

// What the polishing pipeline needs of the desktop. The Linux implementation talks to AT-SPI,
// XTest and the X selections; tests use a scripted fake.
class Desktop {
 public:
  virtual ~Desktop() = default;

  // True when key presses can be simulated (XTest present, accessibility bus on).
  virtual bool is_trusted() = 0;
  // Switches the accessibility bus on and answers the status afterwards.
  virtual bool request_trust() = 0;
  // Starts the desktop's accessibility settings; "无法打开系统设置：{error}" on failure.
  virtual Status open_accessibility_settings() = 0;

  // Never fails: the neutral value when nothing usable has the focus.
  virtual FocusedTarget focused_target() = 0;

  // Clipboard (the CLIPBOARD selection) as plain text. Errors carry the facility's description
  // only; callers add their own prefix.
  virtual Status open_clipboard() = 0;
  virtual Result<std::string> read_clipboard_text() = 0;
  virtual Status write_clipboard_text(std::string_view text) = 0;
  // Waits until another program has fetched the text of the last clipboard write at or after
  // `since` (the moment of the paste key), or until `deadline` has passed; true when it was.
  // A desktop that cannot tell answers false at once.
  virtual bool wait_for_clipboard_fetch(std::chrono::steady_clock::time_point since,
                                        std::chrono::milliseconds deadline) {
    (void)since;
    (void)deadline;
    return false;
  }

  // The PRIMARY selection, for terminals. Errors carry the facility's description only.
  virtual Result<std::string> read_primary_selection() = 0;

  // Control+C for "c", Control+V for "v"; finished error texts.
  virtual Status simulate_command_key(std::string_view key) = 0;

  // Gives the keyboard focus to a top-level window named by FocusedTarget::window and waits
  // until the desktop reports it active. The error carries the facility's description only.
  virtual Status activate_window(std::uint64_t window) = 0;

  // The focused element's selected text read over the accessibility bus, for toolkits that
  // report their selection: no key press, no clipboard. An error (the facility's description)
  // when the element reports none or the desktop cannot ask.
  virtual Result<std::string> read_selection_through_accessibility() {
    return make_error("无法通过辅助功能读取选中文字。");
  }
  // True where that read is the first way to capture a selection and the clipboard the
  // fallback (Wayland, where simulated copies reach fewer programs); false where the clipboard
  // comes first (X11).
  virtual bool accessibility_capture_first() const { return false; }

  // Why an automatic paste cannot happen now, in the words the user reads, with how to allow
  // it; nothing when it can. A desktop that needs the user's consent for simulated keys asks
  // here (once). The rewrite then goes to the result window instead of being lost.
  virtual std::optional<std::string> paste_blocked() { return std::nullopt; }
};

// Writes the saved text back when there is one; a failed write is ignored.
void restore_clipboard(Desktop& desktop, const std::optional<std::string>& saved);

// "__TESSIVO_SELECTION_MARKER_{n}__" with n the nanoseconds since the Unix epoch.
std::string make_selection_marker();
// The same for a given moment; n is 0 for a moment before the epoch.
std::string make_selection_marker(std::chrono::system_clock::time_point now);

}  // namespace tessivo
