#pragma once

#include <string_view>

namespace tessivo::framework {

// Tells the user why the application did not start: the text goes to standard error and,
// when `dialog` is set and a display is open, into a modal error dialog titled `title`. Returns
// when the dialog is closed.
void report_startup_failure(std::string_view text, std::string_view title, bool dialog);

}  // namespace tessivo::framework
