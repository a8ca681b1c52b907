/*
 * Simulates a desktop in memory: clipboard, primary selection, focus, key presses and a text field
 * that may take a paste. Tests script answers and failures through the setters, the code under
 * test calls the desktop operations, and the tests then read back the log and the recorded state.
 * The parts are linked through the simulated keys: "c" fills the clipboard from the scripted
 * selection, and "v" records what the clipboard held and can use up the selection. One
 * non-recursive mutex guards it all, so a method holding it must not call another that locks.
 */
#include "support/fake_desktop.h"

#include <utility>

namespace tessivo::testing {

using Lock = std::lock_guard<std::mutex>;

void FakeDesktop::set_trusted(bool trusted) {
  Lock lock(mutex_);
  trusted_ = trusted;
}
void FakeDesktop::set_clipboard(std::optional<std::string> text) {
  Lock lock(mutex_);
  clipboard_ = std::move(text);
}
// Starts the new script from its first target, however far the previous one had got.
void FakeDesktop::set_focus_script(std::vector<FocusedTarget> targets) {
  Lock lock(mutex_);
  focus_script_ = std::move(targets);
  focus_index_ = 0;
}
void FakeDesktop::fail_open(std::string reason) {
  Lock lock(mutex_);
  open_error_ = std::move(reason);
}
// `nth` is compared with the read count after the current call has raised it. Reads that fail
// count as well.
void FakeDesktop::fail_read(int nth, std::string reason) {
  Lock lock(mutex_);
  read_errors_[nth] = std::move(reason);
}
void FakeDesktop::fail_write(int nth, std::string reason) {
  Lock lock(mutex_);
  write_errors_[nth] = std::move(reason);
}
// Unlike fail_write, the text does reach the clipboard and clipboard_writes_ before the error is
// returned, so a caller sees a failure although the contents have changed.
void FakeDesktop::fail_write_late(int nth, std::string reason) {
  Lock lock(mutex_);
  late_writes_[nth] = std::move(reason);
}
void FakeDesktop::fail_save(std::string reason) {
  Lock lock(mutex_);
  save_error_ = std::move(reason);
}
void FakeDesktop::fail_key(std::string key, std::string error) {
  Lock lock(mutex_);
  key_errors_[std::move(key)] = std::move(error);
}
void FakeDesktop::fail_open_settings(std::string error) {
  Lock lock(mutex_);
  settings_error_ = std::move(error);
}
// With nullopt the copy key still acts, but leaves the clipboard without text, so the next read
// fails.
void FakeDesktop::on_copy(std::optional<std::string> text) {
  Lock lock(mutex_);
  copy_acts_ = true;
  copy_text_ = std::move(text);
}
// The "c" key is still logged and recorded as pressed; it just leaves the clipboard as it was.
void FakeDesktop::ignore_copy() {
  Lock lock(mutex_);
  copy_acts_ = false;
  copy_text_.reset();
}
void FakeDesktop::set_primary(std::string text) {
  Lock lock(mutex_);
  primary_ = std::move(text);
}
// The stored text has to go, since read_primary_selection reports the error only when there is no
// text. A later set_primary makes reads succeed again.
void FakeDesktop::fail_primary(std::string reason) {
  Lock lock(mutex_);
  primary_.reset();
  primary_error_ = std::move(reason);
}

std::optional<std::string> FakeDesktop::clipboard() const {
  Lock lock(mutex_);
  return clipboard_;
}
std::vector<std::string> FakeDesktop::clipboard_writes() const {
  Lock lock(mutex_);
  return clipboard_writes_;
}
std::vector<std::string> FakeDesktop::keys() const {
  Lock lock(mutex_);
  return keys_;
}
std::vector<std::optional<std::string>> FakeDesktop::pasted() const {
  Lock lock(mutex_);
  return pasted_;
}
std::vector<std::string> FakeDesktop::log() const {
  Lock lock(mutex_);
  return log_;
}
int FakeDesktop::focus_calls() const {
  Lock lock(mutex_);
  return focus_calls_;
}
bool FakeDesktop::settings_opened() const {
  Lock lock(mutex_);
  return settings_opened_;
}

bool FakeDesktop::is_trusted() {
  Lock lock(mutex_);
  log_.push_back("trusted");
  return trusted_;
}

// Asking does not change the answer: trust stays as set_trusted left it.
bool FakeDesktop::request_trust() {
  Lock lock(mutex_);
  log_.push_back("request_trust");
  return trusted_;
}

Status FakeDesktop::open_accessibility_settings() {
  Lock lock(mutex_);
  log_.push_back("open_settings");
  if (settings_error_) return make_error(*settings_error_);
  settings_opened_ = true;
  return {};
}

FocusedTarget FakeDesktop::focused_target() {
  Lock lock(mutex_);
  log_.push_back("focus");
  ++focus_calls_;
  if (focus_script_.empty()) return {};
  const FocusedTarget target = focus_script_[focus_index_];
  // The index stops at the last target, which then repeats: a script of A, B answers A, B, B and
  // so on. An empty script gives a default target, and focus_calls_ counts those calls too.
  if (focus_index_ + 1 < focus_script_.size()) ++focus_index_;
  return target;
}

Status FakeDesktop::open_clipboard() {
  Lock lock(mutex_);
  log_.push_back("open");
  if (open_error_) return make_error(*open_error_);
  return {};
}

Result<std::string> FakeDesktop::read_clipboard_text() {
  Lock lock(mutex_);
  log_.push_back("read");
  ++reads_;
  if (auto it = read_errors_.find(reads_); it != read_errors_.end()) return make_error(it->second);
  if (!clipboard_) return make_error("no plain text on the clipboard");
  return *clipboard_;
}

// The lock is confined to the inner block because the base implementation runs on this same
// object, and any locking method it called would deadlock if the mutex were still held. "save" is
// logged only for a scripted failure.
Result<SavedClipboard> FakeDesktop::save_clipboard() {
  {
    Lock lock(mutex_);
    if (save_error_) {
      log_.push_back("save");
      return make_error(*save_error_);
    }
  }
  return Desktop::save_clipboard();
}

Status FakeDesktop::write_clipboard_text(std::string_view text) {
  Lock lock(mutex_);
  log_.push_back("write");
  ++writes_;
  // An early failure returns before the clipboard, the list of writes or the write time is
  // touched, yet it has used up its number in the count.
  if (auto it = write_errors_.find(writes_); it != write_errors_.end()) {
    return make_error(it->second);
  }
  clipboard_ = std::string(text);
  clipboard_writes_.emplace_back(text);
  last_write_time_ = std::chrono::steady_clock::now();
  if (auto it = late_writes_.find(writes_); it != late_writes_.end()) return make_error(it->second);
  return {};
}

Result<std::string> FakeDesktop::read_primary_selection() {
  Lock lock(mutex_);
  log_.push_back("primary");
  if (!primary_) return make_error(primary_error_);
  return *primary_;
}

Status FakeDesktop::simulate_command_key(std::string_view key) {
  Lock lock(mutex_);
  log_.push_back("key:" + std::string(key));
  // A key scripted to fail appears in the log but not in keys_, and has no effect on clipboard,
  // selection or field.
  if (auto it = key_errors_.find(std::string(key)); it != key_errors_.end()) {
    return make_error(it->second);
  }
  keys_.emplace_back(key);
  if (key == "c") {
    // A paste that replaced the selection leaves nothing to copy, so the next "c" does not touch
    // the clipboard. That press also clears the flag: after "v", "c", "c" only the second copy
    // puts copy_text_ on the clipboard.
    if (copy_acts_ && !selection_replaced_) clipboard_ = copy_text_;
    selection_replaced_ = false;
  }
  if (key == "v") {
    // Recorded even when the paste is ignored, so pasted() tells what the clipboard held at the
    // key press, not what the application accepted.
    pasted_.push_back(clipboard_);
    selection_replaced_ = !paste_ignored_ && !selection_kept_on_paste_;
    paste_key_time_ = std::chrono::steady_clock::now();
    // Both tests are needed: the optional says whether the field publishes its text at all, its
    // value whether a paste shows up there.
    if (field_shows_paste_ && *field_shows_paste_ && !paste_ignored_) field_text_ = clipboard_;
  }
  return {};
}

void FakeDesktop::fail_activate(std::string reason) {
  Lock lock(mutex_);
  activate_error_ = std::move(reason);
}

Status FakeDesktop::activate_window(std::uint64_t window) {
  Lock lock(mutex_);
  log_.push_back("activate:" + std::to_string(window));
  if (activate_error_) return make_error(*activate_error_);
  return {};
}

// Answers at once and uses neither the start time nor the timeout, so a test of an ignored paste
// does not have to wait.
bool FakeDesktop::wait_for_clipboard_fetch(std::chrono::steady_clock::time_point,
                                           std::chrono::milliseconds) {
  Lock lock(mutex_);
  log_.push_back("await-fetch");
  return !paste_ignored_;
}

void FakeDesktop::ignore_paste() {
  Lock lock(mutex_);
  paste_ignored_ = true;
}

void FakeDesktop::keep_selection_on_paste() {
  Lock lock(mutex_);
  selection_kept_on_paste_ = true;
}

// Arms a single consent dialog; `targets` becomes the focus script once paste_blocked() is called.
void FakeDesktop::ask_consent(std::vector<FocusedTarget> targets) {
  Lock lock(mutex_);
  consent_focus_ = std::move(targets);
}

bool FakeDesktop::paste_needs_consent() {
  Lock lock(mutex_);
  return consent_focus_.has_value();
}

void FakeDesktop::block_paste(std::string reason) {
  Lock lock(mutex_);
  paste_blocked_ = std::move(reason);
}

// Consent is used up here: the first call logs "consent" and swaps the focus script, after which
// paste_needs_consent() is false. The block reason is separate and is returned on each call while
// set.
std::optional<std::string> FakeDesktop::paste_blocked() {
  Lock lock(mutex_);
  if (consent_focus_) {
    log_.push_back("consent");
    // The dialog takes the focus; what follows is the script for its answer and after.
    focus_script_ = std::move(*consent_focus_);
    focus_index_ = 0;
    consent_focus_.reset();
  }
  return paste_blocked_;
}

void FakeDesktop::publish_field_text(bool shows_paste) {
  Lock lock(mutex_);
  field_shows_paste_ = shows_paste;
}

// Three answers: nullopt when the field publishes no text, true when its text equals `pasted`,
// false otherwise. After publish_field_text(false) a paste never updates the text, which gives the
// case of a readable field that did not take it.
std::optional<bool> FakeDesktop::field_shows_paste(std::string_view pasted) {
  Lock lock(mutex_);
  log_.push_back("read-back");
  if (!field_shows_paste_) return std::nullopt;
  return field_text_ == pasted;
}

// Set by each "v" that does not fail, ignored pastes included; with last_write_time() it lets a
// test check the order and spacing of paste and clipboard writes.
std::chrono::steady_clock::time_point FakeDesktop::paste_key_time() const {
  Lock lock(mutex_);
  return paste_key_time_;
}

std::chrono::steady_clock::time_point FakeDesktop::last_write_time() const {
  Lock lock(mutex_);
  return last_write_time_;
}

}  // namespace tessivo::testing
