#include "storage/settings_file.h"

#include <errno.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <glib.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/names.h"
#include "storage/replace_file.h"

namespace tessivo {
namespace {

constexpr const char* kFileName = "polish-settings.json";

bool is_absolute(const char* path) { return path != nullptr && path[0] == '/'; }

std::string without_trailing_slashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// The home directory as the user's session names it ($HOME), else as the user database does.
// Relative values are ignored: they would put the settings wherever the program was started.
Result<std::string> home_directory() {
  const char* home = g_getenv("HOME");
  if (is_absolute(home)) return std::string(home);

  const uid_t uid = ::getuid();
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  const int code = ::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found);
  if (code == 0 && found != nullptr && is_absolute(found->pw_dir)) return std::string(found->pw_dir);

  std::string why = "there is no home directory: HOME is not set to an absolute path and the user "
                    "database has no home directory for user " +
                    std::to_string(uid);
  if (code != 0) why += " (" + std::string(g_strerror(code)) + ")";
  return make_error(std::move(why));
}

std::string parent_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {};
  return slash == 0 ? std::string("/") : path.substr(0, slash);
}

// The settings file holds five short fields and a prompt; anything far larger is not ours.
constexpr off_t kMaxFileBytes = static_cast<off_t>(limits::kMaxSettingsFileBytes);

// Reads the file only when it is a regular file of sane size. Opening without blocking keeps a
// FIFO put in its place from stalling the start-up, and the size check keeps a device such as
// /dev/zero, or a huge file, from filling memory.
Result<std::string> read_whole_file(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return make_error(g_strerror(errno));
  const auto fail = [fd](std::string reason) {
    ::close(fd);
    return make_error(std::move(reason));
  };
  struct stat metadata {};
  if (::fstat(fd, &metadata) != 0) return fail(g_strerror(errno));
  if (S_ISDIR(metadata.st_mode)) return fail(g_strerror(EISDIR));
  if (!S_ISREG(metadata.st_mode)) return fail("not a regular file");
  if (metadata.st_size > kMaxFileBytes) return fail("the file is larger than 1 MiB");

  std::string contents;
  char chunk[16384];
  for (;;) {
    const ssize_t got = ::read(fd, chunk, sizeof chunk);
    if (got < 0) {
      if (errno == EINTR) continue;
      return fail(g_strerror(errno));
    }
    if (got == 0) break;
    contents.append(chunk, static_cast<std::size_t>(got));
    // The file may grow while it is read.
    if (contents.size() > static_cast<std::size_t>(kMaxFileBytes)) {
      return fail("the file is larger than 1 MiB");
    }
  }
  ::close(fd);
  return contents;
}

// The prompt is the user's own writing and may be private: the folder is the user's alone,
// also when an earlier version created it with the umask's wider mode.
Status make_private_directory(const std::string& directory) {
  if (g_mkdir_with_parents(directory.c_str(), 0700) != 0) return make_error(g_strerror(errno));
  struct stat metadata {};
  if (::stat(directory.c_str(), &metadata) == 0 && (metadata.st_mode & 077) != 0) {
    ::chmod(directory.c_str(), metadata.st_mode & 07700);
  }
  return {};
}

}  // namespace

Result<std::string> user_config_home() {
  const char* configured = g_getenv("XDG_CONFIG_HOME");
  if (is_absolute(configured)) return without_trailing_slashes(configured);
  auto home = home_directory();
  if (!home) return std::move(home).take_error();
  return without_trailing_slashes(std::move(home).value()) + "/.config";
}

Result<std::string> user_data_home() {
  const char* configured = g_getenv("XDG_DATA_HOME");
  if (is_absolute(configured)) return without_trailing_slashes(configured);
  auto home = home_directory();
  if (!home) return std::move(home).take_error();
  return without_trailing_slashes(std::move(home).value()) + "/.local/share";
}

Result<std::string> polish_settings_path() {
  auto base = user_config_home();
  if (!base) return make_error("无法定位Tessivo设置目录：" + base.error());
  return std::move(base).value() + "/" + names::kFilesFolder + "/" + kFileName;
}

Status sync_polish_settings(PolishSettingsState& state, PolishSettings settings) {
  {
    auto access = state.lock();
    if (access.damaged()) return make_error("无法同步Tessivo设置。");
    access.value() = std::move(settings);
  }
  // From here on the new record is in effect in memory, whatever happens to the file.

  auto path = polish_settings_path();
  if (!path) return std::move(path).take_error();

  PolishSettings copy;
  {
    auto access = state.lock();
    if (access.damaged()) return make_error("无法读取Tessivo设置。");
    if (!access.value()) return make_error("没有可保存的Tessivo设置。");
    copy = *access.value();
  }

  auto text = format_polish_settings(copy);
  if (!text) return make_error("无法序列化Tessivo设置：" + text.error());

  const std::string directory = parent_of(path.value());
  if (!directory.empty()) {
    if (auto made = make_private_directory(directory); !made) {
      return make_error("无法创建Tessivo设置目录：" + made.error());
    }
  }

  // Written through a temporary file and a rename, so a crash during the write can never leave
  // a half-written file that would stop the next start-up.
  if (auto written = replace_file(path.value(), text.value(), 0600); !written) {
    return make_error("无法保存Tessivo设置：" + written.error());
  }
  return {};
}

Status load_polish_settings(PolishSettingsState& state) {
  auto path = polish_settings_path();
  if (!path) return std::move(path).take_error();

  // No file (or one the system will not even describe) means nothing was saved yet.
  struct stat metadata {};
  if (::stat(path.value().c_str(), &metadata) != 0) return {};

  auto contents = read_whole_file(path.value());
  if (!contents) return make_error("无法读取Tessivo设置：" + contents.error());

  auto settings = parse_polish_settings(contents.value());
  if (!settings) return make_error("Tessivo设置文件无效：" + settings.error());

  auto access = state.lock();
  if (access.damaged()) return make_error("无法载入Tessivo设置。");
  access.value() = std::move(settings).value();
  return {};
}

}  // namespace tessivo
