#pragma once

#include <string>
#include <string_view>

#include "common/result.h"

namespace tessivo {

// Replaces the file at `path` with `bytes` as one step: the bytes go to a new file in the same
// directory, are flushed to disk, and that file is renamed over `path`. A crash midway leaves
// either the old file or the new one, never a part of either. The new file gets `mode` less the
// umask; files that hold a secret pass 0600. The error is the system's description of the failure.
Status replace_file(const std::string& path, std::string_view bytes, int mode = 0666);

}  // namespace tessivo
