#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

#include "common/result.h"

namespace tessivo {

// Replaces the file at `path` with `bytes` as one step: the bytes go to a new file in the same
// directory, are flushed to disk, and that file is renamed over `path`. A crash midway leaves
// either the old file or the new one, never a part of either. The new file is created with
// `mode` less the umask. The error is the system's description of the failure.
Status replace_file(const std::string& path, std::string_view bytes, mode_t mode = 0666);

}  // namespace tessivo
