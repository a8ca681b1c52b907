#pragma once

#include <gio/gio.h>

#include "common/handles.h"

namespace tessivo::atspi {

// The accessibility bus switch of the session (org.a11y.Status IsEnabled). False when the
// session has no accessibility bus launcher or it does not answer.
bool accessibility_bus_enabled();

// Asks the launcher to switch the accessibility bus on; true when it accepted.
bool enable_accessibility_bus();

// A private connection to the accessibility bus, opened on first use and shared afterwards.
// GDBus connections may be used from any thread and need no main loop for synchronous calls,
// which lets worker threads ask applications about their focus while the main thread serves
// Tessivo's own accessible objects. Null when the bus cannot be reached.
GObjectPtr<GDBusConnection> accessibility_bus();

}  // namespace tessivo::atspi
