#pragma once

#include <memory>

#include "desktop/desktop.h"
#include "desktop/linux/focus_tracker.h"

namespace tessivo::desktop_test {

// The desktop under test, made on the main thread before any test runs. The tests themselves
// run on a worker thread, as the pipeline does, while the main thread runs the GTK main loop.
Desktop& desktop();
// A focus tracker of the test's own, to ask the focused object for its text.
linux_desktop::FocusTracker& focus_tracker();

}  // namespace tessivo::desktop_test
