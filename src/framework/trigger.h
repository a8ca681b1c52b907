#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace tessivo::framework {

// Where global triggers come from. A page registers its shortcut (the accelerator text the user
// chose) with the framework; the trigger source the application was built with makes it fire,
// and every press and release reaches the registering page as its "framework:shortcut" event
// ({shortcut, state: "Pressed" | "Released"}), so the page runs its own flow.
//
// A source that binds keys itself (an X key grab, a desktop portal, a compositor binding)
// implements this interface, in one file, and the product picks it when it assembles the
// application (Builder::trigger_source). A source without keys of its own (a command-line
// action, a tray menu entry) implements nothing: it calls Application::fire_registered_shortcut
// (or AppHandle::fire_registered_shortcut), which reports a press and a release of the
// registered shortcut exactly as a key would. Main thread only.
class TriggerSource {
 public:
  // owner: the label of the registering window; accelerator: the text it registered.
  using Listener =
      std::function<void(const std::string& owner, const std::string& accelerator, bool pressed)>;

  virtual ~TriggerSource() = default;

  // Binds every accelerator of the list for `owner`, or none of them: on the first failure
  // what this call bound is released again and the error names the accelerator.
  virtual Status register_all(const std::string& owner,
                              const std::vector<std::string>& accelerators) = 0;
  // Releases every binding (of every owner).
  virtual void unregister_all() = 0;
  // Releases the bindings of one owner, for a window that is gone.
  virtual void unregister_owner(std::string_view owner) = 0;
  virtual Result<bool> is_registered(std::string_view accelerator) const = 0;
};

// Makes the source once the display is open; `listener` receives its presses and releases.
using TriggerSourceFactory =
    std::function<std::unique_ptr<TriggerSource>(TriggerSource::Listener listener)>;

}  // namespace tessivo::framework
