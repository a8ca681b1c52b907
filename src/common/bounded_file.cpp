#include "common/bounded_file.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tessivo {
namespace {

BoundedFile fault(BoundedReadFault kind, std::string reason) {
  BoundedFile file;
  file.fault = kind;
  file.reason = std::move(reason);
  return file;
}

BoundedFile system_fault(int error) {
  if (error == ENOENT || error == ENOTDIR) return fault(BoundedReadFault::kMissing, strerror(error));
  // O_NOFOLLOW answers ELOOP for a symbolic link in the last place of the path.
  if (error == ELOOP) return fault(BoundedReadFault::kNotRegular, "是符号链接，不是普通文件");
  return fault(BoundedReadFault::kFailed, strerror(error));
}

// Closes the descriptor on every way out.
struct Descriptor {
  int fd = -1;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

BoundedFile read_bounded_file(const std::string& path, std::size_t cap, FinalLink link) {
  const int no_follow = link == FinalLink::kRefuse ? O_NOFOLLOW : 0;
  Descriptor file;
  do {
    file.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | no_follow);
  } while (file.fd < 0 && errno == EINTR);
  if (file.fd < 0) return system_fault(errno);

  struct stat facts {};
  if (::fstat(file.fd, &facts) != 0) return system_fault(errno);
  if (!S_ISREG(facts.st_mode)) return fault(BoundedReadFault::kNotRegular, "不是普通文件");
  if (facts.st_size < 0 || static_cast<unsigned long long>(facts.st_size) > cap) {
    return fault(BoundedReadFault::kTooLarge, "文件超过 " + std::to_string(cap) + " 字节");
  }

  BoundedFile read;
  read.contents.reserve(static_cast<std::size_t>(facts.st_size));
  char chunk[4096];
  while (true) {
    const ssize_t got = ::read(file.fd, chunk, sizeof chunk);
    if (got < 0) {
      if (errno == EINTR) continue;
      return system_fault(errno);
    }
    if (got == 0) break;
    // The size was checked before; a file that grows while it is read is held to the same cap.
    if (read.contents.size() + static_cast<std::size_t>(got) > cap) {
      return fault(BoundedReadFault::kTooLarge, "文件超过 " + std::to_string(cap) + " 字节");
    }
    read.contents.append(chunk, static_cast<std::size_t>(got));
  }
  return read;
}

}  // namespace tessivo
