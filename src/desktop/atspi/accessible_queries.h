#pragma once

#include <gio/gio.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tessivo::atspi {

// One accessible object on the accessibility bus: the application's bus name and the object's
// path. Plain data, so it can be kept across threads without holding any library object.
struct AccessibleRef {
  std::string bus_name;
  std::string path;

  bool operator==(const AccessibleRef&) const = default;
};

// The state set of an accessible object as its two 32-bit words (AtspiStateType numbering).
struct AccessibleStates {
  std::uint32_t words[2] = {0, 0};
  bool has(int state) const;
};

// A budget shared by the calls of one question, so that an application that does not answer
// (Tessivo itself while its main thread is busy, a hung program) bounds the whole question.
class CallBudget {
 public:
  explicit CallBudget(std::chrono::milliseconds total);
  // Time-out for the next call in milliseconds, or 0 when the budget is spent.
  int next_timeout_ms() const;

 private:
  std::chrono::steady_clock::time_point deadline_;
};

// Synchronous questions over the accessibility bus, safe on any thread. Each answers nothing
// when the call fails or the budget is spent.
std::optional<AccessibleStates> accessible_states(GDBusConnection* bus, const AccessibleRef& object,
                                                  const CallBudget& budget);
std::optional<std::uint32_t> accessible_role(GDBusConnection* bus, const AccessibleRef& object,
                                             const CallBudget& budget);
std::optional<std::vector<AccessibleRef>> accessible_children(GDBusConnection* bus,
                                                              const AccessibleRef& object,
                                                              const CallBudget& budget);
// The process that owns a bus name, as the bus daemon reports it.
std::optional<std::int32_t> bus_name_process(GDBusConnection* bus, const std::string& bus_name,
                                             const CallBudget& budget);

}  // namespace tessivo::atspi
