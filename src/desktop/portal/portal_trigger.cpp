/*
 * Binds one shortcut with the desktop and reports which trigger it was given. bind() turns the
 * accelerator into the portal's syntax, binds it under a fixed id, then lists the shortcuts and
 * keeps the trigger found in assigned_. Activations arrive separately, through the callback set in
 * the constructor, which passes on those with that id.
 */
#include "desktop/portal/portal_trigger.h"

#include <utility>

#include "desktop/portal/trigger_syntax.h"

namespace tessivo::portal {
namespace {

constexpr char kDescription[] = "优化选中文字";

std::string trigger_of(const std::vector<AssignedShortcut>& shortcuts) {
  for (const auto& shortcut : shortcuts) {
    if (shortcut.id == kPolishShortcutId) return shortcut.trigger_description;
  }
  return {};
}

}  // namespace

PortalTrigger::PortalTrigger(GDBusConnection* connection, Fire fire)
    : fire_(std::move(fire)),
      shortcuts_(connection, [this](const std::string& id, bool pressed) {
        if (id == kPolishShortcutId) fire_(pressed);
      }) {}

void PortalTrigger::probe(std::function<void(bool)> done) {
  shortcuts_.read_version([done = std::move(done)](std::uint32_t version) { done(version >= 1); });
}

void PortalTrigger::bind(const std::string& accelerator,
                         std::function<void(Result<std::string>)> done) {
  auto trigger = portal_trigger_from_accelerator(accelerator);
  // An accelerator that cannot be converted is answered before bind() returns, and nothing is sent
  // to the portal.
  if (!trigger) return done(std::move(trigger).take_error());
  shortcuts_.bind(
      {{kPolishShortcutId, kDescription, trigger.value()}},
      [this, done = std::move(done)](Result<std::vector<AssignedShortcut>> bound) {
        if (!bound) return done(std::move(bound).take_error());
        // The bind answer already names a trigger, but the desktop's dialog may still have
        // changed it; the list is what the desktop will act on.
        shortcuts_.list([this, done, fallback = trigger_of(bound.value())](
                            Result<std::vector<AssignedShortcut>> listed) {
          // A failed listing is not reported as an error, as the trigger from the bind answer
          // stands in. A successful listing without our id gives an empty string, not the
          // fallback.
          assigned_ = listed ? trigger_of(listed.value()) : fallback;
          done(assigned_);
        });
      });
}

}  // namespace tessivo::portal
