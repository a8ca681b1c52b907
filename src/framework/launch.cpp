#include "framework/launch.h"

#include <gio/gio.h>

#include "common/handles.h"

namespace tessivo::framework {

LaunchRequest read_launch_request(const CommandLineReader& reader, const AppIdentity& identity,
                                  int argc, char** argv) {
  if (!reader) return {};
  std::vector<std::string> args;
  for (int index = 1; index < argc; ++index) {
    if (argv[index]) args.emplace_back(argv[index]);
  }
  return reader(identity, args);
}

bool instance_is_running(const std::string& identifier) {
  GError* raw = nullptr;
  GObjectPtr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw));
  GErrorPtr error = adopt(raw);
  if (!bus) return false;
  GVariant* reply = g_dbus_connection_call_sync(
      bus.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
      "NameHasOwner", g_variant_new("(s)", identifier.c_str()), G_VARIANT_TYPE("(b)"),
      G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &raw);
  error = adopt(raw);
  if (!reply) return false;
  gboolean owned = FALSE;
  g_variant_get(reply, "(b)", &owned);
  g_variant_unref(reply);
  return owned;
}

}  // namespace tessivo::framework
