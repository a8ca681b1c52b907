#pragma once

#include "common/result.h"
#include "desktop/desktop.h"
#include "framework/app.h"

namespace tessivo {

// Bodies of the three accessibility commands. Each runs on the main thread and answers the
// JSON the settings view expects.

// {"trusted": bool}, without asking the user anything.
Result<framework::Json> get_accessibility_status(Desktop& desktop);
// Switches the accessibility bus on, then {"trusted": bool}.
Result<framework::Json> request_accessibility_permission(Desktop& desktop);
// null, or "无法打开系统设置：{error}".
Result<framework::Json> open_accessibility_settings(Desktop& desktop);

}  // namespace tessivo
