#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "common/result.h"
#include "desktop/desktop.h"
#include "desktop/atspi/focus_tracker.h"

namespace tessivo::desktop_test {

// The desktop under test, made on the main thread before any test runs. The tests themselves
// run on a worker thread, as the pipeline does, while the main thread runs the GTK main loop.
Desktop& desktop();
// A focus tracker of the test's own, to ask the focused object for its text.
atspi::FocusTracker& focus_tracker();

// The text of the focused object, read over the accessibility bus.
std::optional<std::string> focused_text();

// The whole main of a desktop test program: initialises GTK (`no_display` is printed when it
// cannot), makes the desktop with `make_desktop` on the main thread, then runs every test on a
// worker thread while the main thread runs GTK's main loop, the arrangement of the application:
// the clipboard is served and accessibility events arrive on the main thread while a worker
// waits for them.
int run_desktop_tests(int argc, char** argv, const char* no_display,
                      const std::function<Result<std::shared_ptr<Desktop>>()>& make_desktop);

}  // namespace tessivo::desktop_test
