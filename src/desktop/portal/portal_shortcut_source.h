#pragma once

#include <functional>
#include <memory>

#include "framework/keyless_trigger.h"

namespace tessivo::portal {

// The trigger source of a Wayland session: no key is bound by Tessivo itself, and the presses
// come from the desktop portal's GlobalShortcuts (the page asks the desktop to bind its shortcut
// with the bind_portal_shortcut command, since the desktop may answer only after its dialog).
// Each activation reaches the framework as a press or release of every registered accelerator,
// so the page gets its ordinary shortcut event and the framework's trigger hook runs. Where the
// portal offers no GlobalShortcuts no activation comes, and the source stays keyless. Main
// thread only.
class PortalShortcutSource final : public framework::KeylessTrigger {
 public:
  explicit PortalShortcutSource(Listener listener);

  // What the portal calls with each activation (true) and deactivation (false). It may outlive
  // the source: activations after the source is gone are dropped.
  std::function<void(bool pressed)> activations();

 private:
  void report(bool pressed);

  Listener listener_;
  std::shared_ptr<PortalShortcutSource*> self_;
};

}  // namespace tessivo::portal
