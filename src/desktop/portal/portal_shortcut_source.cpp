/*
 * Passes a portal activation on to the listener once for each accelerator of each registered
 * owner, press and release alike, through a callback that does not keep the source alive.
 */
#include "desktop/portal/portal_shortcut_source.h"

#include <utility>

namespace tessivo::portal {

PortalShortcutSource::PortalShortcutSource(Listener listener)
    : listener_(std::move(listener)), self_(std::make_shared<PortalShortcutSource*>(this)) {}

std::function<void(bool)> PortalShortcutSource::activations() {
  // `self_` holds just the pointer to the source; once it is destroyed with the source, lock()
  // gives null.
  return [weak = std::weak_ptr<PortalShortcutSource*>(self_)](bool pressed) {
    if (auto self = weak.lock()) (*self)->report(pressed);
  };
}

void PortalShortcutSource::report(bool pressed) {
  // A copy: the listener runs the page's handler, which may register again.
  const auto registrations = registered();
  for (const auto& [owner, accelerators] : registrations) {
    for (const auto& accelerator : accelerators) listener_(owner, accelerator, pressed);
  }
}

}  // namespace tessivo::portal
