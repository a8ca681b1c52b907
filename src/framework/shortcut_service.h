#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "framework/accelerator.h"

namespace tessivo::framework {

// System-wide shortcuts for pages on an X11 display: each accelerator is a passive key grab on
// the root window, taken once for every combination of the lock keys (none, CapsLock, NumLock,
// both) so that a lit lock key does not hide the shortcut. Presses and releases are matched by
// key code in a GDK event filter and reported to the page that registered them.
// Main thread only.
class ShortcutService {
 public:
  // owner: the label of the registering window; accelerator: the text it registered.
  using Listener =
      std::function<void(const std::string& owner, const std::string& accelerator, bool pressed)>;

  explicit ShortcutService(Listener listener);
  ~ShortcutService();
  ShortcutService(const ShortcutService&) = delete;
  ShortcutService& operator=(const ShortcutService&) = delete;

  // Grabs every accelerator of the list for `owner`, or none of them: on the first failure the
  // grabs of this call are released again and the error names the accelerator.
  Status register_all(const std::string& owner, const std::vector<std::string>& accelerators);

  // Releases every grab (of every owner).
  void unregister_all();

  // Releases the grabs of one owner, for a window that is gone.
  void unregister_owner(std::string_view owner);

  Result<bool> is_registered(std::string_view accelerator) const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace tessivo::framework
