/*
 * Stands in for the desktop portal on D-Bus: it registers the portal's interfaces on a connection
 * of its own and answers calls to them. GDBus hands each call to Impl::on_call, which passes it to
 * the shortcuts or the remote-desktop handler; these build a result dictionary and leave the
 * sending to Impl::answer. The handlers record what they received in the public members of
 * FakePortal, which tests read and set between turns of the main loop. Callbacks, delayed
 * Responses and the name acquisition all need that loop to run, so a caller has to iterate it
 * before ready() turns true.
 */
#include "portal/fake_portal.h"

#include <functional>
#include <stdexcept>

namespace {

// GDBus checks incoming calls against this description and refuses unknown methods or wrong
// argument types itself, so the handlers unpack their parameters without checking them. A
// signature changed here must be changed in the matching g_variant_get format too.
constexpr char kXml[] = R"xml(<node>
  <interface name="org.freedesktop.portal.GlobalShortcuts">
    <method name="CreateSession"><arg type="a{sv}" direction="in"/><arg type="o" direction="out"/></method>
    <method name="BindShortcuts"><arg type="o" direction="in"/><arg type="a(sa{sv})" direction="in"/>
      <arg type="s" direction="in"/><arg type="a{sv}" direction="in"/><arg type="o" direction="out"/></method>
    <method name="ListShortcuts"><arg type="o" direction="in"/><arg type="a{sv}" direction="in"/>
      <arg type="o" direction="out"/></method>
    <signal name="Activated"><arg type="o"/><arg type="s"/><arg type="t"/><arg type="a{sv}"/></signal>
    <signal name="Deactivated"><arg type="o"/><arg type="s"/><arg type="t"/><arg type="a{sv}"/></signal>
    <property name="version" type="u" access="read"/>
  </interface>
  <interface name="org.freedesktop.portal.RemoteDesktop">
    <method name="CreateSession"><arg type="a{sv}" direction="in"/><arg type="o" direction="out"/></method>
    <method name="SelectDevices"><arg type="o" direction="in"/><arg type="a{sv}" direction="in"/>
      <arg type="o" direction="out"/></method>
    <method name="Start"><arg type="o" direction="in"/><arg type="s" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="o" direction="out"/></method>
    <method name="NotifyKeyboardKeysym"><arg type="o" direction="in"/><arg type="a{sv}" direction="in"/>
      <arg type="i" direction="in"/><arg type="u" direction="in"/></method>
    <property name="version" type="u" access="read"/>
    <property name="AvailableDeviceTypes" type="u" access="read"/>
  </interface>
  <interface name="org.freedesktop.portal.Session">
    <method name="Close"/>
    <signal name="Closed"><arg type="a{sv}"/></signal>
  </interface>
</node>)xml";

// Turns a unique bus name into the form used in portal object paths, where neither ':' nor '.' is
// allowed: ":1.42" becomes "1_42". The first character is dropped unseen, so the name must not be
// empty.
std::string sender_element(const char* sender) {
  std::string element = sender + 1;  // drop ':'
  for (char& c : element) {
    if (c == '.') c = '_';
  }
  return element;
}

// A missing key or a value that is not a string gives an empty string. The "&s" pointer borrows
// from options, but the return copies it, so the result outlives the variant.
std::string option_string(GVariant* options, const char* key) {
  const char* value = nullptr;
  if (g_variant_lookup(options, key, "&s", &value)) return value;
  return {};
}

// Parsed once and kept for the life of the process, because registrations and interface lookups of
// every FakePortal point into it.
GDBusNodeInfo* node_info() {
  static GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kXml, nullptr);
  return info;
}

}  // namespace

