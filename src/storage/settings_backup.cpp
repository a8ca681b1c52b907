#include "storage/settings_backup.h"

#include <fcntl.h>
#include <glib.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>

namespace tessivo {

Result<std::string> set_aside_settings_file(const std::string& path, std::time_t now) {
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  const std::string base = path + ".broken-" + stamp;

  // An earlier backup of the same second is never overwritten: the rename refuses a name that
  // exists, and the next number is tried.
  for (int attempt = 1; attempt <= 100; ++attempt) {
    const std::string target = attempt == 1 ? base : base + "-" + std::to_string(attempt);
    if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) {
      return target;
    }
    // A file system without the refusing rename gets a check before a plain one.
    if (errno == EINVAL) {
      if (::access(target.c_str(), F_OK) == 0) continue;
      if (::rename(path.c_str(), target.c_str()) == 0) return target;
    }
    if (errno != EEXIST) {
      return make_error("无法备份Tessivo设置文件：" + std::string(g_strerror(errno)));
    }
  }
  return make_error("无法备份Tessivo设置文件：" + std::string(g_strerror(EEXIST)));
}

}  // namespace tessivo
