// The fake portal as a service of its own, for end-to-end runs in the headless mutter session:
// Tessivo's portal clients talk to it as to the desktop's portal, and the keys it is given reach
// the applications through mutter's own remote-desktop interface, as the real portal's would.
// A test drives it on com.corvane.tessivo.TestPortal at /com/corvane/tessivo/TestPortal:
//   Press(s chord)      keys as a person would type them, "Control_L+a"
//   Activate()          the desktop reports the bound shortcut pressed and released
//   SetConsent(u)       the answer of the next consent dialog: 0 grant, 1 cancel, 2 deny
//   State() -> (i prompts, i keys, s trigger)
// Usage: tessivo_fake_portal (runs until SIGTERM)
#include <gdk/gdk.h>
#include <gio/gio.h>
#include <glib-unix.h>

#include <cstdio>
#include <string>
#include <vector>

#include "portal/fake_portal.h"

namespace {

constexpr char kMutter[] = "org.gnome.Mutter.RemoteDesktop";

constexpr char kControlXml[] = R"(<node>
  <interface name="com.corvane.tessivo.TestPortal">
    <method name="Press"><arg type="s" direction="in"/></method>
    <method name="Activate"/>
    <method name="SetConsent"><arg type="u" direction="in"/></method>
    <method name="State"><arg type="i" direction="out"/><arg type="i" direction="out"/>
      <arg type="s" direction="out"/></method>
  </interface>
</node>)";

struct Service {
  FakePortal* portal = nullptr;
  GDBusConnection* bus = nullptr;
  std::string mutter_session;
};

void key(Service& service, guint keysym, bool pressed) {
  // Synchronous, so that the keys of a chord reach the compositor in order.
  GVariant* reply = g_dbus_connection_call_sync(
      service.bus, kMutter, service.mutter_session.c_str(), "org.gnome.Mutter.RemoteDesktop.Session",
      "NotifyKeyboardKeysym", g_variant_new("(ub)", keysym, pressed), nullptr,
      G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
  if (reply) g_variant_unref(reply);
}

void press_chord(Service& service, const std::string& chord) {
  gchar** names = g_strsplit(chord.c_str(), "+", -1);
  std::vector<guint> keysyms;
  for (gchar** name = names; *name; ++name) keysyms.push_back(gdk_keyval_from_name(*name));
  g_strfreev(names);
  for (guint keysym : keysyms) key(service, keysym, true);
  for (auto it = keysyms.rbegin(); it != keysyms.rend(); ++it) key(service, *it, false);
}

bool start_mutter_keyboard(Service& service) {
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(
      service.bus, kMutter, "/org/gnome/Mutter/RemoteDesktop", kMutter, "CreateSession", nullptr,
      G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
  if (!reply) {
    std::fprintf(stderr, "fake portal: mutter remote desktop: %s\n", error->message);
    g_error_free(error);
    return false;
  }
  const char* path = nullptr;
  g_variant_get(reply, "(&o)", &path);
  service.mutter_session = path;
  g_variant_unref(reply);
  reply = g_dbus_connection_call_sync(service.bus, kMutter, service.mutter_session.c_str(),
                                      "org.gnome.Mutter.RemoteDesktop.Session", "Start", nullptr,
                                      nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
  if (!reply) {
    std::fprintf(stderr, "fake portal: starting the session: %s\n", error->message);
    g_error_free(error);
    return false;
  }
  g_variant_unref(reply);
  // The seat gets its keyboard with the first key event; until then no window has the
  // keyboard focus and nothing can be selected.
  press_chord(service, "Shift_L");
  return true;
}

void on_control(GDBusConnection*, const char*, const char*, const char*, const char* method,
                GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
  auto& service = *static_cast<Service*>(data);
  if (g_str_equal(method, "Press")) {
    const char* chord = nullptr;
    g_variant_get(parameters, "(&s)", &chord);
    press_chord(service, chord);
    g_dbus_method_invocation_return_value(invocation, nullptr);
  } else if (g_str_equal(method, "Activate")) {
    service.portal->press(service.portal->shortcut_session, "polish-selection");
    g_dbus_method_invocation_return_value(invocation, nullptr);
  } else if (g_str_equal(method, "SetConsent")) {
    g_variant_get(parameters, "(u)", &service.portal->consent_answer);
    g_dbus_method_invocation_return_value(invocation, nullptr);
  } else {
    std::string trigger;
    for (const auto& [id, described] : service.portal->bound) trigger = described.second;
    g_dbus_method_invocation_return_value(
        invocation, g_variant_new("(iis)", service.portal->prompts,
                                  static_cast<int>(service.portal->keys.size()), trigger.c_str()));
  }
}

}  // namespace

int main() {
  Service service;
  GError* error = nullptr;
  service.bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!service.bus) {
    std::fprintf(stderr, "fake portal: %s\n", error->message);
    return 1;
  }
  if (!start_mutter_keyboard(service)) return 1;

  FakePortal portal({});
  service.portal = &portal;
  portal.on_key = [&service](std::int32_t keysym, bool pressed) {
    key(service, static_cast<guint>(keysym), pressed);
  };

  GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kControlXml, nullptr);
  static const GDBusInterfaceVTable vtable = {on_control, nullptr, nullptr, {}};
  g_dbus_connection_register_object(service.bus, "/com/corvane/tessivo/TestPortal",
                                    info->interfaces[0], &vtable, &service, nullptr, nullptr);
  g_bus_own_name_on_connection(service.bus, "com.corvane.tessivo.TestPortal",
                               G_BUS_NAME_OWNER_FLAGS_NONE, nullptr, nullptr, nullptr, nullptr);

  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  g_unix_signal_add(SIGTERM, +[](gpointer loop) -> gboolean {
    g_main_loop_quit(static_cast<GMainLoop*>(loop));
    return G_SOURCE_REMOVE;
  }, loop);
  g_main_loop_run(loop);
  g_main_loop_unref(loop);
  g_dbus_node_info_unref(info);
  return 0;
}
