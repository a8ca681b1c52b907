#pragma once

#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <utility>

#include "desktop/session_desktop.h"
#include "desktop/session_environment.h"
#include "desktop/session_plan.h"

namespace tessivo {

// The session of this run: the environment as read once at assembly, and the plan made from it
// and the probe once the display is open. Everything that decides by the session reads it here.
class SessionState {
 public:
  explicit SessionState(SessionEnvironment environment) : environment_(std::move(environment)) {}

  // The session's type, from the environment alone: known before the display opens, and the
  // same as the plan's.
  SessionType type() const { return session_type_of(environment_); }

  // The planned session, probed on the first call. Main thread, display open.
  PlannedSession& planned() {
    std::lock_guard lock(mutex_);
    if (!planned_) planned_ = plan_current_session(environment_);
    return *planned_;
  }

  // A copy of the plan for any thread; nothing until the session has been planned.
  std::optional<SessionPlan> plan() const {
    std::lock_guard lock(mutex_);
    if (!planned_) return std::nullopt;
    return planned_->plan;
  }

  // Null until the session has been planned.
  nlohmann::json to_json() const {
    auto current = plan();
    return current ? tessivo::to_json(*current) : nlohmann::json(nullptr);
  }

 private:
  const SessionEnvironment environment_;
  mutable std::mutex mutex_;
  std::optional<PlannedSession> planned_;
};

}  // namespace tessivo
