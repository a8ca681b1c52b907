#pragma once

#include <memory>

#include "common/result.h"
#include "desktop/desktop.h"

namespace tessivo {

// The desktop integration as managed state. The record is registered during assembly, but the
// desktop itself can only be made once GTK runs, so the start-up hook fills it, before any
// command is served; afterwards it is only read.
class DesktopState {
 public:
  void set(std::shared_ptr<Desktop> desktop) { desktop_ = std::move(desktop); }

  // The desktop, or a fixed text when the start-up hook has not made it (which cannot happen
  // once commands are served).
  Result<Desktop*> get() const {
    if (!desktop_) return make_error("桌面集成尚未就绪。");
    return desktop_.get();
  }

 private:
  std::shared_ptr<Desktop> desktop_;
};

}  // namespace tessivo
