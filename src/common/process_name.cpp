/*
 * Reads the first line of /proc/PID/comm; a non-positive pid or a failed read gives an empty name.
 */
#include "common/process_name.h"

#include <fstream>

namespace tessivo {

std::string process_name(std::int64_t pid) {
  if (pid <= 0) return {};
  std::ifstream file("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  if (!file || !std::getline(file, name)) return {};
  return name;
}

}  // namespace tessivo
