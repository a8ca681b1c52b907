/*
 * Starts, watches and stops the outside programs that the desktop tests run against. run_command
 * waits for a short command and hands back its output, while a Program owns a long-running child
 * from its constructor to its destructor. wait_until is the polling loop under window lookup,
 * activation and stopping, so these calls block their thread. Window ids stay the text xdotool
 * prints and are compared as strings.
 */
#include "desktop_linux/session_programs.h"

#include <glib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <thread>

namespace tessivo::desktop_test {

std::string scratch_file(const std::string& name, const std::string& bytes) {
  const char* session = g_getenv("TESSIVO_SESSION_DIR");
  const std::string folder = session && *session ? session : g_get_tmp_dir();
  // The process id keeps test processes that share a folder apart; the same name used twice in one
  // process overwrites the earlier file.
  const std::string path = folder + "/tessivo-" + std::to_string(getpid()) + "-" + name;
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
  return path;
}

bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds deadline) {
  const auto end = std::chrono::steady_clock::now() + deadline;
  while (true) {
    // Tested before the clock, so `done` runs at least once even with a zero deadline. A slow
    // `done` can overrun the deadline, since it is not interrupted.
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(25ms);
  }
}

std::optional<std::string> run_command(std::vector<std::string> argv, std::chrono::seconds limit) {
  // With the default limit, {"xclip", "-o"} runs as "timeout 10 xclip -o". On expiry timeout exits
  // with 124, which the status check below turns into nullopt.
  argv.insert(argv.begin(), {"timeout", std::to_string(limit.count())});
  std::vector<char*> raw;
  for (auto& arg : argv) raw.push_back(arg.data());
  raw.push_back(nullptr);
  gchar* out = nullptr;
  gint status = 0;
  const gboolean ran = g_spawn_sync(nullptr, raw.data(), nullptr,
                                    static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH |
                                                             G_SPAWN_STDERR_TO_DEV_NULL),
                                    nullptr, nullptr, &out, nullptr, &status, nullptr);
  std::string output = out ? out : "";
  g_free(out);
  if (!ran || !g_spawn_check_wait_status(status, nullptr)) return std::nullopt;
  return output;
}

Program::Program(std::vector<std::string> argv) {
  std::vector<char*> raw;
  for (auto& arg : argv) raw.push_back(arg.data());
  raw.push_back(nullptr);
  GPid child = 0;
  // DO_NOT_REAP_CHILD leaves the child for the destructor's waitpid. If the start fails, pid_
  // stays -1, so started() is false and the destructor does nothing.
  if (g_spawn_async(nullptr, raw.data(), nullptr,
                    static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD |
                                             G_SPAWN_STDOUT_TO_DEV_NULL |
                                             G_SPAWN_STDERR_TO_DEV_NULL),
                    nullptr, nullptr, &child, nullptr)) {
    pid_ = child;
  }
}

Program::~Program() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  // waitpid with WNOHANG answers 0 while the child runs and its pid once it is reaped. Until then
  // the pid cannot be reused, so the SIGKILL below cannot reach a different process.
  const bool gone = wait_until([this] { return waitpid(pid_, nullptr, WNOHANG) == pid_; }, 3000ms);
  if (!gone) {
    kill(pid_, SIGKILL);
    wait_until([this] { return waitpid(pid_, nullptr, WNOHANG) == pid_; }, 3000ms);
  }
}

std::optional<std::string> Program::window(std::chrono::milliseconds deadline) const {
  std::optional<std::string> found;
  wait_until(
      [&] {
        auto out = run_command({"xdotool", "search", "--onlyvisible", "--pid",
                                std::to_string(pid_)});
        if (!out || out->empty()) return false;
        // Several windows come one per line: "12\n34\n" yields "12".
        found = out->substr(0, out->find('\n'));
        return true;
      },
      deadline);
  return found;
}

bool process_running(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return false;
  // The state follows the command name, which is in parentheses and may contain spaces.
  const auto close = line.rfind(')');
  // For "47 (a) b) S 1" the last parenthesis is the one before " S", so close + 2 lands on the
  // state letter even when the name contains parentheses.
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
}

bool activate_window(const std::string& window) {
  return wait_until(
      [&] {
        // Asked again on every poll with its result ignored; only the active window reported next
        // decides.
        run_command({"xdotool", "windowactivate", window}, 5s);
        auto focused = run_command({"xdotool", "getactivewindow"});
        return focused && focused->substr(0, focused->find('\n')) == window;
      },
      5000ms);
}

std::optional<std::string> clipboard_seen_by_xclip() {
  return run_command({"xclip", "-o", "-selection", "clipboard"});
}

}  // namespace tessivo::desktop_test
