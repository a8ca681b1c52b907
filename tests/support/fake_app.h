#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "framework/app.h"
#include "pipeline/popup_result.h"

namespace tessivo::testing {

struct EmittedEvent {
  std::string label;
  std::string event;
  framework::Json payload;
};

// An application with windows that are present or absent, window operations that fail on
// demand, and a record of everything done to it. It manages an empty ResultState from the
// start, as the real application does. Window operations log "center:result", "show:result",
// "hide:progress", "focus:result" and emissions "emit:result:polish-result", in call order.
class FakeApp : public framework::AppHandle {
 public:
  // Windows "main", "result" and "progress" exist and are hidden.
  FakeApp();

  // --- script ---
  void remove_window(std::string label);
  // Makes `operation` ("center", "show", "hide", "focus" or "emit") on `label` fail.
  void fail(std::string operation, std::string label, std::string reason);

  // --- record ---
  std::vector<std::string> log() const;
  std::vector<EmittedEvent> events() const;
  bool visible(std::string_view label) const;
  bool focused(std::string_view label) const;
  ResultState& result_state() { return *result_state_; }

  // --- AppHandle ---
  bool has_window(std::string_view label) override;
  Status center_window(std::string_view label) override;
  Status show_window(std::string_view label) override;
  Status hide_window(std::string_view label) override;
  Status focus_window(std::string_view label) override;
  Status emit_to(std::string_view label, std::string_view event,
                 const framework::Json& payload) override;
  // Logs "fire"; no page registers anything here.
  Status fire_registered_shortcut() override;

 private:
  // Logs the call and answers the scripted failure, if any. Caller holds the lock.
  Status attempt(std::string_view operation, std::string_view label);

  mutable std::mutex mutex_;
  std::shared_ptr<ResultState> result_state_ = std::make_shared<ResultState>();
  std::set<std::string, std::less<>> windows_{"main", "result", "progress"};
  std::set<std::string, std::less<>> visible_;
  std::string focused_;
  std::map<std::string, std::string> failures_;  // "show:result" -> reason
  std::vector<std::string> log_;
  std::vector<EmittedEvent> events_;
};

}  // namespace tessivo::testing
