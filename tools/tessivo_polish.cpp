// tessivo-polish: sends standard input to Tessivo's text service and prints the rewrite.
//
// The service answers only after the provider has, which may take up to its own 100 s limit,
// so this client waits longer than D-Bus's default 25 s before it gives up.

#include <gio/gio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "common/names.h"

namespace {

using namespace tessivo::names;

// Longer than the service's own deadline for the longest answer time-out a provider may be
// given (600 s) plus its margin, so the service's answer, not this client's wait, ends a call.
constexpr int kReplyTimeoutMs = 650000;

std::string usage() {
  return std::string(
             "用法：tessivo-polish [--action ID] [--help]\n"
             "\n"
             "从标准输入读取全部文字，交给Tessivo优化，再把结果写到标准输出（不追加换行）。\n"
             "--action ID 用这个动作的提示词和模型（tessivo --list-actions 列出动作）。\n"
             "Tessivo没有运行时，会话总线会先启动它。使用Tessivo中保存的模型设置和 API Key。\n"
             "\n"
             "失败时把错误说明写到标准错误，退出状态为 1；参数错误时为 2。\n"
             "\n"
             "Usage: tessivo-polish [--action ID] [--help]\n"
             "Reads all of standard input, has Tessivo rewrite it (D-Bus: ") +
         kBusName + ",\n" + kObjectPath + ", " + kInterfaceName + "." + kMethodName +
         ") and writes the rewrite\n"
         "to standard output without an added line break. With --action ID the action's prompt\n"
         "and model are used (" + kActionMethodName + "). On failure the error text goes to\n"
         "standard error and the exit status is 1.\n";
}

int fail(std::string_view message) {
  std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
  return 1;
}

bool read_all(int fd, std::string& out) {
  char buffer[65536];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n == 0) return true;
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    out.append(buffer, static_cast<std::size_t>(n));
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Empty: the default action, through the method every version of the service has.
  std::string action;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::fputs(usage().c_str(), stdout);
      return 0;
    }
    if (std::strcmp(argv[i], "--action") == 0 && action.empty() && i + 1 < argc &&
        argv[i + 1][0] != '\0') {
      action = argv[++i];
      continue;
    }
    if (std::strncmp(argv[i], "--action=", 9) == 0 && action.empty() && argv[i][9] != '\0') {
      action = argv[i] + 9;
      continue;
    }
    std::fprintf(stderr, "tessivo-polish: 未知参数 %s\n\n%s", argv[i], usage().c_str());
    return 2;
  }
  if (!g_utf8_validate(action.data(), static_cast<gssize>(action.size()), nullptr)) {
    std::fprintf(stderr, "tessivo-polish: 动作 ID 不是有效的 UTF-8 文字。\n");
    return 2;
  }

  std::string text;
  if (!read_all(STDIN_FILENO, text)) {
    return fail(std::string("无法读取标准输入：") + std::strerror(errno));
  }
  // D-Bus carries only valid UTF-8 without NUL characters.
  if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) {
    return fail("标准输入不是有效的 UTF-8 文字。");
  }

  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) {
    const int status = fail(error->message);
    g_error_free(error);
    return status;
  }

  GVariant* reply = g_dbus_connection_call_sync(
      bus, kBusName, kObjectPath, kInterfaceName, action.empty() ? kMethodName : kActionMethodName,
      action.empty() ? g_variant_new("(s)", text.c_str())
                     : g_variant_new("(ss)", action.c_str(), text.c_str()),
      G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, kReplyTimeoutMs, nullptr, &error);
  g_object_unref(bus);
  if (!reply) {
    // The service's message is the finished error text; GDBus puts the error name in front of
    // it, which the user has no use for.
    if (g_dbus_error_is_remote_error(error)) g_dbus_error_strip_remote_error(error);
    const int status = fail(error->message);
    g_error_free(error);
    return status;
  }

  const gchar* rewrite = nullptr;
  g_variant_get(reply, "(&s)", &rewrite);
  const std::size_t length = std::strlen(rewrite);
  const bool written = std::fwrite(rewrite, 1, length, stdout) == length;
  g_variant_unref(reply);
  if (!written || std::fflush(stdout) != 0) {
    return fail(std::string("无法写出优化结果：") + std::strerror(errno));
  }
  return 0;
}
