#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// One form in which the clipboard's owner offers its content: the target it was asked for, the
// type and unit size (8, 16 or 32 bits) it answered with, and the bytes as they came.
struct ClipboardItem {
  std::string target;
  std::string type;
  int format = 8;
  std::string data;

  bool operator==(const ClipboardItem&) const = default;
};

// The whole clipboard as it was before Tessivo borrowed it.
struct SavedClipboard {
  // The content could be read. When it could not (an owner that does not answer), nothing is
  // put back, as there is nothing to put back.
  bool known = false;
  // Every form the owner offered; none when the clipboard had no owner.
  std::vector<ClipboardItem> items;
};

// A moment in the clipboard's history: how often programs other than Tessivo had changed it.
using ClipboardMark = std::uint64_t;

// The most the saved clipboard may take, all its forms together, and how long reading them all
// may take. Beyond either the clipboard cannot be kept whole, and the run leaves it alone.
inline constexpr std::size_t kMaxSavedClipboardBytes = 64u << 20;
inline constexpr std::chrono::milliseconds kSaveClipboardDeadline{5000};
// The texts of a clipboard that cannot be kept, for either limit.
std::string clipboard_too_large_text();
std::string clipboard_too_slow_text();
// Targets that describe a selection or make its owner act on it, rather than hand over a form of
// its content; they are never saved.
bool is_meta_clipboard_target(std::string_view target);
// Clipboard managers leave out of their history whatever offers this target with this data.
inline constexpr const char* kManagerHintTarget = "x-kde-passwordManagerHint";
inline constexpr const char* kManagerHintData = "secret";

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
  // The same for a text that is there for a moment only (the selection marker, a rewrite while
  // it is pasted): it is marked so that clipboard managers leave it out of their history, and it
  // is not handed to a clipboard manager when Tessivo ends.
  virtual Status write_transient_clipboard_text(std::string_view text) {
    return write_clipboard_text(text);
  }

  // Every form the clipboard holds, to be put back after a run. An error (a finished text) when
  // the content is there but cannot be kept whole; the run must then leave the clipboard alone.
  // This version keeps the plain text only, for desktops that offer no more.
  virtual Result<SavedClipboard> save_clipboard();
  // Puts `saved` back, unless a program other than Tessivo changed the clipboard after `since`:
  // the user copied something meanwhile, and theirs stays. An empty saved clipboard leaves the
  // clipboard empty. Tessivo then offers the content itself, for as long as no one else takes
  // the clipboard, and hands it to a clipboard manager when it ends.
  virtual Status put_back_clipboard(const SavedClipboard& saved, ClipboardMark since);
  // Now, in the clipboard's history; and whether another program changed it after `since`.
  // A desktop that cannot tell answers 0 and false.
  virtual ClipboardMark clipboard_mark() { return 0; }
  virtual bool clipboard_changed_since(ClipboardMark since) {
    (void)since;
    return false;
  }
  // Waits until another program has fetched the text of the last clipboard write at or after
  // `since` (the moment of the paste key), or until `deadline` has passed; true when it was.
  // A desktop that cannot tell answers false at once.
  virtual bool wait_for_clipboard_fetch(std::chrono::steady_clock::time_point since,
                                        std::chrono::milliseconds deadline) {
    (void)since;
    (void)deadline;
    return false;
  }

  // Whether the focused field shows `pasted` as just pasted: the text right before its caret
  // is `pasted` and nothing is selected any more. Asked over the accessibility bus, so the
  // evidence is the field itself rather than a clipboard fetch that any program (a clipboard
  // bridge between window systems, say) may make. Nothing when the desktop cannot tell (the
  // focused element publishes no text, or there is no accessibility bus); then other evidence
  // must do.
  virtual std::optional<bool> field_shows_paste(std::string_view pasted) {
    (void)pasted;
    return std::nullopt;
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
  // True when paste_blocked() will ask the user first (the desktop's consent dialog will open
  // and take the focus until it is answered); the caller then gets its own windows out of the
  // dialog's way and expects the focus to come back only after the answer.
  virtual bool paste_needs_consent() { return false; }
};

// Writes the saved text back when there is one; a failed write is ignored.
void restore_clipboard(Desktop& desktop, const std::optional<std::string>& saved);

// The user's clipboard while a run borrows it. It keeps the content, and puts it back at the end
// only if the clipboard still holds what the run expects there: Tessivo's own writes, or the
// copy it asked the application for. Whatever the user copies meanwhile stays.
class ClipboardLoan {
 public:
  explicit ClipboardLoan(Desktop& desktop) : desktop_(desktop) {}

  // Keeps what the clipboard holds now. An error (a finished text) when it cannot be kept
  // whole; nothing may then be written to the clipboard.
  Status keep();
  // The clipboard now holds what the run expects (the application's copy of the selection):
  // changes from here on are someone else's.
  void settled();
  // Before the run writes again: when someone else changed the clipboard since it settled, that
  // content is kept in place of the old one, so the write does not cost the user their new copy.
  Status keep_again_if_changed();
  // Puts the kept content back, at most once; failures are ignored, as the run has already
  // ended one way or the other.
  void give_back();

 private:
  Desktop& desktop_;
  std::optional<SavedClipboard> saved_;
  ClipboardMark since_ = 0;
  // Why the last keep() could not keep the clipboard, while that holds.
  std::optional<std::string> refusal_;
};

// "__TESSIVO_SELECTION_MARKER_{n}__" with n the nanoseconds since the Unix epoch.
std::string make_selection_marker();
// The same for a given moment; n is 0 for a moment before the epoch.
std::string make_selection_marker(std::chrono::system_clock::time_point now);

}  // namespace tessivo
