/*
 * Puts single blocking D-Bus questions to accessible objects and to the bus daemon, and unpacks
 * the replies into plain values. Each question passes through call(), which takes its time-out
 * from the caller's CallBudget, so questions that share a budget share one deadline. A null bus, a
 * spent budget, a D-Bus error and a reply of an unexpected type all come out as an empty optional.
 */
#include "desktop/atspi/accessible_queries.h"

#include <algorithm>

#include "common/handles.h"

namespace tessivo::atspi {
namespace {

constexpr const char* kAccessibleInterface = "org.a11y.atspi.Accessible";

GVariantPtr call(GDBusConnection* bus, const char* destination, const char* path,
                 const char* interface, const char* method, GVariant* args,
                 const GVariantType* reply_type, const CallBudget& budget) {
  const int timeout = budget.next_timeout_ms();
  if (!bus || timeout <= 0) {
    // The D-Bus call would take over floating arguments; on this early return nothing does, so
    // they are sunk and released here.
    if (args) g_variant_unref(g_variant_ref_sink(args));
    return nullptr;
  }
  // Without auto-start, a question to a name that has no owner fails instead of having the bus
  // launch a program for it.
  return GVariantPtr(g_dbus_connection_call_sync(bus, destination, path, interface, method, args,
                                                 reply_type, G_DBUS_CALL_FLAGS_NO_AUTO_START,
                                                 timeout, nullptr, nullptr));
}

}  // namespace

// States 0 to 31 lie in the first word and 32 to 63 in the second: state 40 is bit 8 of words[1].
// The range check keeps both the index and the shift valid.
bool AccessibleStates::has(int state) const {
  if (state < 0 || state >= 64) return false;
  return (words[state / 32] >> (state % 32)) & 1u;
}

// The budget runs from construction, so time spent between calls counts as well. The steady clock
// keeps changes of the system time from stretching or cutting it.
CallBudget::CallBudget(std::chrono::milliseconds total)
    : deadline_(std::chrono::steady_clock::now() + total) {}

int CallBudget::next_timeout_ms() const {
  // One call never takes more than a part of the budget, so that a single program that does
  // not answer leaves time to ask the others.
  constexpr std::chrono::milliseconds kLongestCall{500};
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline_ - std::chrono::steady_clock::now());
  // With 1200 ms left a call gets 500, with 300 left it gets 300. Past the deadline the difference
  // is negative and becomes 0, which call() takes as spent; GDBus would read -1 as its default
  // time-out.
  return static_cast<int>(std::clamp(left, std::chrono::milliseconds{0}, kLongestCall).count());
}

std::optional<AccessibleStates> accessible_states(GDBusConnection* bus, const AccessibleRef& object,
                                                  const CallBudget& budget) {
  auto reply = call(bus, object.bus_name.c_str(), object.path.c_str(), kAccessibleInterface,
                    "GetState", nullptr, G_VARIANT_TYPE("(au)"), budget);
  if (!reply) return std::nullopt;
  GVariantPtr words(g_variant_get_child_value(reply.get(), 0));
  gsize count = 0;
  const auto* data =
      static_cast<const guint32*>(g_variant_get_fixed_array(words.get(), &count, sizeof(guint32)));
  AccessibleStates states;
  // Copies at most two words whatever the reply holds; a shorter array leaves the remaining states
  // unset.
  for (gsize i = 0; i < count && i < 2; ++i) states.words[i] = data[i];
  return states;
}

std::optional<std::uint32_t> accessible_role(GDBusConnection* bus, const AccessibleRef& object,
                                             const CallBudget& budget) {
  auto reply = call(bus, object.bus_name.c_str(), object.path.c_str(), kAccessibleInterface,
                    "GetRole", nullptr, G_VARIANT_TYPE("(u)"), budget);
  if (!reply) return std::nullopt;
  guint32 role = 0;
  g_variant_get(reply.get(), "(u)", &role);
  return role;
}

std::optional<std::vector<AccessibleRef>> accessible_children(GDBusConnection* bus,
                                                              const AccessibleRef& object,
                                                              const CallBudget& budget) {
  auto reply = call(bus, object.bus_name.c_str(), object.path.c_str(), kAccessibleInterface,
                    "GetChildren", nullptr, G_VARIANT_TYPE("(a(so))"), budget);
  if (!reply) return std::nullopt;
  std::vector<AccessibleRef> children;
  GVariantIter* iter = nullptr;
  g_variant_get(reply.get(), "(a(so))", &iter);
  const gchar* name = nullptr;
  const gchar* path = nullptr;
  // The "&" formats lend strings that belong to the reply, so each AccessibleRef makes its own
  // copies, which outlive it.
  while (g_variant_iter_loop(iter, "(&s&o)", &name, &path)) {
    children.push_back(AccessibleRef{name, path});
  }
  g_variant_iter_free(iter);
  return children;
}

std::optional<std::int32_t> bus_name_process(GDBusConnection* bus, const std::string& bus_name,
                                             const CallBudget& budget) {
  // The question atspi_accessible_get_process_id asks: the bus daemon knows the peer's process.
  auto reply = call(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                    "GetConnectionUnixProcessID", g_variant_new("(s)", bus_name.c_str()),
                    G_VARIANT_TYPE("(u)"), budget);
  if (!reply) return std::nullopt;
  guint32 pid = 0;
  g_variant_get(reply.get(), "(u)", &pid);
  // Zero names no process, so it counts as no answer.
  if (pid == 0) return std::nullopt;
  return static_cast<std::int32_t>(pid);
}

}  // namespace tessivo::atspi
