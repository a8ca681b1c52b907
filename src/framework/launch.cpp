#include "framework/launch.h"

#include <gio/gio.h>

#include <cstdio>
#include <cstdlib>

#include "common/handles.h"

namespace tessivo::framework {
namespace {

constexpr char kApplicationInterface[] = "org.freedesktop.Application";

// GApplication's object path for an application id: "/" and the id with dots as slashes.
std::string object_path_of(const std::string& identifier) {
  std::string path = "/" + identifier;
  for (char& c : path) {
    if (c == '.') c = '/';
    if (c == '-') c = '_';
  }
  return path;
}

// What a remote GApplication start sends along: the working directory, and the token that lets
// the running instance raise its window where the desktop asks for one.
GVariant* platform_data() {
  GVariantBuilder data;
  g_variant_builder_init(&data, G_VARIANT_TYPE_VARDICT);
  GCharPtr cwd(g_get_current_dir());
  g_variant_builder_add(&data, "{sv}", "cwd", g_variant_new_bytestring(cwd.get()));
  for (const auto& [variable, key] : {std::pair{"DESKTOP_STARTUP_ID", "desktop-startup-id"},
                                      std::pair{"XDG_ACTIVATION_TOKEN", "activation-token"}}) {
    const char* value = std::getenv(variable);
    if (value && *value && g_utf8_validate(value, -1, nullptr)) {
      g_variant_builder_add(&data, "{sv}", key, g_variant_new_string(value));
    }
  }
  return g_variant_builder_end(&data);
}

// `argument` is the action's string parameter; the shortcut actions take one (empty for none),
// quit takes none.
GVariant* action_call(const std::string& action, const std::string* argument) {
  GVariantBuilder parameter;
  g_variant_builder_init(&parameter, G_VARIANT_TYPE("av"));
  if (argument) {
    g_variant_builder_add(&parameter, "v", g_variant_new_string(argument->c_str()));
  }
  return g_variant_new("(s@av@a{sv})", action.c_str(), g_variant_builder_end(&parameter),
                       platform_data());
}

}  // namespace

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

std::optional<int> hand_to_running_instance(const std::string& identifier,
                                            const LaunchRequest& request) {
  const char* interface = kApplicationInterface;
  const char* method = nullptr;
  GVariant* parameters = nullptr;
  switch (request.kind) {
    case LaunchRequest::Kind::Show:
      method = "Activate";
      parameters = g_variant_new("(@a{sv})", platform_data());
      break;
    case LaunchRequest::Kind::Action:
      method = "ActivateAction";
      parameters = action_call(request.action, &request.argument);
      break;
    case LaunchRequest::Kind::Quit:
      method = "ActivateAction";
      parameters = action_call("quit", nullptr);
      break;
    case LaunchRequest::Kind::Background:
      // A running instance is left as it is: whether one answers is all there is to learn.
      interface = "org.freedesktop.DBus.Peer";
      method = "Ping";
      break;
    case LaunchRequest::Kind::Exit:
      return std::nullopt;
  }
  GVariantPtr owned_parameters(parameters ? g_variant_ref_sink(parameters) : nullptr);

  GError* raw = nullptr;
  GObjectPtr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw));
  GErrorPtr error = adopt(raw);
  if (!bus) return std::nullopt;
  // No auto-start: the bus must not start an instance for this call; with none running the
  // program starts itself below, in the way the request asks for.
  GVariantPtr reply(g_dbus_connection_call_sync(
      bus.get(), identifier.c_str(), object_path_of(identifier).c_str(), interface, method,
      owned_parameters.get(), nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, nullptr, &raw));
  error = adopt(raw);
  if (reply) {
    // What was queued leaves before the process ends.
    g_dbus_connection_flush_sync(bus.get(), nullptr, nullptr);
    return 0;
  }
  // An instance that does not answer at all would not answer the usual start either; starting
  // one more beside it would only hand the request to it again.
  if (g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_TIMED_OUT)) {
    std::fprintf(stderr, "%s\n", error->message);
    return 1;
  }
  return std::nullopt;
}

}  // namespace tessivo::framework
