// The fault table: each row makes one real component misbehave (a provider, the keyring daemon,
// the file system) and checks that the user gets a clear text, that nothing hangs or crashes, and
// that what must survive the fault does.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>

#include "desktop/portal/remote_keyboard.h"
#include "provider/polish.h"
#include "provider/provider_test_support.h"
#include "storage/credential_store.h"
#include "storage/login_item.h"
#include "storage/settings_file.h"
#include "storage/temp_dir.h"
#include "support/loopback_server.h"

namespace tessivo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// What one row saw: the text the user would read, and every damage found beyond it.
struct Observed {
  std::optional<std::string> skipped;  // why the row could not run here
  std::string text;
  std::vector<std::string> damage;
  std::string measured;  // shown in the test's output, for the record
};

struct FaultRow {
  std::string name;
  std::function<Observed()> provoke;
  std::string expected_text;  // the text must start with this
};

// The largest resident size of this process since the last reset, in KiB.
long peak_resident_kib() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

// Resets the peak to the current size, so the peak afterwards is what the row itself needed.
void reset_peak_resident() { std::ofstream("/proc/self/clear_refs") << "5"; }

Observed endless_provider() {
  constexpr std::size_t kChunk = 1 << 20;
  constexpr std::size_t kTotal = 200 * kChunk;
  testing::LoopbackServer server;
  server.on_post("/v1/chat/completions", [](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("application/json", [](size_t offset, httplib::DataSink& sink) {
      static const std::string chunk(kChunk, 'x');
      if (offset >= kTotal) {
        sink.done();
        return true;
      }
      return sink.write(chunk.data(), chunk.size());
    });
  });
  reset_peak_resident();
  const long before = peak_resident_kib();
  const HttpLimits patient{10s, 120s};
  const auto result = polish_with_ai(testing::chat_settings(server.url("/v1")), "k", "x", patient);
  const long grown_mib = (peak_resident_kib() - before) / 1024;

  Observed observed;
  observed.text = result.ok() ? "answered: " + result.value().substr(0, 40) : result.error();
  observed.measured = "peak resident size grew by " + std::to_string(grown_mib) + " MiB";
  // The body is cut off at 8 MiB; what the process grows by stays far below the 200 MiB sent.
  if (grown_mib > 64) observed.damage.push_back("peak memory grew by " + std::to_string(grown_mib) + " MiB");
  return observed;
}

// The process id of the Secret Service on the session bus.
std::optional<pid_t> keyring_daemon() {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) {
    g_error_free(error);
    return std::nullopt;
  }
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetConnectionUnixProcessID",
      g_variant_new("(s)", "org.freedesktop.secrets"), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
      &error);
  g_object_unref(bus);
  if (!reply) {
    g_error_free(error);
    return std::nullopt;
  }
  guint32 pid = 0;
  g_variant_get(reply, "(u)", &pid);
  g_variant_unref(reply);
  return static_cast<pid_t>(pid);
}

Observed keyring_killed_mid_save() {
  Observed observed;
  const auto daemon = keyring_daemon();
  if (!daemon) {
    observed.skipped = "no Secret Service runs in this session";
    return observed;
  }
  // Stopped, the daemon holds the save's first call unanswered; killed, it never answers it.
  ::kill(*daemon, SIGSTOP);
  auto saving = std::async(std::launch::async, [] { return save_api_key("deepseek", "sk-fault-row", 30s); });
  std::this_thread::sleep_for(500ms);
  ::kill(*daemon, SIGKILL);
  if (saving.wait_for(40s) != std::future_status::ready) {
    observed.damage.push_back("the save still waits 40 s after the daemon died");
    observed.text = "(no answer)";
    saving.wait();
    return observed;
  }
  const Status saved = saving.get();
  observed.text = saved.ok() ? "saved" : saved.error();
  return observed;
}

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

Observed settings_on_a_full_disk() {
  Observed observed;
  if (::geteuid() != 0) {
    observed.skipped = "mounting a small file system needs root";
    return observed;
  }
  // The mount is private to this thread's own mount namespace and goes with it.
  if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    observed.skipped = "no private mount namespace here";
    return observed;
  }
  testing::TempDir home;
  if (::mount("tmpfs", home.path().c_str(), "tmpfs", 0, "size=64k,mode=0700") != 0) {
    observed.skipped = "could not mount a small tmpfs";
    return observed;
  }
  testing::ScopedEnv config("XDG_CONFIG_HOME", home.path().c_str());
  PolishSettingsState state;
  const PolishSettings first{"deepseek", "openai-chat", "https://api.example/v1", "m", "短的规则"};
  if (auto synced = sync_polish_settings(state, first); !synced) {
    observed.damage.push_back("the first save failed: " + synced.error());
  }
  const fs::path file = fs::path(home.path()) / "com.corvane.tessivo" / "polish-settings.json";
  const std::string before = read_text(file);
  {
    // Fill what is left of the file system.
    std::ofstream filler(fs::path(home.path()) / "filler", std::ios::binary);
    const std::string block(4096, 'f');
    for (int i = 0; i < 64 && filler.write(block.data(), block.size()); ++i) filler.flush();
  }
  PolishSettings second = first;
  second.systemPrompt = std::string(32 * 1024, 'p');
  const Status synced = sync_polish_settings(state, second);
  observed.text = synced.ok() ? "saved" : synced.error();
  if (read_text(file) != before) observed.damage.push_back("the old file changed");
  if (state.lock().value() != std::optional<PolishSettings>(second)) {
    observed.damage.push_back("the new record is not in memory");
  }
  for (const auto& entry : fs::directory_iterator(file.parent_path())) {
    if (entry.path() != file) observed.damage.push_back("left behind: " + entry.path().filename().string());
  }
  ::umount2(home.path().c_str(), MNT_DETACH);
  return observed;
}

