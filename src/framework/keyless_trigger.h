#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "framework/trigger.h"

namespace tessivo::framework {

// The trigger source of sessions where no program may bind a key for itself (Wayland): the
// page's registration is kept, so that the command line, the tray and the desktop's own key
// bindings can fire it, but no key is bound. An X key grab there would fire only while an
// XWayland window has the focus, which is worse than none. A source whose presses come from
// elsewhere (a desktop portal's shortcut) builds on it and reports them for the registrations
// kept here. Main thread only.
class KeylessTrigger : public TriggerSource {
 public:
  static std::unique_ptr<TriggerSource> make(Listener listener);

  Status register_all(const std::string& owner,
                      const std::vector<std::string>& accelerators) override;
  void unregister_all() override;
  void unregister_owner(std::string_view owner) override;
  Result<bool> is_registered(std::string_view accelerator) const override;

 protected:
  // Every registration now: the owner and the accelerators it registered.
  const std::map<std::string, std::vector<std::string>, std::less<>>& registered() const {
    return registered_;
  }

 private:
  std::map<std::string, std::vector<std::string>, std::less<>> registered_;
};

}  // namespace tessivo::framework
