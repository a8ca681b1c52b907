// Runs the desktop tests on a worker thread while the main thread runs GTK's main loop, the
// arrangement of the application: the clipboard is served and AT-SPI events arrive on the main
// thread while a worker waits for them.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <thread>

#include "desktop/linux/linux_desktop.h"
#include "desktop_linux/session_main.h"
#include "framework/main_thread.h"

namespace tessivo::desktop_test {
namespace {
std::shared_ptr<Desktop> g_desktop;
std::shared_ptr<linux_desktop::FocusTracker> g_tracker;
}  // namespace

Desktop& desktop() { return *g_desktop; }
linux_desktop::FocusTracker& focus_tracker() { return *g_tracker; }

}  // namespace tessivo::desktop_test

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "desktop tests need an X display\n");
    return 1;
  }
  tessivo::framework::mark_main_thread();
  tessivo::desktop_test::g_desktop = tessivo::make_linux_desktop();
  tessivo::desktop_test::g_tracker = tessivo::linux_desktop::FocusTracker::start();

  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  int result = 1;
  std::thread worker([&] {
    result = RUN_ALL_TESTS();
    tessivo::framework::post_to_main([loop] { g_main_loop_quit(loop); });
  });
  g_main_loop_run(loop);
  worker.join();
  g_main_loop_unref(loop);
  tessivo::desktop_test::g_tracker.reset();
  tessivo::desktop_test::g_desktop.reset();
  return result;
}
