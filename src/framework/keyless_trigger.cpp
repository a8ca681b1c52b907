/*
 * Keeps accelerator registrations per owner in a map and binds no key. Registering checks the
 * whole list before it stores anything, and lookups search the lists of all owners.
 */
#include "framework/keyless_trigger.h"

#include <algorithm>

#include "framework/accelerator.h"

namespace tessivo::framework {

// The listener is dropped, since nothing here reports a press.
std::unique_ptr<TriggerSource> KeylessTrigger::make(Listener) {
  return std::make_unique<KeylessTrigger>();
}

Status KeylessTrigger::register_all(const std::string& owner,
                                    const std::vector<std::string>& accelerators) {
  // The same check as a grab's, so that a page learns of a bad accelerator in every session.
  for (const auto& accelerator : accelerators) {
    auto parsed = parse_global_shortcut(accelerator);
    // Returning here leaves the map untouched, so a list with one bad entry registers none of its
    // accelerators.
    if (!parsed) return std::move(parsed).take_error();
  }
  auto& mine = registered_[owner];
  // A second call for the same owner adds to its list, and duplicates are kept.
  mine.insert(mine.end(), accelerators.begin(), accelerators.end());
  return {};
}

void KeylessTrigger::unregister_all() { registered_.clear(); }

void KeylessTrigger::unregister_owner(std::string_view owner) {
  if (auto found = registered_.find(owner); found != registered_.end()) registered_.erase(found);
}

Result<bool> KeylessTrigger::is_registered(std::string_view accelerator) const {
  return std::any_of(registered_.begin(), registered_.end(), [&](const auto& entry) {
    // Compares the text exactly as registered: another spelling of the same key combination is not
    // found.
    return std::find(entry.second.begin(), entry.second.end(), accelerator) != entry.second.end();
  });
}

}  // namespace tessivo::framework
