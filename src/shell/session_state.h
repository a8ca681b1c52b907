#pragma once

#include <mutex>
#include <nlohmann/json.hpp>
#include <string>

#include "desktop/session_probe.h"

namespace tessivo {

// The session probe of this run, kept for the settings page; set once by the start-up hook.
class SessionState {
 public:
  void set(SessionProbe probe) {
    std::lock_guard lock(mutex_);
    probe_ = std::move(probe);
    known_ = true;
  }
  // The backend chosen ("x11", "x11+portal", "wlroots"); empty until the session is probed.
  std::string backend() const {
    std::lock_guard lock(mutex_);
    return known_ ? probe_.choice.backend : std::string();
  }
  // Null until the start-up hook has probed the session.
  nlohmann::json to_json() const {
    std::lock_guard lock(mutex_);
    return known_ ? tessivo::to_json(probe_) : nlohmann::json(nullptr);
  }

 private:
  mutable std::mutex mutex_;
  SessionProbe probe_;
  bool known_ = false;
};

}  // namespace tessivo
