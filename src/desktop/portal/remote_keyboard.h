#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gio/gio.h>

#include "common/result.h"
#include "desktop/portal/portal_request.h"

namespace tessivo::portal {

inline constexpr char kRemoteDesktopInterface[] = "org.freedesktop.portal.RemoteDesktop";

// Where the desktop's restore token is kept: a file only the user can read in Tessivo's config
// folder. The token lets a later session start without asking again; it is never logged. It is
// read only as a regular file of at most 4 KiB, never through a link, and never waiting on a
// FIFO; anything else there counts as no token.
class RestoreTokenFile {
 public:
  explicit RestoreTokenFile(std::string path) : path_(std::move(path)) {}
  // $XDG_CONFIG_HOME/com.corvane.tessivo/remote-desktop-token
  static RestoreTokenFile in_config_folder();

  // Blocking file work: off the main thread, or through read_on_worker.
  std::optional<std::string> read() const;
  // Reads on a worker thread and hands the token to `done` on the main thread, unless `alive`
  // has expired by then (its owner is gone).
  void read_on_worker(std::weak_ptr<void> alive,
                      std::function<void(std::optional<std::string>)> done) const;
  // Creates the folder (0700) when missing; the file is replaced as one step with mode 0600.
  Status write(const std::string& token) const;
  void erase() const;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Why automatic paste is off, in the words the result window's status shows. `denied` is a
// refusal by the user or the desktop, `missing` a desktop without the portal.
enum class RemoteInputProblem { kNone, kMissing, kDenied, kFailed };

// Keyboard input through the RemoteDesktop portal: one session with the keyboard device only,
// started with persist_mode 2 so that the desktop asks the user once and later sessions restore
// from the token. Keys are sent as keysyms, so the user's keyboard layout does not matter.
// Main thread only; every operation answers once.
class RemoteKeyboard {
 public:
  RemoteKeyboard(GDBusConnection* connection, RestoreTokenFile tokens);
  ~RemoteKeyboard();
  RemoteKeyboard(const RemoteKeyboard&) = delete;
  RemoteKeyboard& operator=(const RemoteKeyboard&) = delete;

  // Starts a session unless one runs. Answers with a finished text on failure; problem() tells
  // the kind.
  void start(std::function<void(Status)> done);
  // Presses the keysyms in order and releases them in reverse (a chord such as Control+V).
  // `go_ahead`, when given, is asked once the session runs, just before the first key: false
  // (the caller stopped waiting, say while the consent dialog was open) sends no key at all.
  void press_chord(std::vector<std::uint32_t> keysyms, std::function<void(Status)> done,
                   std::function<bool()> go_ahead = {});

  bool running() const { return !session_.empty(); }
  RemoteInputProblem problem() const { return problem_; }
  // The interface's version found by the last start (0 before the first): from version 2 on
  // the desktop keeps the permission across starts; version 1 asks once per start.
  std::uint32_t version() const { return version_; }

 private:
  void create_session(std::uint32_t version, std::function<void(Status)> done);
  void select_devices(std::uint32_t version, std::function<void(Status)> done);
  void ask_for_devices(bool persist, std::optional<std::string> restore,
                       std::function<void(Status)> done);
  void start_session(std::function<void(Status)> done);
  void send_keys(std::vector<std::pair<std::uint32_t, bool>> events, std::size_t next,
                 std::function<void(Status)> done);
  void release_held(const std::vector<std::pair<std::uint32_t, bool>>& events,
                    std::size_t failed);
  void forget_session();
  Status fail(RemoteInputProblem problem, std::string text);

  Requests requests_;
  RestoreTokenFile tokens_;
  std::string session_;
  guint closed_ = 0;
  RemoteInputProblem problem_ = RemoteInputProblem::kNone;
  std::uint32_t version_ = 0;
  // Expires with this object, so that work it handed to another thread finds it gone.
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

// The status text when keys could not be pressed for the user (the copy before a rewrite, the
// paste after it), with how to allow it where the user can. What it says about asking again
// follows the interface's `version`: 2 and later keep the permission (asked once), 1 and an
// unknown version ask once after every start of Tessivo.
std::string remote_input_advice(RemoteInputProblem problem, std::uint32_t version);

}  // namespace tessivo::portal
