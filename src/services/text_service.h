#pragma once

#include <chrono>

#include <gio/gio.h>

#include "common/names.h"
#include "common/result.h"
#include "framework/app.h"

namespace tessivo {

// Limits of the text service; tests shorten them.
struct TextServiceLimits {
  std::chrono::milliseconds deadline = limits::kTextServiceDeadline;
  std::chrono::milliseconds minimum_panel_time = limits::kMinimumProgressTime;
};

// The text service: a thin adapter that takes PolishText calls off the session bus, runs each
// through the rewrite core on a worker thread and answers from the main loop.

// Second step of the start-up hook: owns the D-Bus name (names::kBusName) and serves
// PolishText at names::kObjectPath. Must run on the main thread, once.
Status install_text_service(framework::AppHandle& app, const TextServiceLimits& limits = {});

// Optional, for the application's D-Bus registration (GApplication's dbus_register, which runs
// before the application asks for its bus name): exports the PolishText interface on
// `connection` early. When a PolishText call is what started the application through D-Bus
// activation, the bus delivers it as soon as the name is owned, which is before the start-up
// hook runs; without an early export that call would be refused as an unknown interface.
// Calls that arrive before install_text_service are held and served once it has run. Main
// thread only; install_text_service then uses this export instead of making its own.
Status export_text_service(GDBusConnection* connection);

}  // namespace tessivo
