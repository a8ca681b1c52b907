#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "common/names.h"
#include "common/result.h"
#include "desktop/desktop.h"
#include "pipeline/paste_back.h"
#include "pipeline/rewrite_core.h"
#include "pipeline/selection_capture.h"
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
  // Where the focused field publishes its text, how long it is read back for the rewrite after
  // Control+V; the user's clipboard goes back only once it shows there, or after this.
  std::chrono::milliseconds read_back{kReadBackDeadline};
  // How long the paste waits for the focus to come back to the selection's place once it has
  // left it while the desktop asked for consent (the closing dialog hands it back late).
  std::chrono::milliseconds focus_return{1500};
};

// Body of the command polish_current_selection: the shortcut's way through the rewrite core,
// from the focused application's selection to a paste over it or the result window. Runs on a
// worker thread and blocks it. The result record goes to app.state<ResultState>() when the
// rewrite is shown in a window. `settings` are those of the action `action_id` names.
Result<PolishOutcome> polish_current_selection(framework::AppHandle& app, Desktop& desktop,
                                               const PolishSettings& settings,
                                               const PolishTimings& timings = {},
                                               const HttpLimits& limits = {},
                                               std::string_view action_id = names::kDefaultActionId);

// The same run with the key read through `read_key`.
Result<PolishOutcome> polish_current_selection(framework::AppHandle& app, Desktop& desktop,
                                               const PolishSettings& settings,
                                               const ApiKeyReader& read_key,
                                               const PolishTimings& timings = {},
                                               const HttpLimits& limits = {},
                                               std::string_view action_id = names::kDefaultActionId);

// A selection taken ahead of its run: the action picker takes it before it shows, so that the
// picker's own window never becomes the source of the text.
struct TakenSelection {
  TakenSelection(Desktop& desktop, std::chrono::milliseconds after_copy)
      : capture(desktop, after_copy) {}
  SelectionCapture capture;
  std::string text;
};

// Takes the focused application's selection as the shortcut does (the user's clipboard stays on
// loan until the run or capture.give_back()).
Result<std::unique_ptr<TakenSelection>> take_selection(Desktop& desktop,
                                                       const PolishTimings& timings = {});

// Runs the action `action_id` (with its `settings`) on a selection taken earlier, with the
// shortcut's delivery: pasted over it when the focus is back where it was taken, else the result
// window. Runs on a worker thread and blocks it.
Result<PolishOutcome> polish_taken_selection(framework::AppHandle& app, Desktop& desktop,
                                             TakenSelection& taken,
                                             const PolishSettings& settings,
                                             std::string_view action_id,
                                             const PolishTimings& timings = {},
                                             const HttpLimits& limits = {},
                                             const ApiKeyReader& read_key =
                                                 read_key_from_credential_store);

}  // namespace tessivo