// Nested in FakePortal so that these static functions can reach its private members. It has no
// state of its own; everything goes through the self pointer.
struct FakePortal::Impl {
  // The reply goes out first; the Response follows from the main loop, as a dialog's would.
  static void respond_later(FakePortal* self, const std::string& sender, const std::string& path,
                            std::uint32_t code, GVariant* results) {
    // Carries all that the idle callback needs and no pointer to the FakePortal, so a Response
    // still queued when the portal is destroyed touches no freed object.
    struct Later {
      GDBusConnection* connection;
      std::string sender, path;
      std::uint32_t code;
      GVariant* results;
    };
    // ref_sink takes over a fresh floating variant, or adds a reference to one already owned, as
    // when release_consent() passes held results. Either way the callback has exactly one
    // reference to drop.
    auto* later = new Later{G_DBUS_CONNECTION(g_object_ref(self->connection_)), sender, path, code, g_variant_ref_sink(results)};
    g_idle_add(
        +[](gpointer data) -> gboolean {
          auto* later = static_cast<Later*>(data);
          // Sent to the caller alone, from the request's path. No object is registered there,
          // since emitting a signal does not need one.
          g_dbus_connection_emit_signal(later->connection, later->sender.c_str(),
                                        later->path.c_str(), "org.freedesktop.portal.Request",
                                        "Response",
                                        g_variant_new("(u@a{sv})", later->code, later->results),
                                        nullptr);
          g_variant_unref(later->results);
          g_object_unref(later->connection);
          delete later;
          // Removes the idle source after one run; running again would use the deleted Later.
          return G_SOURCE_REMOVE;
        },
        later);
  }

  // Answers a method call through its Request: the reply, and the Response after it from the
  // main loop, or before it when the options say so. `dialog` marks a consent dialog, which
  // stays open while hold_consent is set.
  static void answer(FakePortal* self, GDBusMethodInvocation* invocation, const char* sender,
                     const std::string& request, std::uint32_t code, GVariant* results,
                     bool dialog = false) {
    // Checked before response_first, so a held dialog sends its reply at once whatever the options
    // say. Code and results are fixed here: changing consent_answer while the dialog is open does
    // not alter its answer.
    if (dialog && self->hold_consent) {
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", request.c_str()));
      self->held_.push_back({sender, request, code, g_variant_ref_sink(results)});
      return;
    }
    if (self->options_.response_first) {
      // g_variant_new consumes the floating results, so this branch must not use or release them
      // afterwards.
      g_dbus_connection_emit_signal(self->connection_, sender, request.c_str(),
                                    "org.freedesktop.portal.Request", "Response",
                                    g_variant_new("(u@a{sv})", code, results), nullptr);
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", request.c_str()));
      return;
    }
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", request.c_str()));
    respond_later(self, sender, request, code, results);
  }

  // The path follows from the sender and the caller's handle_token alone, so a client can work it
  // out and subscribe before it calls. Sender ":1.42" with token "t1" gives a path ending in
  // "request/1_42/t1".
  static std::string request_path(const char* sender, GVariant* options) {
    return std::string("/org/freedesktop/portal/desktop/request/") + sender_element(sender) + "/" +
           option_string(options, "handle_token");
  }

  // Registers a Session object at a path built like request_path(), but from session_handle_token,
  // and returns that path. The object stays registered until the FakePortal is destroyed.
  static std::string open_session(FakePortal* self, const char* sender, GVariant* options) {
    const std::string path = std::string("/org/freedesktop/portal/desktop/session/") +
                             sender_element(sender) + "/" +
                             option_string(options, "session_handle_token");
    static const GDBusInterfaceVTable vtable = {
        +[](GDBusConnection*, const char*, const char* path, const char*, const char*, GVariant*,
            GDBusMethodInvocation* invocation, gpointer data) {
          // Close is the interface's one method, so the method name needs no check. Only the path
          // is noted; the object stays in place and a second Close is recorded again.
          static_cast<FakePortal*>(data)->closed_sessions.push_back(path);
          g_dbus_method_invocation_return_value(invocation, nullptr);
        },
        nullptr, nullptr, {}};
    self->registrations_.push_back(g_dbus_connection_register_object(
        self->connection_, path.c_str(),
        g_dbus_node_info_lookup_interface(node_info(), "org.freedesktop.portal.Session"), &vtable,
        self, nullptr, nullptr));
    return path;
  }

