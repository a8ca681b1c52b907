// The built program's tray icon against a StatusNotifierWatcher of the test's own on the
// session bus: the item registers once a watcher appears, its menu has its entries (the page's
// actions among them), and "退出" ends the program with status 0.

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/handles.h"
#include "desktop/tray/status_icon.h"

namespace tessivo {
namespace {

using namespace std::chrono_literals;

// The property types declared here must match the variants that on_get_property builds: "as", "b"
// and "i".
constexpr const char* kWatcherXml = R"(
<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
  </interface>
</node>)";

// Serves the test's main context until `condition` holds or `timeout` passes.
bool pump_until(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // The condition is tested before the deadline, so one that already holds succeeds whatever the
  // timeout.
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    // Runs what is ready without blocking. Calls to FakeWatcher are delivered through this
    // context, so merely sleeping would leave the program's registration unanswered.
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

// A StatusNotifierWatcher with a panel behind it, as far as items can tell: it records who
// registered which item.
class FakeWatcher {
 public:
  // The connection is borrowed and must outlive the watcher. The object's address goes to GDBus as
  // callback data, so a watcher must stay where it was built.
  explicit FakeWatcher(GDBusConnection* bus) : bus_(bus) {
    GError* raw = nullptr;
    info_ = g_dbus_node_info_new_for_xml(kWatcherXml, &raw);
    GErrorPtr error = adopt(raw);
    EXPECT_TRUE(info_) << (error ? error->message : "");
    static const GDBusInterfaceVTable vtable = {on_call, on_get_property, nullptr, {}};
    // The object is exported before the name is requested, so a program that reacts to the name
    // finds something to call.
    object_ = g_dbus_connection_register_object(bus_, "/StatusNotifierWatcher",
                                                info_->interfaces[0], &vtable, this, nullptr,
                                                nullptr);
    // The name is acquired asynchronously and no callback reports it; the test sees success only
    // through an item registering while it pumps.
    owner_ = g_bus_own_name_on_connection(bus_, "org.kde.StatusNotifierWatcher",
                                          G_BUS_NAME_OWNER_FLAGS_NONE, nullptr, nullptr, nullptr,
                                          nullptr);
  }
  ~FakeWatcher() {
    // The name goes first, so that it does not point other programs at an object already
    // withdrawn.
    g_bus_unown_name(owner_);
    g_dbus_connection_unregister_object(bus_, object_);
    g_dbus_node_info_unref(info_);
  }

  struct Item {
    std::string bus_name;
    std::string path;
  };
  // Filled by on_call while the test pumps its own context, so on the test's thread and without a
  // lock.
  std::vector<Item> items;

 private:
  static void on_call(GDBusConnection*, const gchar* sender, const gchar*, const gchar*,
                      const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation,
                      gpointer data) {
    auto* self = static_cast<FakeWatcher*>(data);
    if (g_strcmp0(method, "RegisterStatusNotifierItem") == 0) {
      const gchar* service = nullptr;
      // "&s" borrows the text from parameters; push_back below copies it into strings that outlive
      // the call.
      g_variant_get(parameters, "(&s)", &service);
      // An item names either its object path (on the caller's connection) or a bus name.
      if (service[0] == '/') {
        // The sender is the caller's unique name: ":1.42" registering "/Item" is kept as {":1.42",
        // "/Item"}.
        self->items.push_back({sender, service});
      } else {
        self->items.push_back({service, "/StatusNotifierItem"});
      }
    }
    // Host registration is acknowledged too, with nothing recorded. Without a reply the caller
    // would wait until its time-out.
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }
  static GVariant* on_get_property(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                   const gchar* property, GError**, gpointer data) {
    auto* self = static_cast<FakeWatcher*>(data);
    // Tells the item that a panel is present to show it.
    if (g_strcmp0(property, "IsStatusNotifierHostRegistered") == 0) return g_variant_new_boolean(TRUE);
    if (g_strcmp0(property, "ProtocolVersion") == 0) return g_variant_new_int32(0);
    GVariantBuilder names;
    g_variant_builder_init(&names, G_VARIANT_TYPE("as"));
    for (const auto& item : self->items) {
      // A bus name and path are joined without a separator, as in ":1.42/StatusNotifierItem"; the
      // builder copies the temporary string.
      g_variant_builder_add(&names, "s", (item.bus_name + item.path).c_str());
    }
    return g_variant_builder_end(&names);
  }

  GDBusConnection* bus_;
  GDBusNodeInfo* info_ = nullptr;
  guint object_ = 0;
  guint owner_ = 0;
};

// Blocks for at most 10 seconds without serving the test's main context. An error returns null and
// also records a test failure, so a failed call inside pump_until fails the test even if a later
// try succeeds.
GVariantPtr call(GDBusConnection* bus, const std::string& name, const std::string& path,
                 const char* interface, const char* method, GVariant* parameters) {
  GError* raw = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(bus, name.c_str(), path.c_str(), interface, method,
                                                parameters, nullptr, G_DBUS_CALL_FLAGS_NONE, 10000,
                                                nullptr, &raw);
  GErrorPtr error = adopt(raw);
  EXPECT_TRUE(reply) << method << ": " << (error ? error->message : "");
  return GVariantPtr(reply);
}

struct Entry {
  gint32 id;
  std::string label;
};

// The top level of the item's menu as the panel reads it.
std::vector<Entry> menu_entries(GDBusConnection* bus, const std::string& name,
                                const std::string& path) {
  std::vector<Entry> entries;
  const char* properties[] = {"label", nullptr};
  // Parent 0 is the menu's root and depth 1 stops at its direct children; label is the one
  // property asked for.
  GVariantPtr layout = call(bus, name, path, "com.canonical.dbusmenu", "GetLayout",
                            g_variant_new("(ii^as)", 0, 1, properties));
  if (!layout) return entries;
  guint32 revision = 0;
  GVariant* root = nullptr;
  // "@" hands out the nested tuple as a new reference, which owned_root releases. Its members are
  // id, properties and children, hence index 2 below.
  g_variant_get(layout.get(), "(u@(ia{sv}av))", &revision, &root);
  GVariantPtr owned_root(root);
  GVariantPtr children(g_variant_get_child_value(root, 2));
  for (gsize i = 0; i < g_variant_n_children(children.get()); ++i) {
    // The children are an array of variants, so each one must be unboxed before its id and
    // properties can be read.
    GVariantPtr boxed(g_variant_get_child_value(children.get(), i));
    GVariantPtr child(g_variant_get_variant(boxed.get()));
    gint32 id = 0;
    GVariant* props = nullptr;
    g_variant_get_child(child.get(), 0, "i", &id);
    props = g_variant_get_child_value(child.get(), 1);
    GVariantPtr owned_props(props);
    // A lookup that finds no label leaves this untouched, so an entry without one gets an empty
    // label.
    const gchar* label = "";
    g_variant_lookup(props, "label", "&s", &label);
    entries.push_back({id, label});
  }
  return entries;
}

// Drops the ids, which the menu hands out, so that a comparison covers text and order alone.
std::vector<std::string> labels_of(const std::vector<Entry>& entries) {
  std::vector<std::string> labels;
  for (const auto& entry : entries) labels.push_back(entry.label);
  return labels;
}

bool name_has_owner(GDBusConnection* bus, const char* name) {
  GVariantPtr reply = call(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                           "org.freedesktop.DBus", "NameHasOwner", g_variant_new("(s)", name));
  // "b" writes a gboolean, which is wider than a C++ bool. It stays FALSE when the call fails.
  gboolean owned = FALSE;
  if (reply) g_variant_get(reply.get(), "(b)", &owned);
  return owned;
}

// Key and Digit prefixes are dropped, Control becomes Ctrl and Super becomes Windows; with no
// shortcut the brackets go too.
TEST(PolishMenuLabel, NamesTheShortcutAsThePageDoes) {
  const struct {
    const char* accelerator;
    const char* label;
  } cases[] = {
      {"Alt+KeyJ", "优化所选文字 (Alt+J)"},
      {"Control+Shift+Digit7", "优化所选文字 (Ctrl+Shift+7)"},
      {"Super+Space", "优化所选文字 (Windows+Space)"},
      {"", "优化所选文字"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.accelerator);
    EXPECT_EQ(polish_menu_label(c.accelerator), c.label);
  }
}

TEST(Tray, TheItemRegistersWhenAWatcherAppearsAndItsQuitEntryEndsTheProgram) {
  const char* binary = std::getenv("TESSIVO_BINARY");
  ASSERT_TRUE(binary);
  GError* raw = nullptr;
  GObjectPtr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw));
  GErrorPtr error = adopt(raw);
  ASSERT_TRUE(bus) << (error ? error->message : "");