// Runs `read` on a thread of its own and gives it five seconds. A read that blocks on the FIFO at
// `fifo` is then released by opening the FIFO's other end, so that the row ends either way.
template <class T>
std::optional<T> within_five_seconds(std::function<T()> read, const fs::path& fifo) {
  auto reading = std::async(std::launch::async, std::move(read));
  if (reading.wait_for(5s) == std::future_status::ready) return reading.get();
  { std::ofstream release(fifo); }
  reading.wait();
  return std::nullopt;
}

Observed fifo_at_the_autostart_entry() {
  Observed observed;
  testing::TempDir home;
  testing::ScopedEnv config("XDG_CONFIG_HOME", home.path().c_str());
  const fs::path entry = fs::path(home.path()) / "autostart" / "com.corvane.tessivo.desktop";
  fs::create_directories(entry.parent_path());
  ::mkfifo(entry.c_str(), 0600);
  const auto answer = within_five_seconds<Result<bool>>([] { return login_item_enabled(); }, entry);
  if (!answer) {
    observed.damage.push_back("reading the entry waited on the FIFO");
    observed.text = "(no answer)";
  } else if (!answer->ok()) {
    observed.text = answer->error();
  } else {
    observed.text = answer->value() ? "on" : "off";
  }
  return observed;
}

Observed huge_autostart_entry() {
  Observed observed;
  testing::TempDir home;
  testing::ScopedEnv config("XDG_CONFIG_HOME", home.path().c_str());
  const fs::path entry = fs::path(home.path()) / "autostart" / "com.corvane.tessivo.desktop";
  fs::create_directories(entry.parent_path());
  {
    // A sparse file: 2 GiB to read, next to nothing on the disk.
    std::ofstream(entry) << "[Desktop Entry]\nExec=tessivo --background\n";
  }
  fs::resize_file(entry, 2ull << 30);
  reset_peak_resident();
  const long before = peak_resident_kib();
  const auto answer = login_item_enabled();
  const long grown_mib = (peak_resident_kib() - before) / 1024;
  observed.text = answer.ok() ? (answer.value() ? "on" : "off") : answer.error();
  observed.measured = "peak resident size grew by " + std::to_string(grown_mib) + " MiB";
  if (grown_mib > 16) observed.damage.push_back("peak memory grew by " + std::to_string(grown_mib) + " MiB");
  return observed;
}

Observed fifo_at_the_restore_token() {
  Observed observed;
  testing::TempDir folder;
  const fs::path token = fs::path(folder.path()) / "remote-desktop-token";
  ::mkfifo(token.c_str(), 0600);
  const portal::RestoreTokenFile file(token.string());
  const auto read = within_five_seconds<std::optional<std::string>>([&file] { return file.read(); }, token);
  if (!read) {
    observed.damage.push_back("reading the token waited on the FIFO");
    observed.text = "(no answer)";
  } else {
    observed.text = *read ? "a token" : "no token";
  }
  return observed;
}

class Faults : public ::testing::TestWithParam<FaultRow> {};

TEST_P(Faults, TheUserIsToldClearlyAndNothingElseBreaks) {
  const FaultRow& row = GetParam();
  // Run on a thread of its own: a row may change its thread's mount namespace.
  const Observed observed = std::async(std::launch::async, row.provoke).get();
  if (observed.skipped) GTEST_SKIP() << *observed.skipped;
  std::cout << row.name << ": " << observed.text << (observed.measured.empty() ? "" : " (" + observed.measured + ")")
            << "\n";
  EXPECT_TRUE(observed.text.starts_with(row.expected_text)) << observed.text;
  EXPECT_LT(observed.text.size(), 2048u) << "the text is not compact";
  for (const auto& damage : observed.damage) ADD_FAILURE() << damage;
}

INSTANTIATE_TEST_SUITE_P(
    Table, Faults,
    ::testing::Values(
        FaultRow{"ProviderStreams200MiB", endless_provider, "读取 AI 响应失败：响应超过 8 MiB，已停止读取"},
        FaultRow{"SettingsFolderOnAFullFileSystem", settings_on_a_full_disk,
                 "无法保存Tessivo设置：No space left on device"},
        // A FIFO is no entry the desktop starts: the switch reads off, at once.
        FaultRow{"AutostartEntryIsAFifo", fifo_at_the_autostart_entry, "off"},
        FaultRow{"AutostartEntryIs2GiB", huge_autostart_entry,
                 "无法读取登录启动项：文件超过 65536 字节"},
        FaultRow{"RestoreTokenIsAFifo", fifo_at_the_restore_token, "no token"},
        // Last: the session has no keyring after it.
        FaultRow{"KeyringDaemonKilledMidSave", keyring_killed_mid_save,
                 "保存 API Key 失败：无法连接系统钥匙串服务。"}),
    [](const ::testing::TestParamInfo<FaultRow>& info) { return info.param.name; });

}  // namespace
}  // namespace tessivo