  // Builds the results of both BindShortcuts and ListShortcuts from what is bound, in the order of
  // the ids. A non-empty assigned_trigger replaces the preferred trigger of every shortcut in the
  // list, while bound keeps the preferred one.
  static GVariant* shortcut_list(FakePortal* self) {
    GVariantBuilder list;
    g_variant_builder_init(&list, G_VARIANT_TYPE("a(sa{sv})"));
    for (const auto& [id, described] : self->bound) {
      GVariantBuilder properties;
      g_variant_builder_init(&properties, G_VARIANT_TYPE_VARDICT);
      g_variant_builder_add(&properties, "{sv}", "description",
                            g_variant_new_string(described.first.c_str()));
      const std::string trigger =
          self->assigned_trigger.empty() ? described.second : self->assigned_trigger;
      g_variant_builder_add(&properties, "{sv}", "trigger_description",
                            g_variant_new_string(trigger.c_str()));
      // Passing the address of the properties builder ends it and moves its content into the list,
      // so it needs no separate end or clear.
      g_variant_builder_add(&list, "(sa{sv})", id.c_str(), &properties);
    }
    GVariantBuilder results;
    g_variant_builder_init(&results, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&results, "{sv}", "shortcuts", g_variant_builder_end(&list));
    return g_variant_builder_end(&results);
  }

  static GVariant* empty() { return g_variant_new_array(G_VARIANT_TYPE("{sv}"), nullptr, 0); }

