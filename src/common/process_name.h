#pragma once

#include <cstdint>
#include <string>

namespace tessivo {

// The short name the kernel keeps for a process (/proc/PID/comm, at most 15 bytes), or empty
// when the process is gone or not visible to this one.
std::string process_name(std::int64_t pid);

}  // namespace tessivo
