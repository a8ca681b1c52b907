// Times the two ways of capturing a selection in the focused editor, in whatever session it runs
// (the backend is chosen as the program chooses it): reading the selection over the
// accessibility bus, and the clipboard protocol (marker, Control+C, the 220 ms wait, read back,
// the user's clipboard put back). Prints one line per way: runs, median, minimum and maximum in
// milliseconds. Usage: tessivo_bench_capture RUNS EXPECTED_TEXT
#include <gtk/gtk.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "desktop/session_desktop.h"
#include "framework/main_thread.h"
#include "pipeline/selection_capture.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The main thread sets up the desktop and then runs the GLib loop, while a worker thread does the
// measuring. Each round times a direct accessibility read on the real desktop, then a
// SelectionCapture working through the ClipboardFirst wrapper, and a time counts only if the text
// equals the expected one. After the last round the worker prints both reports, sets the exit
// status and posts the loop's end to the main thread, which joins it before returning that status.
const tessivo::RewriteTexts kTexts{.nothing_selected = "nothing selected",
                                   .limit_sentence = "limit ",
                                   .no_key = {},
                                   .timed_out = {},
                                   .interrupted = {}};

// The same desktop with the clipboard protocol as the first way to capture.
class ClipboardFirst final : public tessivo::Desktop {
 public:
  // Keeps only a reference, so the wrapped desktop must outlive this object.
  // read_selection_through_accessibility is deliberately not forwarded: a call to it here gets the
  // base class's answer, not the inner desktop's.
  explicit ClipboardFirst(tessivo::Desktop& inner) : inner_(inner) {}
  bool is_trusted() override { return inner_.is_trusted(); }
  bool request_trust() override { return inner_.request_trust(); }
  tessivo::Status open_accessibility_settings() override { return inner_.open_accessibility_settings(); }
  tessivo::FocusedTarget focused_target() override { return inner_.focused_target(); }
  tessivo::Status open_clipboard() override { return inner_.open_clipboard(); }
  tessivo::Result<std::string> read_clipboard_text() override { return inner_.read_clipboard_text(); }
  tessivo::Status write_clipboard_text(std::string_view text) override {
    return inner_.write_clipboard_text(text);
  }
  tessivo::Status write_transient_clipboard_text(std::string_view text) override {
    return inner_.write_transient_clipboard_text(text);
  }
  tessivo::Result<tessivo::SavedClipboard> save_clipboard() override {
    return inner_.save_clipboard();
  }
  tessivo::Status put_back_clipboard(const tessivo::SavedClipboard& saved,
                                     tessivo::ClipboardMark since) override {
    return inner_.put_back_clipboard(saved, since);
  }
  tessivo::ClipboardMark clipboard_mark() override { return inner_.clipboard_mark(); }
  bool clipboard_changed_since(tessivo::ClipboardMark since) override {
    return inner_.clipboard_changed_since(since);
  }
  tessivo::Result<std::string> read_primary_selection() override {
    return inner_.read_primary_selection();
  }
  tessivo::Status simulate_command_key(std::string_view key) override {
    return inner_.simulate_command_key(key);
  }
  tessivo::Status activate_window(std::uint64_t window) override {
    return inner_.activate_window(window);
  }

 private:
  tessivo::Desktop& inner_;
};

// Takes the times by value, so sorting leaves the caller's vector in its order. The median is the
// element at size / 2, which for an even count is the upper of the middle two: 10, 20, 30, 40
// gives 30.
void report(const char* way, std::vector<double> times, int failures) {
  if (times.empty()) {
    std::printf("%-32s no successful run (%d failed)\n", way, failures);
    return;
  }
  std::sort(times.begin(), times.end());
  std::printf("%-32s runs %zu  median %.1f ms  min %.1f ms  max %.1f ms  failed %d\n", way,
              times.size(), times[times.size() / 2], times.front(), times.back(), failures);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 || !gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "usage: tessivo_bench_capture RUNS EXPECTED_TEXT (in a desktop session)\n");
    return 2;
  }
  // Text that is not a number gives 0; the loop then makes no rounds, both reports say so and the
  // exit status is 1.
  const int runs = std::atoi(argv[1]);
  const std::string expected = argv[2];
  tessivo::framework::mark_main_thread();
  auto session = tessivo::plan_current_session(tessivo::read_session_environment());
  std::printf("%s\n", tessivo::describe(session.plan).c_str());
  auto made = tessivo::make_session_desktop(session, nullptr);
  tessivo::Desktop& desktop = *made;
  (void)desktop.request_trust();

  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  // A plain int is enough: the worker writes it and the main thread reads it only after join.
  int status = 0;
  std::thread worker([&] {
    // When no editable field gets the focus within 15 s, the rounds start all the same.
    const auto deadline = Clock::now() + 15s;
    while (!desktop.focused_target().editable && Clock::now() < deadline) std::this_thread::sleep_for(100ms);
    ClipboardFirst clipboard_first(desktop);
    std::vector<double> accessibility;
    std::vector<double> clipboard;
    int accessibility_failed = 0;
    int clipboard_failed = 0;
    for (int run = 0; run < runs; ++run) {
      auto started = Clock::now();
      auto read = desktop.read_selection_through_accessibility();
      // The clock stops before the comparison, so checking the text is not part of the figure.
      const double a = std::chrono::duration<double, std::milli>(Clock::now() - started).count();
      if (read && read.value() == expected) accessibility.push_back(a); else ++accessibility_failed;

      started = Clock::now();
      tessivo::SelectionCapture capture(clipboard_first, 220ms);
      auto captured = capture.take(kTexts);
      // Called even when take failed, and inside the timed span, so the figure includes restoring
      // the clipboard.
      capture.give_back();
      const double c = std::chrono::duration<double, std::milli>(Clock::now() - started).count();
      if (captured && captured.value() == expected) clipboard.push_back(c); else ++clipboard_failed;
      // Outside both timed spans, so it adds to neither figure.
      std::this_thread::sleep_for(100ms);
    }
    report("accessibility (Text selection)", accessibility, accessibility_failed);
    report("clipboard protocol (220 ms wait)", clipboard, clipboard_failed);
    // One good run of each way is enough for 0, even if the others failed.
    status = accessibility.empty() || clipboard.empty() ? 1 : 0;
    // Posted rather than called here, because a quit made before g_main_loop_run starts would be
    // lost.
    tessivo::framework::post_to_main([loop] { g_main_loop_quit(loop); });
  });
  g_main_loop_run(loop);
  // The worker uses this function's locals by reference, so it must end before they go.
  worker.join();
  g_main_loop_unref(loop);
  return status;
}
