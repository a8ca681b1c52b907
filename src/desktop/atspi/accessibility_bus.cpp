/*
 * Goes through the session bus to the org.a11y.Bus launcher, which holds the IsEnabled switch and
 * gives out the address of the separate accessibility bus. Reading and setting the switch take one
 * blocking call each. The shared connection asks for the address only when none is open, and is
 * then kept in a static behind a mutex. Error details are dropped, so callers see just false or
 * null.
 */
#include "desktop/atspi/accessibility_bus.h"

#include <mutex>

namespace tessivo::atspi {
namespace {

constexpr const char* kLauncherName = "org.a11y.Bus";
constexpr const char* kLauncherPath = "/org/a11y/bus";
constexpr int kCallTimeoutMs = 2000;

GObjectPtr<GDBusConnection> session_bus() {
  return GObjectPtr<GDBusConnection>(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
}

GCharPtr accessibility_bus_address() {
  // An address in the environment wins and spares the launcher call; an empty variable counts as
  // unset.
  if (const char* address = g_getenv("AT_SPI_BUS_ADDRESS"); address && *address) {
    return GCharPtr(g_strdup(address));
  }
  auto session = session_bus();
  if (!session) return nullptr;
  GVariantPtr reply(g_dbus_connection_call_sync(
      session.get(), kLauncherName, kLauncherPath, "org.a11y.Bus", "GetAddress", nullptr,
      G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, nullptr));
  if (!reply) return nullptr;
  gchar* address = nullptr;
  g_variant_get(reply.get(), "(s)", &address);
  return GCharPtr(address);
}

}  // namespace

bool accessibility_bus_enabled() {
  auto session = session_bus();
  if (!session) return false;
  GVariantPtr reply(g_dbus_connection_call_sync(
      session.get(), kLauncherName, kLauncherPath, "org.freedesktop.DBus.Properties", "Get",
      g_variant_new("(ss)", "org.a11y.Status", "IsEnabled"), G_VARIANT_TYPE("(v)"),
      G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, nullptr));
  if (!reply) return false;
  GVariant* boxed = nullptr;
  g_variant_get(reply.get(), "(v)", &boxed);
  // The "v" format hands over a reference, which this handle releases. A value of another type
  // than boolean reads as false.
  GVariantPtr value(boxed);
  return value && g_variant_is_of_type(value.get(), G_VARIANT_TYPE_BOOLEAN) &&
         g_variant_get_boolean(value.get());
}

bool enable_accessibility_bus() {
  auto session = session_bus();
  if (!session) return false;
  GVariantPtr reply(g_dbus_connection_call_sync(
      session.get(), kLauncherName, kLauncherPath, "org.freedesktop.DBus.Properties", "Set",
      g_variant_new("(ssv)", "org.a11y.Status", "IsEnabled", g_variant_new_boolean(TRUE)),
      nullptr, G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, nullptr));
  // Set returns no values, so the arrival of a reply is the success.
  return reply != nullptr;
}

GObjectPtr<GDBusConnection> accessibility_bus() {
  static std::mutex mutex;
  static GObjectPtr<GDBusConnection> connection;
  // Held while connecting too, so threads that arrive together share one connection instead of
  // opening two.
  std::lock_guard lock(mutex);
  if (connection && !g_dbus_connection_is_closed(connection.get())) {
    // Each caller gets a reference of its own, so a connection replaced here after it closed stays
    // valid for those still holding it.
    return GObjectPtr<GDBusConnection>(G_DBUS_CONNECTION(g_object_ref(connection.get())));
  }
  connection.reset();
  GCharPtr address = accessibility_bus_address();
  if (!address) return nullptr;
  // The message bus flag makes GDBus say Hello to the daemon, which a bus requires before it
  // routes other messages.
  connection.reset(g_dbus_connection_new_for_address_sync(
      address.get(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr));
  if (!connection) return nullptr;
  // The connection belongs to Tessivo, not to the bus: losing the bus must not end the process.
  g_dbus_connection_set_exit_on_close(connection.get(), FALSE);
  return GObjectPtr<GDBusConnection>(G_DBUS_CONNECTION(g_object_ref(connection.get())));
}

}  // namespace tessivo::atspi
