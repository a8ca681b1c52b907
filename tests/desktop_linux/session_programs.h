#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tessivo::desktop_test {

using namespace std::chrono_literals;

// A file of the test's scratch folder (the headless session's, removed with it) holding `bytes`;
// answers its path.
std::string scratch_file(const std::string& name, const std::string& bytes);

// Polls `done` until it holds or `deadline` has passed; true when it held.
bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds deadline);

// Runs a short command to its end (bounded by coreutils' timeout) and answers its standard
// output, or nothing when it could not run or exited with a failure.
std::optional<std::string> run_command(std::vector<std::string> argv,
                                       std::chrono::seconds limit = 10s);

// A program started by a test and stopped (by its own process id) when the test is done.
class Program {
 public:
  explicit Program(std::vector<std::string> argv);
  ~Program();
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  pid_t pid() const { return pid_; }
  bool started() const { return pid_ > 0; }
  // The program's visible top-level window, waiting up to `deadline` for it to appear.
  std::optional<std::string> window(std::chrono::milliseconds deadline = 10000ms) const;

 private:
  pid_t pid_ = -1;
};

// True while the process exists and is not a zombie.
bool process_running(pid_t pid);

// Makes `window` the active window and waits until the window manager reports it active.
bool activate_window(const std::string& window);

// The user's clipboard as another program sees it.
std::optional<std::string> clipboard_seen_by_xclip();

}  // namespace tessivo::desktop_test
