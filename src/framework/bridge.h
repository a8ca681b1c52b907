#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "framework/app.h"
#include "framework/config.h"

namespace tessivo::framework {

// The window whose page sent a call.
struct Caller {
  std::string label;
};

// One command as the bridge stores it. Application commands and the framework's own commands
// share this form; only the framework's bodies look at the caller.
struct BridgeEntry {
  std::vector<ArgSpec> args;
  RunsOn runs_on = RunsOn::Main;
  // Empty: every page may call the command.
  std::function<bool(std::string_view label)> permitted;
  std::function<Result<Json>(const Caller&, const Json& args)> body;
};

// Routes page calls to commands. A call is `{command, args}`; its answer is
// `{"ok": true, "value": …}` or `{"ok": false, "error": "…"}`, given exactly once, always on
// the main thread.
class Bridge {
 public:
  using Answer = std::function<void(const Json& reply)>;

  void add(std::string name, BridgeEntry entry);
  // Adds application commands, callable from the pages of the windows `capability` covers;
  // their bodies receive `app`. Both must outlive the bridge's workers. From then on the
  // capability also limits, window by window, which commands (the framework's own as well) a
  // page may call at all; a call beyond its window's list gets the bridge's own refusal.
  void add_commands(std::vector<Command> table, AppHandle& app, const Capability& capability);

  // Call on the main thread. Checks the call and its arguments, then runs the body there or
  // on the framework's worker pool.
  void dispatch(const Caller& caller, const Json& message, Answer answer);

  // Worker calls whose answer has not been handed back yet.
  int calls_in_flight() const { return *in_flight_; }

 private:
  std::map<std::string, std::shared_ptr<const BridgeEntry>, std::less<>> entries_;
  const Capability* capability_ = nullptr;
  std::shared_ptr<std::atomic<int>> in_flight_ = std::make_shared<std::atomic<int>>(0);
};

Json reply_ok(Json value);
Json reply_error(std::string_view text);

// Overwrites every string in `value` with zero bytes, in place. A call may carry an API key;
// its buffers are wiped once the call is done with them rather than freed with the key inside.
void wipe_strings(Json& value);

}  // namespace tessivo::framework
