#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "common/result.h"
#include "common/secret.h"
#include "desktop/desktop.h"
#include "framework/app.h"
#include "provider/polish.h"
#include "storage/credential_store.h"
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
  std::chrono::milliseconds after_paste{450};
};

// Reads the key of one provider's item. The product reads the Secret Service (read_api_key);
// tests that have no keyring supply their own.
using ApiKeyReader = std::function<Result<SecretString>(const KeyEntry& entry)>;

// Largest selection accepted, in Unicode scalar values.
inline constexpr std::uint64_t kMaxSelectionChars = 12000;

// Body of the command polish_current_selection. Runs on a worker thread and blocks it.
// The result record goes to app.state<ResultState>() when the rewrite is shown in a window.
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
