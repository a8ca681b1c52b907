#pragma once

#include <optional>
#include <string_view>

#include "common/result.h"
#include "desktop/desktop.h"
#include "framework/app.h"
#include "pipeline/popup_result.h"

namespace tessivo {

framework::Json to_json(const PopupResult& result);

// Stores the record, hides the progress window, pushes "polish-result" and brings the result
// window up with the focus.
Status show_polish_result(framework::AppHandle& app, ResultState& state, PopupResult result);

// Body of get_latest_polish_result: the stored record, or nothing before the first delivery.
Result<std::optional<PopupResult>> get_latest_polish_result(ResultState& state);

// Body of copy_result_text.
Status copy_result_text(Desktop& desktop, std::string_view text);

}  // namespace tessivo
