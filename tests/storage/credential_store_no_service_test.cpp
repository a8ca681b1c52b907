// The credential store when the Secret Service is absent, never answers or stays locked. The process talks to
// a private, bare message bus of its own that offers no services at all.
#include <gio/gio.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <future>
#include <string>
#include <thread>

#include "storage/credential_store.h"
#include "storage/temp_dir.h"

namespace tessivo {
namespace {

using namespace std::chrono_literals;

constexpr const char* kBusConfig = R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=DIR</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";

// A dbus-daemon with no service directories, started before anything in this process touches
// the session bus, and stopped (and reaped) at the end.
class BareBus : public ::testing::Environment {
 public:
  void SetUp() override {
    std::string config = kBusConfig;
    config.replace(config.find("DIR"), 3, dir_.path());
    const std::string config_path = dir_.path() + "/bus.conf";
    std::ofstream(config_path) << config;

    const std::string config_arg = "--config-file=" + config_path;
    const char* argv[] = {"dbus-daemon", config_arg.c_str(), "--nofork", "--print-address", nullptr};
    int out = -1;
    GError* error = nullptr;
    ASSERT_TRUE(g_spawn_async_with_pipes(nullptr, const_cast<char**>(argv), nullptr,
                                         GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD),
                                         nullptr, nullptr, &pid_, nullptr, &out, nullptr, &error))
        << error->message;

    std::string address;
    char c = 0;
    pollfd ready{out, POLLIN, 0};
    while (address.find('\n') == std::string::npos && ::poll(&ready, 1, 10000) == 1 && ::read(out, &c, 1) == 1) {
      address += c;
    }
    ::close(out);
    ASSERT_NE(address.find('\n'), std::string::npos) << "the bus printed no address";
    address.pop_back();
    setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
  }

  void TearDown() override {
    // GLib ends the process when its shared session connection loses the bus; that is not what
    // this test is about.
    if (GDBusConnection* shared = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {
      g_dbus_connection_set_exit_on_close(shared, FALSE);
      g_object_unref(shared);
    }
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    for (int i = 0; i < 100 && ::waitpid(pid_, nullptr, WNOHANG) == 0; ++i) std::this_thread::sleep_for(50ms);
    if (::waitpid(pid_, nullptr, WNOHANG) == 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }

 private:
  testing::TempDir dir_;
  GPid pid_ = 0;
};

const auto* const kBus = ::testing::AddGlobalTestEnvironment(new BareBus);

TEST(NoSecretService, EveryOperationFailsWithTheBusErrorInsteadOfWaiting) {
  // The time-out is far longer than the answer takes: the text shows the bus answered.
  constexpr auto kLong = 20s;
  const std::string reason = "无法连接系统钥匙串服务。请确认钥匙串服务正在运行。";

  EXPECT_EQ(save_api_key("deepseek", "sk-1", kLong).error(), "保存 API Key 失败：" + reason);
  const auto saved = api_key_saved("deepseek", kLong);
  ASSERT_TRUE(saved.ok()) << saved.error();
  EXPECT_FALSE(saved.value());
  EXPECT_EQ(read_api_key(key_entry("deepseek").value(), kLong).error(), reason);
}

// Owns the service's name and swallows every call addressed to it, like a keyring waiting on a
// password prompt that nobody answers.
GDBusMessage* swallow_calls(GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer) {
  if (incoming && g_dbus_message_get_message_type(message) == G_DBUS_MESSAGE_TYPE_METHOD_CALL) {
    g_object_unref(message);
    return nullptr;
  }
  return message;
}

TEST(NoSecretService, AServiceThatNeverAnswersTimesOutAsAFailure) {
  GError* error = nullptr;
  GDBusConnection* silent = g_dbus_connection_new_for_address_sync(
      getenv("DBUS_SESSION_BUS_ADDRESS"),
      GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                           G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  ASSERT_NE(silent, nullptr) << error->message;
  g_dbus_connection_add_filter(silent, swallow_calls, nullptr, nullptr);
  GVariant* reply = g_dbus_connection_call_sync(
      silent, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
      g_variant_new("(su)", "org.freedesktop.secrets", 4u), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000,
      nullptr, &error);
  ASSERT_NE(reply, nullptr) << error->message;
  guint32 answer = 0;
  g_variant_get(reply, "(u)", &answer);
  g_variant_unref(reply);
  ASSERT_EQ(answer, 1u) << "could not own the service name";

  EXPECT_EQ(save_api_key("deepseek", "sk-1", 300ms).error(),
            "保存 API Key 失败：系统钥匙串在 300 毫秒内没有响应。");
  EXPECT_EQ(api_key_saved("deepseek", 300ms).value(), false);
  EXPECT_EQ(read_api_key(key_entry("deepseek").value(), 2s).error(),
            "系统钥匙串在 2 秒内没有响应。");

  g_dbus_connection_close_sync(silent, nullptr, nullptr);
  g_object_unref(silent);
}

// A keyring whose collection stays locked: the daemon refuses every search as it refuses a locked
// collection when the user dismisses the unlock prompt.
void refuse_as_locked(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
                      GDBusMethodInvocation* invocation, gpointer) {
  g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.Secret.Error.IsLocked",
                                             "Cannot search items of a locked collection");
}

TEST(NoSecretService, ALockedKeyringIsSaidSo) {
  GError* error = nullptr;
  GDBusConnection* keyring = g_dbus_connection_new_for_address_sync(
      getenv("DBUS_SESSION_BUS_ADDRESS"),
      GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                           G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  ASSERT_NE(keyring, nullptr) << error->message;
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(
      "<node><interface name='org.freedesktop.Secret.Service'><method name='SearchItems'>"
      "<arg type='a{ss}' direction='in'/><arg type='ao' direction='out'/><arg type='ao' direction='out'/>"
      "</method></interface></node>",
      &error);
  ASSERT_NE(node, nullptr) << error->message;
  const GDBusInterfaceVTable vtable = {refuse_as_locked, nullptr, nullptr, {}};
  const guint object = g_dbus_connection_register_object(keyring, "/org/freedesktop/secrets", node->interfaces[0],
                                                         &vtable, nullptr, nullptr, &error);
  ASSERT_NE(object, 0u) << error->message;
  GVariant* reply = g_dbus_connection_call_sync(
      keyring, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
      g_variant_new("(su)", "org.freedesktop.secrets", 4u), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000,
      nullptr, &error);
  ASSERT_NE(reply, nullptr) << error->message;
  g_variant_unref(reply);

  // The fake answers on this thread's default context, so the save runs on a thread of its own.
  auto saving = std::async(std::launch::async, [] { return save_api_key("deepseek", "sk-1", 10s); });
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (saving.wait_for(10ms) != std::future_status::ready && std::chrono::steady_clock::now() < deadline) {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
  }
  ASSERT_EQ(saving.wait_for(0s), std::future_status::ready);
  EXPECT_EQ(saving.get().error(), "保存 API Key 失败：系统钥匙串已锁定。请解锁钥匙串后重试。");

  g_dbus_connection_unregister_object(keyring, object);
  g_dbus_node_info_unref(node);
  g_dbus_connection_close_sync(keyring, nullptr, nullptr);
  g_object_unref(keyring);
}

}  // namespace
}  // namespace tessivo
