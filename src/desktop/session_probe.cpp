/*
 * Turns the advertised Wayland globals into flags and asks the desktop portal over D-Bus for its
 * interfaces and their versions. The globals are matched by name alone, while the portal calls
 * block the calling thread. A failed call is not reported: it leaves the portal list empty or a
 * version at 0.
 */
#include "desktop/session_probe.h"

#include <gio/gio.h>

#include "common/handles.h"

namespace tessivo {
namespace {

// Applies to each call separately: introspection and three version queries could wait up to 2000
// ms together.
constexpr int kPortalTimeoutMs = 500;
constexpr const char* kPortalName = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";

std::vector<SessionFacts::Portal> probe_portals() {
  std::vector<SessionFacts::Portal> portals;
  GError* raw_error = nullptr;
  GObjectPtr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw_error));
  GErrorPtr error = adopt(raw_error);
  if (!bus) return portals;
  GVariantPtr xml(g_dbus_connection_call_sync(
      bus.get(), kPortalName, kPortalPath, "org.freedesktop.DBus.Introspectable", "Introspect",
      nullptr, G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, kPortalTimeoutMs, nullptr, nullptr));
  if (!xml) return portals;
  const gchar* text = nullptr;
  // "&s" borrows the text from xml, so it is not freed here and lasts only as long as xml.
  g_variant_get(xml.get(), "(&s)", &text);
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(text, nullptr);
  if (!node) return portals;
  for (GDBusInterfaceInfo** info = node->interfaces; info && *info; ++info) {
    const std::string name = (*info)->name;
    if (!name.starts_with("org.freedesktop.portal.")) continue;
    SessionFacts::Portal portal{name, 0};
    GVariantPtr version(g_dbus_connection_call_sync(
        bus.get(), kPortalName, kPortalPath, "org.freedesktop.DBus.Properties", "Get",
        g_variant_new("(ss)", name.c_str(), "version"), G_VARIANT_TYPE("(v)"),
        G_DBUS_CALL_FLAGS_NONE, kPortalTimeoutMs, nullptr, nullptr));
    if (version) {
      // Get answers "(v)": child 0 is the variant, and unwrapping it gives the property. A type
      // other than uint32 leaves the version at 0.
      GVariantPtr inner(g_variant_get_child_value(version.get(), 0));
      GVariantPtr value(g_variant_get_variant(inner.get()));
      if (g_variant_is_of_type(value.get(), G_VARIANT_TYPE_UINT32)) {
        portal.version = g_variant_get_uint32(value.get());
      }
    }
    portals.push_back(std::move(portal));
  }
  g_dbus_node_info_unref(node);
  return portals;
}

}  // namespace

SessionFacts probe_session_facts(const std::vector<AdvertisedGlobal>& globals) {
  SessionFacts facts;
  for (const auto& global : globals) {
    if (global.interface == "zwlr_data_control_manager_v1") {
      facts.data_control_wlr = true;
      facts.data_control_wlr_version = global.version;
      // The protocol has primary selection from version 2 on, so version 1 leaves this flag false.
      if (global.version >= 2) facts.primary_selection = true;
    } else if (global.interface == "ext_data_control_manager_v1") {
      facts.data_control_ext = true;
    } else if (global.interface == "zwp_virtual_keyboard_manager_v1") {
      facts.virtual_keyboard = true;
    }
  }
  facts.portals = probe_portals();
  return facts;
}

}  // namespace tessivo
