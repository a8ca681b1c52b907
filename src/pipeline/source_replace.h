#pragma once

#include <chrono>
#include <string_view>

#include "common/result.h"
#include "desktop/desktop.h"
#include "framework/app.h"
#include "pipeline/popup_result.h"

namespace tessivo {

// Body of replace_source_text, for a result the user knows belongs in the field it came from:
// gives the focus back to the window of the shown result's selection and pastes `text` there
// the way the shortcut does, then puts the user's clipboard back and hides the result window.
// Refused for a terminal's selection and when that window cannot take the focus again. Runs on
// a worker thread and blocks it.
Status replace_source_text(framework::AppHandle& app, Desktop& desktop, ResultState& state,
                           std::string_view text,
                           std::chrono::milliseconds after_paste = std::chrono::milliseconds(450));

}  // namespace tessivo
