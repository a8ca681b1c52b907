/*
 * Plays the application's windows in memory: sets of labels say which windows exist and which are
 * visible, and one string names the focused one. A window operation takes the lock, passes through
 * attempt(), which logs it and decides whether it succeeds, and changes the recorded state only on
 * success.
 */
#include "support/fake_app.h"

#include <utility>

namespace tessivo::testing {

using Lock = std::lock_guard<std::mutex>;

namespace {
std::string key_of(std::string_view operation, std::string_view label) {
  return std::string(operation) + ":" + std::string(label);
}
}  // namespace

FakeApp::FakeApp() { manage(result_state_); }

void FakeApp::remove_window(std::string label) {
  Lock lock(mutex_);
  windows_.erase(label);
  visible_.erase(label);
}

// The failure stays in force for later calls too; a second one for the same operation and label
// replaces the reason.
void FakeApp::fail(std::string operation, std::string label, std::string reason) {
  Lock lock(mutex_);
  failures_[key_of(operation, label)] = std::move(reason);
}

std::vector<std::string> FakeApp::log() const {
  Lock lock(mutex_);
  return log_;
}
std::vector<EmittedEvent> FakeApp::events() const {
  Lock lock(mutex_);
  return events_;
}
bool FakeApp::visible(std::string_view label) const {
  Lock lock(mutex_);
  return visible_.count(label) > 0;
}
bool FakeApp::focused(std::string_view label) const {
  Lock lock(mutex_);
  return focused_ == label;
}

// Logs before deciding, so failed calls appear in the log as well. A scripted failure wins over a
// missing window. The mutex is not recursive, so this must not lock it again.
Status FakeApp::attempt(std::string_view operation, std::string_view label) {
  const std::string key = key_of(operation, label);
  log_.push_back(key);
  if (auto it = failures_.find(key); it != failures_.end()) return make_error(it->second);
  if (windows_.count(label) == 0) return make_error("no window labelled " + std::string(label));
  return {};
}

bool FakeApp::has_window(std::string_view label) {
  Lock lock(mutex_);
  return windows_.count(label) > 0;
}

Status FakeApp::center_window(std::string_view label) {
  Lock lock(mutex_);
  return attempt("center", label);
}

Status FakeApp::show_window(std::string_view label) {
  Lock lock(mutex_);
  auto status = attempt("show", label);
  if (status) visible_.emplace(label);
  return status;
}

Status FakeApp::hide_window(std::string_view label) {
  Lock lock(mutex_);
  auto status = attempt("hide", label);
  if (status) {
    // Erased through an iterator because std::set::erase takes no string_view key before C++23.
    if (auto it = visible_.find(label); it != visible_.end()) visible_.erase(it);
    if (focused_ == label) focused_.clear();
  }
  return status;
}

Status FakeApp::focus_window(std::string_view label) {
  Lock lock(mutex_);
  auto status = attempt("focus", label);
  if (status) focused_ = std::string(label);
  return status;
}

Status FakeApp::fire_registered_shortcut() {
  std::lock_guard lock(mutex_);
  log_.push_back("fire");
  return make_error("no shortcut registered");
}

// The log entry names the event but the failure key does not: a failure scripted for "emit" on
// "result" stops every event to that window, though the log shows "emit:result:polish-result". The
// window's existence is not checked, and a failed emission is logged but not added to events_.
Status FakeApp::emit_to(std::string_view label, std::string_view event,
                        const framework::Json& payload) {
  Lock lock(mutex_);
  const std::string key = "emit:" + std::string(label) + ":" + std::string(event);
  log_.push_back(key);
  if (auto it = failures_.find(key_of("emit", label)); it != failures_.end()) {
    return make_error(it->second);
  }
  events_.push_back({std::string(label), std::string(event), payload});
  return {};
}

}  // namespace tessivo::testing
