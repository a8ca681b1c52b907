/*
 * Runs a googletest program with GTK on the main thread and the tests on a worker, so a test can
 * block while the main loop goes on serving events. The desktop and the focus tracker sit in two
 * globals, filled before the worker starts and cleared after it is joined; the accessors
 * dereference them unchecked, so they are valid only in that span.
 */
#include "support/desktop_session.h"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <thread>

#include "common/handles.h"
#include "desktop/atspi/accessibility_bus.h"
#include "framework/main_thread.h"

namespace tessivo::desktop_test {
namespace {
std::shared_ptr<Desktop> g_desktop;
std::shared_ptr<atspi::FocusTracker> g_tracker;
}  // namespace

Desktop& desktop() { return *g_desktop; }
atspi::FocusTracker& focus_tracker() { return *g_tracker; }

// Gives nullopt when nothing is focused, there is no bus, or the call fails or exceeds 2000 ms.
// The range 0 to -1 asks for the whole text.
std::optional<std::string> focused_text() {
  auto focused = focus_tracker().focused_object();
  auto bus = atspi::accessibility_bus();
  if (!focused || !bus) return std::nullopt;
  GVariantPtr reply(g_dbus_connection_call_sync(
      bus.get(), focused->object.bus_name.c_str(), focused->object.path.c_str(),
      "org.a11y.atspi.Text", "GetText", g_variant_new("(ii)", 0, -1), G_VARIANT_TYPE("(s)"),
      G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr));
  if (!reply) return std::nullopt;
  const gchar* text = nullptr;
  // "&s" borrows the string from the reply, so it is copied before the reply is released.
  g_variant_get(reply.get(), "(&s)", &text);
  return std::string(text);
}

int run_desktop_tests(int argc, char** argv, const char* no_display,
                      const std::function<Result<std::shared_ptr<Desktop>>()>& make_desktop) {
  testing::InitGoogleTest(&argc, argv);
  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "%s\n", no_display);
    return 1;
  }
  framework::mark_main_thread();
  auto made = make_desktop();
  if (!made) {
    std::fprintf(stderr, "%s\n", made.error().c_str());
    return 1;
  }
  g_desktop = std::move(made).value();
  g_tracker = atspi::FocusTracker::start();

  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  int result = 1;
  std::thread worker([&] {
    result = RUN_ALL_TESTS();
    // Posted to the main thread because a direct quit that came before g_main_loop_run would be
    // lost.
    framework::post_to_main([loop] { g_main_loop_quit(loop); });
  });
  g_main_loop_run(loop);
  worker.join();
  g_main_loop_unref(loop);
  g_tracker.reset();
  g_desktop.reset();
  return result;
}

}  // namespace tessivo::desktop_test