  // Handles the three GlobalShortcuts methods. CreateSession comes first because it alone has no
  // session argument; the others must name the current session.
  static void shortcuts_call(FakePortal* self, const char* sender, const char* method,
                             GVariant* parameters, GDBusMethodInvocation* invocation) {
    if (g_str_equal(method, "CreateSession")) {
      GVariant* options = g_variant_get_child_value(parameters, 0);
      const std::string request = request_path(sender, options);
      self->shortcut_session = open_session(self, sender, options);
      // One session is current at a time: a new one replaces shortcut_session, and the shortcuts
      // bound under the earlier one are dropped.
      self->bound.clear();
      GVariantBuilder results;
      g_variant_builder_init(&results, G_VARIANT_TYPE_VARDICT);
      g_variant_builder_add(&results, "{sv}", "session_handle",
                            g_variant_new_object_path(self->shortcut_session.c_str()));
      answer(self, invocation, sender, request, 0, g_variant_builder_end(&results));
      g_variant_unref(options);
      return;
    }
    const char* session = nullptr;
    g_variant_get_child(parameters, 0, "&o", &session);
    // The options are the last argument of both remaining methods: index 3 of four for
    // BindShortcuts, index 1 of two for ListShortcuts.
    GVariant* options =
        g_variant_get_child_value(parameters, g_variant_n_children(parameters) - 1);
    const std::string request = request_path(sender, options);
    g_variant_unref(options);
    // Refused before anything is bound, and with a plain D-Bus error in place of the reply, so no
    // Response follows.
    if (session != self->shortcut_session) {
      g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.portal.Error.NotFound",
                                                 "no such session");
      return;
    }
    if (g_str_equal(method, "BindShortcuts")) {
      GVariantIter* shortcuts = nullptr;
      g_variant_get_child(parameters, 1, "a(sa{sv})", &shortcuts);
      const char* id = nullptr;
      GVariant* properties = nullptr;
      while (g_variant_iter_next(shortcuts, "(&s@a{sv})", &id, &properties)) {
        // A repeated id overwrites its entry, and ids bound by an earlier call stay. Both strings
        // are copied, so properties can be released right after.
        self->bound[id] = {option_string(properties, "description"),
                           option_string(properties, "preferred_trigger")};
        g_variant_unref(properties);
      }
      g_variant_iter_free(shortcuts);
    }
    // ListShortcuts comes straight here, so both methods answer with the whole list, not just the
    // ids of this call.
    answer(self, invocation, sender, request, 0, shortcut_list(self));
  }

  static void remote_call(FakePortal* self, const char* sender, const char* method,
                          GVariant* parameters, GDBusMethodInvocation* invocation) {
    if (g_str_equal(method, "NotifyKeyboardKeysym")) {
      gint32 keysym = 0;
      guint32 state = 0;
      g_variant_get(parameters, "(&oa{sv}iu)", nullptr, nullptr, &keysym, &state);
      // Key calls are answered directly, without a Request. The key is recorded and passed to
      // on_key before the reply goes out, so a caller that has its reply knows the key was
      // handled.
      self->keys.emplace_back(keysym, state == 1);
      if (self->on_key) self->on_key(keysym, state == 1);
      g_dbus_method_invocation_return_value(invocation, nullptr);
      return;
    }
    GVariant* options =
        g_variant_get_child_value(parameters, g_variant_n_children(parameters) - 1);
    const std::string request = request_path(sender, options);
    GVariantBuilder results;
    g_variant_builder_init(&results, G_VARIANT_TYPE_VARDICT);
    std::uint32_t code = 0;
    bool dialog = false;
    if (g_str_equal(method, "CreateSession")) {
      // This portal hands the session handle out as a string.
      const std::string session = open_session(self, sender, options);
      g_variant_builder_add(&results, "{sv}", "session_handle",
                            g_variant_new_string(session.c_str()));
    } else if (g_str_equal(method, "SelectDevices")) {
      // Stays 0 when the caller sends no persist_mode, which Start takes as not asking to persist.
      guint32 persist = 0;
      g_variant_lookup(options, "persist_mode", "u", &persist);
      self->selections.emplace_back(option_string(options, "restore_token"), persist);
    } else if (g_str_equal(method, "Start")) {
      // Start uses the latest SelectDevices call, whichever session it was made for. With no such
      // call the token is empty and a dialog is counted.
      const std::string offered = self->selections.empty() ? "" : self->selections.back().first;
      // A token the desktop issued restores the permission without a dialog.
      if (offered.empty() || offered != self->last_token_) {
        ++self->prompts;
        // Read when Start arrives. A non-zero answer leaves the results empty, and last_token_
        // keeps its value.
        code = self->consent_answer;
        dialog = true;
      }
      if (code == 0) {
        g_variant_builder_add(&results, "{sv}", "devices", g_variant_new_uint32(1));
        // Restore tokens came with the interface's second version, and only for a session
        // that asked to persist.
        const bool persisted = !self->selections.empty() && self->selections.back().second != 0;
        if (self->options_.remote_version >= 2 && persisted) {
          // Each grant that persists issues a new token and so retires the one before. A first
          // Start with no token prompts and yields "restore-1"; offering that gives "restore-2"
          // without a prompt, and offering "restore-1" again would prompt.
          self->last_token_ = "restore-" + std::to_string(++self->token_serial_);
          g_variant_builder_add(&results, "{sv}", "restore_token",
                                g_variant_new_string(self->last_token_.c_str()));
        }
      }
    }
    g_variant_unref(options);
    answer(self, invocation, sender, request, code, g_variant_builder_end(&results), dialog);
  }

  // Shared by both interfaces registered at the desktop path, so whatever is not GlobalShortcuts
  // is RemoteDesktop.
  static void on_call(GDBusConnection*, const char* sender, const char*, const char* interface,
                      const char* method, GVariant* parameters, GDBusMethodInvocation* invocation,
                      gpointer data) {
    auto* self = static_cast<FakePortal*>(data);
    if (g_str_equal(interface, "org.freedesktop.portal.GlobalShortcuts")) {
      shortcuts_call(self, sender, method, parameters, invocation);
    } else {
      remote_call(self, sender, method, parameters, invocation);
    }
  }

  // Only RemoteDesktop declares AvailableDeviceTypes; the one other readable property is version,
  // so the interface name picks which configured version to return.
  static GVariant* on_property(GDBusConnection*, const char*, const char*, const char* interface,
                               const char* property, GError**, gpointer data) {
    auto* self = static_cast<FakePortal*>(data);
    if (g_str_equal(property, "AvailableDeviceTypes")) return g_variant_new_uint32(7);
    return g_variant_new_uint32(g_str_equal(interface, "org.freedesktop.portal.GlobalShortcuts")
                                    ? self->options_.shortcuts_version
                                    : self->options_.remote_version);
  }
};

