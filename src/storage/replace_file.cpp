#include "storage/replace_file.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include <glib/gstdio.h>

#include <string>

namespace tessivo {
namespace {

std::string system_error(int code) { return g_strerror(code); }

// Writes everything, resuming after interrupted or partial writes.
bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

}  // namespace

Status replace_file(const std::string& path, std::string_view bytes, int mode) {
  // The temporary name starts with a dot so that a file left behind by a crash stays out of
  // sight; it lives in the same directory because rename only replaces atomically within one
  // file system.
  const std::size_t slash = path.rfind('/');
  const std::string directory = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  std::string temporary = directory + "." + name + ".XXXXXX";

  const int fd = g_mkstemp_full(temporary.data(), O_WRONLY | O_CLOEXEC, mode);
  if (fd < 0) return make_error(system_error(errno));

  int failure = 0;
  if (!write_all(fd, bytes) || ::fsync(fd) != 0) failure = errno;
  if (::close(fd) != 0 && failure == 0) failure = errno;
  if (failure == 0 && ::rename(temporary.c_str(), path.c_str()) != 0) failure = errno;
  if (failure != 0) {
    ::unlink(temporary.c_str());
    return make_error(system_error(failure));
  }
  return {};
}

}  // namespace tessivo
