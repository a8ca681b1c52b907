#pragma once

#include <ctime>
#include <string>

#include "common/result.h"

namespace tessivo {

// Moves a settings file that stops the start-up out of the way, beside itself, as
// "<name>.broken-YYYYMMDD-HHMMSS" in local time (with "-2", "-3"… when that name is taken), so
// that nothing the user wrote is lost and the next start-up begins without settings. Answers
// the new path, or the text "无法备份Tessivo设置文件：{reason}".
Result<std::string> set_aside_settings_file(const std::string& path, std::time_t now);

}  // namespace tessivo