FakePortal::FakePortal(Options options) : options_(options) {
  GError* error = nullptr;
  // Opens a private connection, not the shared one from g_bus_get, so the destructor can close it
  // without cutting off other users of the bus in this process.
  connection_ = g_dbus_connection_new_for_address_sync(
      g_getenv("DBUS_SESSION_BUS_ADDRESS"),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  if (!connection_) {
    std::string message = error->message;
    g_error_free(error);
    // The destructor does not run after a throwing constructor; at this point nothing has been
    // registered and there is no connection to release.
    throw std::runtime_error("fake portal: " + message);
  }
  static const GDBusInterfaceVTable vtable = {&Impl::on_call, &Impl::on_property, nullptr, {}};
  const std::pair<const char*, std::uint32_t> interfaces[] = {
      {"org.freedesktop.portal.GlobalShortcuts", options.shortcuts_version},
      {"org.freedesktop.portal.RemoteDesktop", options.remote_version}};
  for (const auto& [name, version] : interfaces) {
    // Version 0 leaves the interface unregistered, so calls to it fail as on a desktop that lacks
    // it.
    if (version == 0) continue;
    registrations_.push_back(g_dbus_connection_register_object(
        connection_, "/org/freedesktop/portal/desktop",
        g_dbus_node_info_lookup_interface(node_info(), name), &vtable, this, nullptr, nullptr));
  }
  // Requested after the objects are registered, so a client that sees the name appear finds the
  // interfaces in place. The flags let a new fake take the name over from one that still holds it.
  owner_ = g_bus_own_name_on_connection(
      connection_, "org.freedesktop.portal.Desktop",
      static_cast<GBusNameOwnerFlags>(G_BUS_NAME_OWNER_FLAGS_ALLOW_REPLACEMENT |
                                      G_BUS_NAME_OWNER_FLAGS_REPLACE),
      +[](GDBusConnection*, const char*, gpointer data) {
        static_cast<FakePortal*>(data)->owned_ = true;
      },
      nullptr, this, nullptr);
}

FakePortal::~FakePortal() {
  // Dialogs still open get no Response; only their references are dropped.
  for (Held& held : held_) g_variant_unref(held.results);
  g_bus_unown_name(owner_);
  for (guint id : registrations_) g_dbus_connection_unregister_object(connection_, id);
  // Flushed before the close so that messages already queued, such as the last replies, still
  // leave.
  g_dbus_connection_flush_sync(connection_, nullptr, nullptr);
  g_dbus_connection_close_sync(connection_, nullptr, nullptr);
  g_object_unref(connection_);
}

void FakePortal::release_consent() {
  for (Held& held : held_) {
    // Queues the Response with a reference of its own, so the held one can be dropped on the next
    // line. The answers go out once the main loop runs again, in the order the dialogs opened.
    Impl::respond_later(this, held.sender, held.path, held.code, held.results);
    g_variant_unref(held.results);
  }
  held_.clear();
}

void FakePortal::press(const std::string& session, const std::string& id) {
  // Sent to no particular receiver, so every subscriber gets both signals. Neither session nor id
  // is checked, which lets a test name one that is not bound.
  for (const char* signal : {"Activated", "Deactivated"}) {
    g_dbus_connection_emit_signal(connection_, nullptr, "/org/freedesktop/portal/desktop",
                                  "org.freedesktop.portal.GlobalShortcuts", signal,
                                  g_variant_new("(ost@a{sv})", session.c_str(), id.c_str(),
                                                guint64{0}, Impl::empty()),
                                  nullptr);
  }
}
