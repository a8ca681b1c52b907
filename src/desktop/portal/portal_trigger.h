#pragma once

#include <functional>
#include <memory>
#include <string>

#include <gio/gio.h>

#include "common/result.h"
#include "desktop/portal/global_shortcuts.h"

namespace tessivo::portal {

// The shortcut id under which the desktop lists Tessivo's one shortcut.
inline constexpr char kPolishShortcutId[] = "polish-selection";

// The trigger of a Wayland session whose desktop offers the GlobalShortcuts portal: the page's
// shortcut is bound as the preferred trigger, the desktop may assign another (its dialog lets
// the user choose), and every activation fires the page's flow. Main thread only.
class PortalTrigger {
 public:
  using Fire = std::function<void(bool pressed)>;

  PortalTrigger(GDBusConnection* connection, Fire fire);

  // Answers whether the desktop has the portal (any version; the first has all we use).
  void probe(std::function<void(bool)> done);

  // Binds the accelerator ("Alt+KeyJ") and answers with the trigger the desktop assigned, in the
  // desktop's own words; empty when the user has not assigned one yet.
  void bind(const std::string& accelerator, std::function<void(Result<std::string>)> done);

  const std::string& assigned() const { return assigned_; }

 private:
  Fire fire_;
  GlobalShortcuts shortcuts_;
  std::string assigned_;
};

}  // namespace tessivo::portal
