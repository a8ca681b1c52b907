#include "services/text_service.h"

#include <atomic>
#include <string>
#include <utility>
#include <vector>

#include "common/handles.h"
#include "framework/main_thread.h"
#include "services/text_service_request.h"

namespace tessivo {
namespace {

using namespace names;

// The interface's description, with its names from the shared header.
std::string introspection_xml() {
  return std::string("<node><interface name=\"") + kInterfaceName + "\"><method name=\"" +
         kMethodName +
         "\"><arg name=\"text\" type=\"s\" direction=\"in\"/>"
         "<arg name=\"rewrite\" type=\"s\" direction=\"out\"/></method><method name=\"" +
         kActionMethodName +
         "\"><arg name=\"id\" type=\"s\" direction=\"in\"/>"
         "<arg name=\"text\" type=\"s\" direction=\"in\"/>"
         "<arg name=\"rewrite\" type=\"s\" direction=\"out\"/></method></interface></node>";
}

constexpr const char* kAlreadyInstalled = "系统文本服务已经注册。";
constexpr const char* kNotMainThread = "系统文本服务必须在主线程注册。";

struct HeldCall {
  GDBusMethodInvocation* invocation;
  std::string text;
  std::string action_id;
};

// The service of this process. The application handle is a set-once cell that any thread may
// try to fill; everything else is used on the main thread only.
struct TextService {
  std::atomic<framework::AppHandle*> app{nullptr};
  TextServiceLimits limits;
  bool serving = false;                    // install has finished; calls are no longer held
  GObjectPtr<GDBusConnection> connection;  // where the interface is exported
  std::vector<HeldCall> held;              // calls that came before install
};

TextService& service() {
  static TextService instance;
  return instance;
}

void on_method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                    const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation,
                    gpointer) {
  // GDBus has already checked the method name and the argument signature against the
  // interface description: PolishText carries the text, PolishTextWithAction an action id
  // and the text; the first means the default action.
  const gchar* text = nullptr;
  const gchar* action_id = nullptr;
  if (g_strcmp0(method, kActionMethodName) == 0) {
    g_variant_get(parameters, "(&s&s)", &action_id, &text);
  } else {
    g_variant_get(parameters, "(&s)", &text);
  }
  std::string action(action_id ? action_id : names::kDefaultActionId);
  TextService& s = service();
  if (!s.serving) {
    s.held.push_back(HeldCall{invocation, text, std::move(action)});
    return;
  }
  serve_polish_text(*s.app.load(), s.limits, invocation, text, std::move(action));
}

constexpr GDBusInterfaceVTable kVTable = {on_method_call, nullptr, nullptr, {}};

GDBusInterfaceInfo* interface_info() {
  // Parsed once and kept for the life of the process, as the registration refers to it.
  static GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(introspection_xml().c_str(), nullptr);
  return g_dbus_node_info_lookup_interface(node, kInterfaceName);
}

Status export_on(GDBusConnection* connection) {
  GError* raw = nullptr;
  const guint id = g_dbus_connection_register_object(connection, kObjectPath, interface_info(),
                                                     &kVTable, nullptr, nullptr, &raw);
  GErrorPtr error = adopt(raw);
  if (id == 0) return make_error(std::string("无法注册系统文本服务：") + error->message);
  service().connection.reset(G_DBUS_CONNECTION(g_object_ref(connection)));
  return {};
}

void serve_held_calls() {
  TextService& s = service();
  std::vector<HeldCall> held = std::move(s.held);
  s.held.clear();
  for (HeldCall& call : held) {
    serve_polish_text(*s.app.load(), s.limits, call.invocation, std::move(call.text),
                      std::move(call.action_id));
  }
}

}  // namespace

Status export_text_service(GDBusConnection* connection) {
  if (!framework::on_main_thread()) return make_error(kNotMainThread);
  if (service().connection) return make_error(kAlreadyInstalled);
  return export_on(connection);
}

Status install_text_service(framework::AppHandle& app, const TextServiceLimits& limits) {
  TextService& s = service();
  framework::AppHandle* expected = nullptr;
  // The first handle stays, whatever happens next; a second install changes nothing.
  if (!s.app.compare_exchange_strong(expected, &app)) return make_error(kAlreadyInstalled);
  if (!framework::on_main_thread()) return make_error(kNotMainThread);

  s.limits = limits;
  if (!s.connection) {
    GError* raw = nullptr;
    GObjectPtr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw));
    GErrorPtr error = adopt(raw);
    if (!bus) return make_error(std::string("无法注册系统文本服务：") + error->message);
    if (Status exported = export_on(bus.get()); !exported.ok()) return exported;
  }
  // The running application normally owns the name already through its own D-Bus
  // registration on this same connection; GDBus then reports the name as lost although this
  // connection keeps it, so neither outcome needs handling. The name is kept for the life of
  // the process.
  g_bus_own_name_on_connection(s.connection.get(), kBusName, G_BUS_NAME_OWNER_FLAGS_NONE,
                               nullptr, nullptr, nullptr, nullptr);
  s.serving = true;
  if (!s.held.empty()) framework::post_to_main(serve_held_calls);
  return {};
}

}  // namespace tessivo
