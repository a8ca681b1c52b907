#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "common/result.h"
#include "desktop/desktop.h"
#include "pipeline/rewrite_core.h"
#include "framework/app.h"
#include "provider/http_limits.h"
#include "storage/polish_settings.h"

namespace tessivo {

// The answer of polish_current_selection.
struct PolishOutcome {
  std::uint64_t inputChars = 0;
  std::uint64_t outputChars = 0;
  std::string delivery;  // "replaced" or "popup"
  // Why a rewrite that could have been pasted went to the result window; empty otherwise.
  std::string notice;

  bool operator==(const PolishOutcome&) const = default;
};

framework::Json to_json(const PolishOutcome& outcome);

// Fixed waits of one run; tests may shorten them, the product never does.
struct PolishTimings {
  std::chrono::milliseconds after_copy{220};
  // The paste restores the user's clipboard no sooner than this after Control+V, and then as
  // soon as the target has fetched the rewrite, or at the latest after fetch_deadline.
  std::chrono::milliseconds after_paste{450};
  std::chrono::milliseconds fetch_deadline{3000};
  // How long the paste waits for the focus to come back to the selection's place once it has
  // left it while the desktop asked for consent (the closing dialog hands it back late).
  std::chrono::milliseconds focus_return{1500};
};

// Body of the command polish_current_selection: the shortcut's way through the rewrite core,
// from the focused application's selection to a paste over it or the result window. Runs on a
// worker thread and blocks it. The result record goes to app.state<ResultState>() when the
// rewrite is shown in a window.
Result<PolishOutcome> polish_current_selection(framework::AppHandle& app, Desktop& desktop,
                                               const PolishSettings& settings,
                                               const PolishTimings& timings = {},
                                               const HttpLimits& limits = {});

// The same run with the key read through `read_key`.
Result<PolishOutcome> polish_current_selection(framework::AppHandle& app, Desktop& desktop,
                                               const PolishSettings& settings,
                                               const ApiKeyReader& read_key,
                                               const PolishTimings& timings = {},
                                               const HttpLimits& limits = {});

}  // namespace tessivo
