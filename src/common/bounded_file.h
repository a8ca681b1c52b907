#pragma once

#include <cstddef>
#include <string>

#include "common/result.h"

namespace tessivo {

// How a small file of the user's (an autostart entry, a token) turned out when read.
enum class BoundedReadFault {
  kNone,
  kMissing,     // nothing at the path
  kNotRegular,  // a FIFO, a device, a directory or a symbolic link: never read
  kTooLarge,    // larger than the cap
  kFailed,      // any other error of the system
};

// Whether a symbolic link in the last place of the path is followed. A file the program writes
// for itself is never a link; one the user keeps may be (a dotfile manager links them in).
enum class FinalLink { kRefuse, kFollow };

struct BoundedFile {
  BoundedReadFault fault = BoundedReadFault::kNone;
  std::string contents;  // the whole file when fault is kNone
  std::string reason;    // the system's words, or a short text of its own, for the user to read
};

// Reads the regular file at `path` whole, or says why not, without ever blocking on what sits
// there: it is opened non-blocking (a FIFO would otherwise wait for a writer forever), checked
// to be a regular file, and refused when it holds more than `cap` bytes (so a huge file cannot
// bloat the process). A file that grows past the cap while it is read is refused as well.
BoundedFile read_bounded_file(const std::string& path, std::size_t cap, FinalLink link);

}  // namespace tessivo