  const pid_t pid = fork();
  if (pid == 0) {
    // Set after the fork, so only the program sees it and the test's own environment is unchanged.
    setenv("TESSIVO_NO_DIALOG", "1", 1);
    execl(binary, binary, static_cast<char*>(nullptr));
    // Reached only if execl fails. _exit skips the exit handlers and buffers inherited from the
    // test process.
    _exit(127);
  }
  std::optional<int> status;
  // Polls without blocking and keeps the first result, since a child can be reaped only once. An
  // exit gives its own code; death by SIGKILL, signal 9, gives 128 + 9 = 137.
  auto ended = [&] {
    int raw_status = 0;
    if (!status && waitpid(pid, &raw_status, WNOHANG) == pid) {
      status = WIFEXITED(raw_status) ? WEXITSTATUS(raw_status) : 128 + WTERMSIG(raw_status);
    }
    return status.has_value();
  };
  // Cleans up on every return from the test, including a failed ASSERT. Once status is set the pid
  // has been reaped and may belong to another process, so it is not signalled. Declared after
  // status, it is destroyed before it.
  struct Reaper {
    pid_t pid;
    std::optional<int>& status;
    ~Reaper() {
      if (!status) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
      }
    }
  } reaper{pid, status};

  // The program runs before any panel does, as at a login where the panel is slower.
  ASSERT_TRUE(pump_until([&] { return name_has_owner(bus.get(), "com.corvane.tessivo"); }, 60s));
  FakeWatcher watcher(bus.get());
  ASSERT_TRUE(pump_until([&] { return !watcher.items.empty(); }, 30s))
      << "no item registered with the watcher";
  ASSERT_EQ(watcher.items.size(), 1u);
  // A copy, because a later registration served by pump_until could reallocate the vector.
  const auto item = watcher.items.front();

  GVariantPtr menu_property =
      call(bus.get(), item.bus_name, item.path, "org.freedesktop.DBus.Properties", "Get",
           g_variant_new("(ss)", "org.kde.StatusNotifierItem", "Menu"));
  ASSERT_TRUE(menu_property);
  GVariant* boxed = nullptr;
  g_variant_get(menu_property.get(), "(v)", &boxed);
  GVariantPtr owned_boxed(boxed);
  // g_variant_get_string accepts an object path as well as a plain string.
  const std::string menu_path = g_variant_get_string(boxed, nullptr);

  // The label names the shortcut once the settings page has registered it.
  std::vector<Entry> entries;
  // The page's actions follow the polish entry once the page has mirrored them.
  const std::vector<std::string> expected = {"设置…", "优化所选文字 (Alt+J)", "译成英文", "精简",
                                             "更正式", "纠错", "退出"};
  // The last poll's result stays in entries. EXPECT lets a time-out go on to the next assertion,
  // which prints both lists.
  EXPECT_TRUE(pump_until([&] {
    entries = menu_entries(bus.get(), item.bus_name, menu_path);
    return labels_of(entries) == expected;
  }, 90s));
  ASSERT_EQ(labels_of(entries), expected);

  // The label check above guarantees that the last entry is "退出". The event carries the entry's
  // id, its type, a data value and a timestamp.
  call(bus.get(), item.bus_name, menu_path, "com.canonical.dbusmenu", "Event",
       g_variant_new("(isvu)", entries.back().id, "clicked", g_variant_new_int32(0), 0u));
  ASSERT_TRUE(pump_until(ended, 30s)) << "the program did not end";
  EXPECT_EQ(status, 0);
}

}  // namespace
}  // namespace tessivo
