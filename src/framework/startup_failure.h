#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "common/result.h"

namespace tessivo::framework {

// Tells the user why the application did not start: the text goes to standard error and,
// when `dialog` is set and a display is open, into a modal error dialog titled `title`. Returns
// when the dialog is closed.
void report_startup_failure(std::string_view text, std::string_view title, bool dialog);

// What the start-up failure dialog offers besides the failure text, decided by the embedding
// program (the framework has no texts of its own for it).
struct StartupFailureOffer {
  // A second paragraph under the failure text, such as where the file at fault lives.
  std::string detail;
  // The label of the default button, which ends the application; empty: the toolkit's own.
  std::string close_label;
  // A second button that mends the cause; the start-up is tried again when `recover` succeeds.
  // No button when the label is empty.
  std::string recover_label;
  std::function<Status()> recover;
};

// The dialog of report_startup_failure without a nested main loop: it returns at once, and
// `answered` runs on the main thread with true when the user chose to recover. The dialog is
// gone before `answered` runs. Standard error gets the text at once.
void show_startup_failure(std::string_view text, std::string_view title,
                          const StartupFailureOffer& offer, std::function<void(bool)> answered);

}  // namespace tessivo::framework
