#pragma once

#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/desktop.h"

namespace tessivo::testing {

// A desktop that plays back a script and records what was done to it. The clipboard is one
// optional plain text (absent: something that is not text, such as an image). Reads and writes
// are counted from 1, so a test can make exactly the n-th one fail. Every operation appends a
// short entry to log(): "trusted", "focus", "open", "read", "write", "primary", "save" (a save that fails), "key:c",
// "activate:7", "await-fetch", "consent" (the desktop asked before a paste).
class FakeDesktop : public Desktop {
 public:
  // --- script ---
  void set_trusted(bool trusted);
  void set_clipboard(std::optional<std::string> text);
  // Targets answered by focused_target() in turn; the last one repeats. Neutral when empty.
  void set_focus_script(std::vector<FocusedTarget> targets);
  void fail_open(std::string reason);
  void fail_read(int nth, std::string reason);
  void fail_write(int nth, std::string reason);
  // The n-th write answers `reason` and still lands, as a write that timed out and went
  // through later would.
  void fail_write_late(int nth, std::string reason);
  // save_clipboard() answers this error: the clipboard holds more than can be kept.
  void fail_save(std::string reason);
  void fail_key(std::string key, std::string error);
  void fail_open_settings(std::string error);
  // What the focused application does on Control+C: put `text` on the clipboard (absent: put
  // something that is not plain text). Until this is called it ignores the key press.
  void on_copy(std::optional<std::string> text);
  // The application ignores Control+C, as many do when nothing is selected.
  void ignore_copy();
  void set_primary(std::string text);
  void fail_primary(std::string reason);
  // activate_window() fails with `reason` (the window is gone, say).
  void fail_activate(std::string reason);
  // The desktop will not let keys be simulated for a paste, for this reason.
  void block_paste(std::string reason);
  // The target ignores Control+V: it never fetches the clipboard after it.
  void ignore_paste();
  // The target fetches the clipboard on Control+V but keeps its selection (a browser hands the
  // paste to a page whose text cannot be edited). Otherwise the paste replaces the selection,
  // and the next Control+C copies nothing.
  void keep_selection_on_paste();
  // The focused field publishes its text, so field_shows_paste() answers: after Control+V it
  // shows the pasted text unless the target ignores the key or `shows_paste` is false (the
  // clipboard was fetched by someone else while the field never handled the key).
  void publish_field_text(bool shows_paste);
  // The desktop asks for consent before the paste (paste_needs_consent() is true); while its
  // dialog is answered the focus goes where `targets` say, in turn as with set_focus_script.
  void ask_consent(std::vector<FocusedTarget> targets);

  // --- record ---
  std::optional<std::string> clipboard() const;
  std::vector<std::string> clipboard_writes() const;  // successful writes, in order
  std::vector<std::string> keys() const;              // keys pressed successfully
  // What the clipboard held at each Control+V, i.e. what the application pasted.
  std::vector<std::optional<std::string>> pasted() const;
  std::vector<std::string> log() const;
  int focus_calls() const;
  bool settings_opened() const;

  // --- Desktop ---
  bool is_trusted() override;
  bool request_trust() override;
  Status open_accessibility_settings() override;
  FocusedTarget focused_target() override;
  Status open_clipboard() override;
  Result<std::string> read_clipboard_text() override;
  Status write_clipboard_text(std::string_view text) override;
  Result<SavedClipboard> save_clipboard() override;
  Result<std::string> read_primary_selection() override;
  Status simulate_command_key(std::string_view key) override;
  Status activate_window(std::uint64_t window) override;
  // The pasting application has fetched the clipboard by now, unless it ignores the paste.
  bool wait_for_clipboard_fetch(std::chrono::steady_clock::time_point since,
                                std::chrono::milliseconds deadline) override;
  std::optional<std::string> paste_blocked() override;
  bool paste_needs_consent() override;
  std::optional<bool> field_shows_paste(std::string_view pasted) override;

  // When Control+V went out and when the clipboard was last written, for tests that check an
  // order in time.
  std::chrono::steady_clock::time_point paste_key_time() const;
  std::chrono::steady_clock::time_point last_write_time() const;

 private:
  mutable std::mutex mutex_;
  bool trusted_ = true;
  std::optional<std::string> clipboard_;
  std::optional<std::string> paste_blocked_;
  bool paste_ignored_ = false;
  bool selection_kept_on_paste_ = false;
  bool selection_replaced_ = false;
  std::optional<bool> field_shows_paste_;
  std::optional<std::string> field_text_;
  std::chrono::steady_clock::time_point paste_key_time_{};
  std::chrono::steady_clock::time_point last_write_time_{};
  std::optional<std::vector<FocusedTarget>> consent_focus_;
  std::vector<FocusedTarget> focus_script_;
  std::size_t focus_index_ = 0;
  int focus_calls_ = 0;
  std::optional<std::string> open_error_;
  std::map<int, std::string> read_errors_;
  std::map<int, std::string> write_errors_;
  std::map<int, std::string> late_writes_;
  std::optional<std::string> save_error_;
  int reads_ = 0;
  int writes_ = 0;
  std::map<std::string, std::string> key_errors_;
  std::optional<std::string> settings_error_;
  bool settings_opened_ = false;
  bool copy_acts_ = false;
  std::optional<std::string> copy_text_;
  std::optional<std::string> primary_;
  std::string primary_error_ = "no selection";
  std::optional<std::string> activate_error_;
  std::vector<std::string> clipboard_writes_;
  std::vector<std::string> keys_;
  std::vector<std::optional<std::string>> pasted_;
  std::vector<std::string> log_;
};

}  // namespace tessivo::testing
