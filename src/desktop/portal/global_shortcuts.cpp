/*
 * Opens one portal session at a time, binds shortcuts in it and turns its press and release
 * signals into listener calls. bind() runs as a chain of answers: create_session() closes the old
 * session and asks for a new one, keeps the returned handle in session_, subscribes to the
 * signals, and then BindShortcuts goes out under that handle. list() reuses the handle and needs a
 * bind() that got that far. Both decode their answer through assigned_shortcuts(), while
 * on_signal() uses session_ to drop signals meant for other sessions.
 */
#include "desktop/portal/global_shortcuts.h"

#include <utility>

namespace tessivo::portal {
namespace {

// The session handle arrives as an object path from this portal; older documents of the
// RemoteDesktop portal made it a string, so both are read.
std::string session_from(const Response& response) {
  if (auto path = response.lookup("session_handle", G_VARIANT_TYPE_OBJECT_PATH)) {
    return g_variant_get_string(path.get(), nullptr);
  }
  if (auto text = response.lookup("session_handle", G_VARIANT_TYPE_STRING)) {
    return g_variant_get_string(text.get(), nullptr);
  }
  // Empty means that neither type matched; create_session() turns that into an error.
  return {};
}

// The shortcuts as the portal takes them, a(sa{sv}); a floating value for the call to consume.
GVariant* shortcut_list(const std::vector<ShortcutRequest>& shortcuts) {
  // Each inner builder is ended by the add that takes it, so every shortcut starts a new one. A
  // request with id "a" and trigger "ALT+j" becomes ("a", {description, preferred_trigger:
  // "ALT+j"}).
  GVariantBuilder list;
  g_variant_builder_init(&list, G_VARIANT_TYPE("a(sa{sv})"));
  for (const auto& shortcut : shortcuts) {
    GVariantBuilder properties;
    g_variant_builder_init(&properties, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&properties, "{sv}", "description",
                          g_variant_new_string(shortcut.description.c_str()));
    // Without a preferred trigger the key is left out instead of being sent as an empty string.
    if (!shortcut.preferred_trigger.empty()) {
      g_variant_builder_add(&properties, "{sv}", "preferred_trigger",
                            g_variant_new_string(shortcut.preferred_trigger.c_str()));
    }
    g_variant_builder_add(&list, "(sa{sv})", shortcut.id.c_str(), &properties);
  }
  return g_variant_builder_end(&list);
}

// For nonzero response codes only: 1 is the user's own cancel, and any other code is reported as a
// refusal by the desktop.
Error refused(const char* what, std::uint32_t code) {
  if (code == 1) return make_error(std::string(what) + "：你在桌面的对话框中取消了。");
  return make_error(std::string(what) + "：桌面拒绝了请求。");
}

}  // namespace

std::vector<AssignedShortcut> assigned_shortcuts(const Response& response) {
  std::vector<AssignedShortcut> shortcuts;
  auto list = response.lookup("shortcuts", G_VARIANT_TYPE("a(sa{sv})"));
  // A missing list and one of another type both end here, so callers see no shortcuts and not an
  // error.
  if (!list) return shortcuts;
  GVariantIter iter;
  g_variant_iter_init(&iter, list.get());
  const char* id = nullptr;
  GVariant* properties = nullptr;
  // The &s borrows the id from the variant, so it is copied below, but @a{sv} hands over a new
  // reference on each pass, which `owned` must release.
  while (g_variant_iter_next(&iter, "(&s@a{sv})", &id, &properties)) {
    GVariantPtr owned(properties);
    AssignedShortcut shortcut;
    shortcut.id = id;
    const char* text = nullptr;
    // A property that is absent or not a string leaves its field empty; the shortcut is still
    // listed.
    if (g_variant_lookup(owned.get(), "description", "&s", &text)) shortcut.description = text;
    if (g_variant_lookup(owned.get(), "trigger_description", "&s", &text)) {
      shortcut.trigger_description = text;
    }
    shortcuts.push_back(std::move(shortcut));
  }
  return shortcuts;
}

GlobalShortcuts::GlobalShortcuts(GDBusConnection* connection, Listener listener)
    : requests_(connection), listener_(std::move(listener)) {}

// The signal subscriptions hold a raw pointer to this object, so they have to be gone before it
// is.
GlobalShortcuts::~GlobalShortcuts() { close_session(); }

void GlobalShortcuts::read_version(std::function<void(std::uint32_t)> done) {
  read_portal_version(requests_.connection(), requests_.cancellable(), kGlobalShortcutsInterface,
                      std::move(done));
}

void GlobalShortcuts::close_session() {
  GDBusConnection* connection = requests_.connection();
  // Zero marks "not subscribed". Resetting the ids makes a second call harmless, as when bind()
  // runs before any session exists or the destructor follows a failed attempt.
  for (guint* id : {&activated_, &deactivated_}) {
    if (*id) g_dbus_connection_signal_unsubscribe(connection, *id);
    *id = 0;
  }
  if (session_.empty()) return;
  // Closing is fire-and-forget: the session ends with our connection anyway.
  g_dbus_connection_call(connection, kPortalBusName, session_.c_str(),
                         "org.freedesktop.portal.Session", "Close", nullptr, nullptr,
                         G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
  session_.clear();
}

void GlobalShortcuts::create_session(const std::vector<ShortcutRequest>& shortcuts,
                                     std::function<void(Status)> done) {
  // From here until the portal answers, session_ is empty, so has_session() is false and stays
  // false if the creation fails.
  close_session();
  const std::string session_token = make_token();
  requests_.call(
      kGlobalShortcutsInterface, "CreateSession",
      [session_token, shortcuts](const std::string& token) {
        GVariantBuilder options;
        g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
        g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
        g_variant_builder_add(&options, "{sv}", "session_handle_token",
                              g_variant_new_string(session_token.c_str()));
        // KDE's backend (Plasma 5.27) registers shortcuts only from the session's options and
        // binds nothing on BindShortcuts (it opens the system settings instead); other
        // backends ignore the option and take the shortcuts from BindShortcuts.
        g_variant_builder_add(&options, "{sv}", "shortcuts", shortcut_list(shortcuts));
        return g_variant_new("(a{sv})", &options);
      },
      [this, done = std::move(done)](Result<Response> outcome) {
        if (!outcome) return done(std::move(outcome).take_error());
        if (outcome.value().code != 0) {
          return done(refused("无法创建全局快捷键会话", outcome.value().code));
        }
        // The handle is stored before `done` runs because bind() reads session_ there. Subscribing
        // also comes first, so the handler is in place before BindShortcuts is sent and an early
        // key press is not lost.
        session_ = session_from(outcome.value());
        if (session_.empty()) return done(make_error("桌面门户没有返回全局快捷键会话。"));
        subscribe_signals();
        done({});
      });
}

void GlobalShortcuts::subscribe_signals() {
  GDBusConnection* connection = requests_.connection();
  // The first argument is the session handle, but an arg0 match does not apply to object
  // paths in every GLib, so the handler compares the session itself.
  activated_ = g_dbus_connection_signal_subscribe(
      connection, kPortalBusName, kGlobalShortcutsInterface, "Activated", kPortalObjectPath,
      nullptr, G_DBUS_SIGNAL_FLAGS_NONE, &GlobalShortcuts::on_signal, this, nullptr);
  // Both signals share one handler, which tells them apart by name; the ids are kept for
  // close_session().
  deactivated_ = g_dbus_connection_signal_subscribe(
      connection, kPortalBusName, kGlobalShortcutsInterface, "Deactivated", kPortalObjectPath,
      nullptr, G_DBUS_SIGNAL_FLAGS_NONE, &GlobalShortcuts::on_signal, this, nullptr);
}

void GlobalShortcuts::on_signal(GDBusConnection*, const char*, const char*, const char*,
                                const char* signal, GVariant* parameters, gpointer data) {
  auto* self = static_cast<GlobalShortcuts*>(data);
  // g_variant_get() requires the exact format, so a signal of another shape is dropped before it
  // is unpacked. The two null arguments below skip the timestamp and the options.
  if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(osta{sv})"))) return;
  const char* session = nullptr;
  const char* id = nullptr;
  g_variant_get(parameters, "(&o&sta{sv})", &session, &id, nullptr, nullptr);
  // An object path is never empty, so nothing matches while there is no session.
  if (self->session_ != session) return;
  self->listener_(id, g_str_equal(signal, "Activated"));
}

// The shortcuts are needed twice, as an option of the session and again in BindShortcuts, so the
// callback keeps its own copy.
void GlobalShortcuts::bind(std::vector<ShortcutRequest> shortcuts, Assigned done) {
  create_session(shortcuts, [this, shortcuts, done](Status created) mutable {
    if (!created) return done(std::move(created).take_error());
    // A copy keeps the request tied to the session just created, whatever happens to session_
    // later.
    const std::string session = session_;
    requests_.call(
        kGlobalShortcutsInterface, "BindShortcuts",
        [session, shortcuts](const std::string& token) {
          GVariantBuilder options;
          g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
          g_variant_builder_add(&options, "{sv}", "handle_token",
                                g_variant_new_string(token.c_str()));
          // The @ format consumes the floating list, so each call needs one freshly built by
          // shortcut_list().
          return g_variant_new("(o@a(sa{sv})sa{sv})", session.c_str(), shortcut_list(shortcuts),
                               "", &options);
        },
        [done](Result<Response> outcome) {
          if (!outcome) return done(std::move(outcome).take_error());
          // A refusal here leaves the session open and has_session() true; the next bind() closes
          // it.
          if (outcome.value().code != 0) {
            return done(refused("无法设置全局快捷键", outcome.value().code));
          }
          done(assigned_shortcuts(outcome.value()));
        });
  });
}

void GlobalShortcuts::list(Assigned done) {
  // This answer comes before list() returns, so `done` must cope with being run inside the call.
  if (session_.empty()) return done(make_error("还没有全局快捷键会话。"));
  const std::string session = session_;
  requests_.call(
      kGlobalShortcutsInterface, "ListShortcuts",
      [session](const std::string& token) {
        GVariantBuilder options;
        g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
        g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
        return g_variant_new("(oa{sv})", session.c_str(), &options);
      },
      [done](Result<Response> outcome) {
        if (!outcome) return done(std::move(outcome).take_error());
        // A failed read changes nothing: the session and its subscriptions stay as they were.
        if (outcome.value().code != 0) {
          return done(refused("无法读取全局快捷键", outcome.value().code));
        }
        done(assigned_shortcuts(outcome.value()));
      });
}

}  // namespace tessivo::portal
