#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "framework/accelerator.h"
#include "framework/trigger.h"

namespace tessivo::framework {

// The trigger source of X11 displays: each accelerator is a passive key grab on
// the root window, taken once for every combination of the lock keys (none, CapsLock, NumLock,
// both) so that a lit lock key does not hide the shortcut. Presses and releases are matched by
// key code in a GDK event filter and reported to the page that registered them.
// Main thread only.
class X11KeyGrab final : public TriggerSource {
 public:
  explicit X11KeyGrab(Listener listener);
  ~X11KeyGrab() override;
  X11KeyGrab(const X11KeyGrab&) = delete;
  X11KeyGrab& operator=(const X11KeyGrab&) = delete;

  static std::unique_ptr<TriggerSource> make(Listener listener);

  Status register_all(const std::string& owner,
                      const std::vector<std::string>& accelerators) override;
  void unregister_all() override;
  void unregister_owner(std::string_view owner) override;
  Result<bool> is_registered(std::string_view accelerator) const override;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace tessivo::framework
