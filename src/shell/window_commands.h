#pragma once

#include <string_view>

#include "common/result.h"
#include "framework/app.h"

namespace tessivo {

// Centres the progress window and shows it, without giving it the focus: the application whose
// selection is being polished keeps its focus and its selection.
Status show_progress_window(framework::AppHandle& app);

// Hides the progress window; hiding a hidden window succeeds.
Status hide_progress_window(framework::AppHandle& app);

Status hide_result_window(framework::AppHandle& app);

// The close rule: a close request for the settings or the result window hides it instead, so
// its page and state survive: the settings page holds the shortcut and runs its flow, the
// result page waits for the next delivery. Answers true when the close is prevented.
bool hide_on_close_rule(framework::AppHandle& app, std::string_view label);

}  // namespace tessivo
