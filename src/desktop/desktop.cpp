#include "desktop/desktop.h"

#include <string>

namespace tessivo {

void restore_clipboard(Desktop& desktop, const std::optional<std::string>& saved) {
  if (!saved) return;
  // The user's text goes back on a best-effort basis: a run that already failed or succeeded
  // must not end with a second, clipboard-related error.
  (void)desktop.write_clipboard_text(*saved);
}

std::string make_selection_marker(std::chrono::system_clock::time_point now) {
  const auto since_epoch =
      std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count();
  // A clock set before 1970 still yields a well-formed marker rather than a negative number.
  const unsigned long long nanoseconds =
      since_epoch > 0 ? static_cast<unsigned long long>(since_epoch) : 0ULL;
  return "__TESSIVO_SELECTION_MARKER_" + std::to_string(nanoseconds) + "__";
}

std::string make_selection_marker() {
  return make_selection_marker(std::chrono::system_clock::now());
}

}  // namespace tessivo
