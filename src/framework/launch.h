#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "framework/config.h"

namespace tessivo::framework {

// What one start of the program asks for. The embedding program reads its own command line
// (the options and their texts are its own) and answers with one of these; the framework
// carries it out in this process or hands it to the instance that already runs.
struct LaunchRequest {
  enum class Kind {
    // Start and show the primary window; a running instance shows its primary window.
    Show,
    // Start without showing the primary window (its page still loads, hidden); a running
    // instance is left as it is.
    Background,
    // Activate the application action `action` in the running instance; with none running,
    // start in the background and activate it there once commands are served.
    Action,
    // End the running instance; with none running there is nothing to do.
    Quit,
    // Answered without starting anything: `text` goes to standard output when `exit_status`
    // is 0 and to standard error otherwise.
    Exit,
  };
  Kind kind = Kind::Show;
  std::string action;
  // Kind::Action: the action's string parameter, which a shortcut action hands to the page
  // with the shortcut it fires (see AppHandle::fire_registered_shortcut_for); empty for none.
  std::string argument;
  std::string text;
  int exit_status = 0;
};

// Reads the arguments that follow the program name (toolkit options already taken out).
using CommandLineReader =
    std::function<LaunchRequest(const AppIdentity& identity, const std::vector<std::string>& args)>;

// The request of argv[1..]; without a reader every start is a plain Show.
LaunchRequest read_launch_request(const CommandLineReader& reader, const AppIdentity& identity,
                                  int argc, char** argv);

// Whether a process owns the application's name on the session bus, asked without starting the
// toolkit. False when there is no session bus.
bool instance_is_running(const std::string& identifier);

// Hands `request` (Show, Background, Action or Quit) to the instance that owns `identifier` on
// the session bus with one plain bus call, the call GApplication's own remote start makes. It
// needs GIO alone, so a launcher that loads nothing else can make it before the toolkit and the
// web engine are loaded at all. Answers the exit status when the instance took it, nothing when
// no instance runs (or there is no session bus, or the request is of another kind): the caller
// then starts as usual.
std::optional<int> hand_to_running_instance(const std::string& identifier,
                                            const LaunchRequest& request);


}  // namespace tessivo::framework
