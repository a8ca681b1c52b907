// The built program, started as a user starts it: start-up failures, a second launch, closing
// the settings window, the command line and quitting.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "framework/app_harness.h"
#include "framework/x_probe.h"

namespace tessivo::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// One run of the program, its standard error collected in a file.
class Program {
 public:
  // Forks and replaces the child with the binary named by TESSIVO_BINARY. The environment is
  // changed after the fork, so setting or clearing TESSIVO_NO_DIALOG touches this one run and not
  // the test process or later runs.
  explicit Program(bool dialog, std::vector<std::string> args = {}) {
    // The process id keeps parallel test processes apart, and the counter keeps apart two runs
    // alive at once: in process 4711 the first two files end in -4711-1 and -4711-2.
    err_path_ = fs::temp_directory_path() / ("tessivo-stderr-" + std::to_string(getpid()) + "-" +
                                             std::to_string(++runs_));
    pid_ = fork();
    if (pid_ == 0) {
      const int err = open(err_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(err, STDERR_FILENO);
      if (dialog) {
        unsetenv("TESSIVO_NO_DIALOG");
      } else {
        setenv("TESSIVO_NO_DIALOG", "1", 1);
      }
      const char* binary = std::getenv("TESSIVO_BINARY");
      // argv[0] is the binary's own path, and execv needs the null pointer at the end. The
      // pointers lead into `args`, which the child still holds when execv reads them.
      std::vector<char*> argv{const_cast<char*>(binary)};
      for (auto& arg : args) argv.push_back(arg.data());
      argv.push_back(nullptr);
      execv(binary, argv.data());
      // Reached only when execv fails. _exit skips the exit handlers and buffered test output the
      // child inherited, and 127 is what a shell reports for a command it cannot run.
      _exit(127);
    }
  }
  // An empty status_ means the child has not been reaped, so it is killed and waited for. Once
  // status_ is set the process id may belong to another process and must not be signalled.
  ~Program() {
    if (!status_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    fs::remove(err_path_);
  }

  // The exit status once the program has ended within `timeout`.
  std::optional<int> exit_status(std::chrono::milliseconds timeout = 30s) {
    // Polls without blocking so that the timeout holds. The status is stored because waitpid hands
    // it out once; after a timeout the result is empty and a later call may still succeed.
    eventually([&] {
      int raw = 0;
      if (!status_ && waitpid(pid_, &raw, WNOHANG) == pid_) {
        // Death by a signal becomes 128 plus its number, as in a shell: SIGTERM (15) gives 143,
        // which cannot be mistaken for the program's own 0 or 1.
        status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
      }
      return status_.has_value();
    }, timeout);
    return status_;
  }

  // Reaps the child if it has just ended and keeps the status, so exit_status() and the destructor
  // still know about it afterwards.
  bool running() {
    int raw = 0;
    if (status_) return false;
    if (waitpid(pid_, &raw, WNOHANG) == pid_) {
      status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
      return false;
    }
    return true;
  }

  void signal(int number) { kill(pid_, number); }

  // Reads what has been written so far; the text is complete only once the program has ended.
  std::string error_output() const {
    std::ifstream in(err_path_);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

 private:
  static inline int runs_ = 0;
  pid_t pid_ = -1;
  fs::path err_path_;
  std::optional<int> status_;
};

fs::path settings_file() {
  return fs::path(std::getenv("XDG_CONFIG_HOME")) / "com.corvane.tessivo" / "polish-settings.json";
}

class Binary : public ::testing::Test {
 protected:
  // remove_all rather than remove, because one test puts a directory with this name in place of
  // the file. The parent directory must exist before a test can write its own settings.
  void SetUp() override {
    XProbe::ignore_x_errors();
    ASSERT_TRUE(std::getenv("TESSIVO_BINARY"));
    fs::remove_all(settings_file());
    fs::create_directories(settings_file().parent_path());
  }
  void TearDown() override { fs::remove_all(settings_file()); }

  // The failure dialog carries the same title, so the size of 520 × 760 tells the two apart.
  // Visibility is not asked for: a hidden settings window is found too, and tests check viewable()
  // themselves.
  std::optional<Window> settings_window() {
    for (Window window : x.all_named("Tessivo")) {
      if (x.size(window) == std::make_pair(520, 760)) return window;
    }
    return std::nullopt;
  }

  // A shown dialog window titled "Tessivo": the start-up failure dialog.
  std::optional<Window> failure_dialog() {
    for (Window window : x.all_named("Tessivo")) {
      const auto type = x.atoms(window, "_NET_WM_WINDOW_TYPE");
      if (std::find(type.begin(), type.end(), "_NET_WM_WINDOW_TYPE_DIALOG") != type.end() &&
          x.viewable(window)) {
        return window;
      }
    }
    return std::nullopt;
  }

  XProbe x;
};

// Each case puts something unusable at the settings path and expects a non-zero exit with its own
// message. The dialog is off, since otherwise the program would wait for an answer instead of
// ending.
TEST_F(Binary, ASettingsFileThatCannotBeUsedStopsTheStartUp) {
  struct Case {
    const char* what;
    std::function<void()> prepare;
    std::string text;
  };
  const Case cases[] = {
      {"not JSON", [] { std::ofstream(settings_file()) << "{ not json"; },
       "Tessivo设置文件无效："},
      {"a field missing", [] { std::ofstream(settings_file()) << R"({"providerId": "kimi"})"; },
       "Tessivo设置文件无效："},
      {"a directory", [] { fs::create_directories(settings_file()); }, "无法读取Tessivo设置："},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Clears what the case before left behind; a file in place would make create_directories fail,
    // and a directory could not be opened for writing.
    fs::remove_all(settings_file());
    c.prepare();
    Program program(false);
    const auto status = program.exit_status();
    ASSERT_TRUE(status);
    EXPECT_NE(*status, 0);
    EXPECT_NE(program.error_output().find(c.text), std::string::npos) << program.error_output();
    EXPECT_FALSE(settings_window());
  }
}

// The program has to stay alive while the dialog waits, then fail as it does without one. "[]" is
// valid JSON but not an object, so it is refused as invalid settings.
TEST_F(Binary, TheStartUpFailureIsAlsoShownInADialog) {
  std::ofstream(settings_file()) << "[]";
  Program program(true);
  ASSERT_TRUE(eventually([&] { return failure_dialog().has_value(); }, 30s));
  EXPECT_TRUE(program.running());
  EXPECT_FALSE(settings_window());
  // Return answers the default button, which closes; the backup is never the default.
  run_command("xdotool windowactivate --sync " + std::to_string(*failure_dialog()) +
              " key Return");
  const auto status = program.exit_status();
  ASSERT_TRUE(status);
  EXPECT_NE(*status, 0);
  EXPECT_NE(program.error_output().find("Tessivo设置文件无效："), std::string::npos);
  std::ifstream in(settings_file());
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "[]");
  // The settings file is the only entry in its directory, so answering with Return has written no
  // backup beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(settings_file().parent_path()), {}), 1);
}

// The second launch ends by itself with status 0 while the first goes on. Window ids are compared
// throughout, because a window that was destroyed and created again would have the same title and
// size.
TEST_F(Binary, OneInstanceLivesUntilQuitAndASecondLaunchShowsItsSettingsWindow) {
  Program first(false);  // no settings file: not an error
  ASSERT_TRUE(eventually([&] { return settings_window() && x.viewable(*settings_window()); }, 30s));

  {
    Program second(false);
    const auto status = second.exit_status();
    ASSERT_TRUE(status);
    EXPECT_EQ(*status, 0);
  }
  EXPECT_TRUE(first.running());

  // Closing the settings window only hides it: the same window comes back.
  const Window shown = *settings_window();
  x.request_close(shown);
  ASSERT_TRUE(eventually([&] { return !x.viewable(shown); }));
  // Gives a program that wrongly ends on close the time to do so before running() is asked.
  std::this_thread::sleep_for(500ms);
  EXPECT_TRUE(first.running());
  EXPECT_EQ(settings_window(), shown);

  {
    Program second(false);
    ASSERT_TRUE(second.exit_status());
  }
  ASSERT_TRUE(eventually([&] { return x.viewable(shown); }, 20s));
  EXPECT_EQ(settings_window(), shown);

  // Quitting is the application's own: Control+Q in its window.
  run_command("xdotool windowactivate --sync " + std::to_string(*settings_window()) +
              " key ctrl+q");
  const auto status = first.exit_status();
  ASSERT_TRUE(status);
  EXPECT_EQ(*status, 0);
  // GLib marks its critical messages with this word, so a clean exit status does not hide a broken
  // shutdown.
  EXPECT_EQ(first.error_output().find("CRITICAL"), std::string::npos) << first.error_output();
}

// DISPLAY is removed from the environment, so these answers must come before any window system is
// needed. Usage errors end with 2, and answers that were asked for end with 0.
TEST_F(Binary, TheCommandLineIsAnsweredWithoutADisplay) {
  const std::string binary = std::getenv("TESSIVO_BINARY");
  struct Case {
    std::string args;
    int status;
    std::vector<std::string> output;  // each must appear in what the program printed
  };
  const Case cases[] = {
      {"--version", 0, {"Tessivo 0."}},
      {"--help", 0,
       {"用法：tessivo [选项]", "--polish-selection", "--settings", "--background", "--quit",
        "--version", "--help"}},
      {"-h", 0, {"用法：tessivo [选项]"}},
      {"--frobnicate", 2, {"tessivo：无法识别的选项“--frobnicate”。", "tessivo --help"}},
      {"notes.txt", 2, {"tessivo：不接受参数“notes.txt”。"}},
      {"--quit --settings", 2, {"tessivo：一次只能使用一个选项。"}},
      {"--list-actions", 0, {"polish\t"}},
      {"--polish-selection --action", 2, {"tessivo：--action 后面需要一个动作 ID。"}},
      {"--polish-selection --action a b", 2, {"tessivo：--action 后面需要一个动作 ID。"}},
      {"--settings --action a", 2, {"tessivo：一次只能使用一个选项。"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    // Standard output only when the answer is not an error, standard error otherwise.
    const std::string shown = c.status == 0 ? "2>/dev/null" : "2>&1 >/dev/null";
    // The shell echoes the exit status after the output, so one string holds both. In "2>&1
    // >/dev/null" the order matters: standard error takes over the captured stream first, then
    // standard output is thrown away.
    const std::string out = run_command("env -u DISPLAY " + binary + " " + c.args + " " + shown +
                                        "; echo \"status=$?\"");
    EXPECT_NE(out.find("status=" + std::to_string(c.status)), std::string::npos) << out;
    for (const auto& text : c.output) EXPECT_NE(out.find(text), std::string::npos) << out;
  }
  EXPECT_FALSE(settings_window());
}

// Follows one background instance through requests from later launches: two that must leave its
// window hidden, then --settings, which shows it, and --quit, which ends it.
TEST_F(Binary, ABackgroundStartShowsNothingUntilAskedAndQuitsOnRequest) {
  {
    // Asked to quit while nothing runs: nothing starts and nothing is left behind.
    Program quit(false, {"--quit"});
    const auto status = quit.exit_status();
    ASSERT_TRUE(status);
    EXPECT_EQ(*status, 0);
    EXPECT_FALSE(settings_window());
  }

  Program first(false, {"--background"});
  // The settings page loads in its hidden window (it holds the shortcut).
  ASSERT_TRUE(eventually([&] { return settings_window().has_value(); }, 30s));
  const Window hidden = *settings_window();
  // Both launches hand over to the running instance and end with 0, and neither may bring up the
  // settings window.
  for (const char* again : {"--background", "--polish-selection"}) {
    SCOPED_TRACE(again);
    Program second(false, {again});
    const auto status = second.exit_status();
    ASSERT_TRUE(status);
    EXPECT_EQ(*status, 0);
  }
  // The later launches may end before the first instance has acted on them; a window shown by
  // mistake gets a second to appear.
  std::this_thread::sleep_for(1s);
  EXPECT_FALSE(x.viewable(hidden));
  EXPECT_TRUE(first.running());

  {
    Program settings(false, {"--settings"});
    const auto status = settings.exit_status();
    ASSERT_TRUE(status);
    EXPECT_EQ(*status, 0);
  }
  ASSERT_TRUE(eventually([&] { return x.viewable(hidden); }, 20s));
  EXPECT_EQ(settings_window(), hidden);

  {
    Program quit(false, {"--quit"});
    const auto status = quit.exit_status();
    ASSERT_TRUE(status);
    EXPECT_EQ(*status, 0);
  }
  const auto status = first.exit_status();
  ASSERT_TRUE(status);
  EXPECT_EQ(*status, 0);
  EXPECT_EQ(first.error_output().find("CRITICAL"), std::string::npos) << first.error_output();
}

// A status of 1 means the program dealt with the signal and ended itself; killed by it, SIGTERM
// would give 143 and SIGINT 130.
TEST_F(Binary, TheStartUpFailureDialogEndsOnTerminationSignals) {
  for (const int number : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(number);
    std::ofstream(settings_file()) << "[]";
    Program program(true);
    ASSERT_TRUE(eventually([&] { return failure_dialog().has_value(); }, 30s));
    program.signal(number);
    const auto status = program.exit_status(10s);
    ASSERT_TRUE(status);
    EXPECT_EQ(*status, 1);
    // The display may drop the window a little after the process ends. A leftover would be taken
    // for the next round's dialog.
    ASSERT_TRUE(eventually([&] { return !failure_dialog(); }));
    // Closing without the backup leaves the file as it was.
    std::ifstream in(settings_file());
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "[]");
  }
}

// The signal is sent only once the settings window exists, so it meets a program that has come up.
// It then has to end like a normal quit, with 0.
TEST_F(Binary, TerminationSignalsQuitCleanly) {
  for (const int number : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(number);
    Program program(false);
    ASSERT_TRUE(eventually([&] { return settings_window().has_value(); }, 30s));
    program.signal(number);
    const auto status = program.exit_status();
    ASSERT_TRUE(status);
    EXPECT_EQ(*status, 0);
    ASSERT_TRUE(eventually([&] { return !settings_window(); }));
  }
}

}  // namespace
}  // namespace tessivo::testing
