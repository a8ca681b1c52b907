#pragma once

#include <any>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include <gio/gio.h>
#include <nlohmann/json.hpp>

#include "common/result.h"
#include "framework/config.h"
#include "framework/launch.h"
#include "framework/startup_failure.h"
#include "framework/trigger.h"

namespace tessivo::framework {

using Json = nlohmann::ordered_json;

// What the application's code may ask of the running application: managed state, windows by
// label and events to pages. The GTK application implements it; tests supply a fake.
// Window calls and emit may come from any thread: off the main thread they are forwarded to it
// and awaited. Errors carry the window facility's description only.
class AppHandle {
 public:
  virtual ~AppHandle() = default;

  virtual bool has_window(std::string_view label) = 0;
  virtual Status center_window(std::string_view label) = 0;
  virtual Status show_window(std::string_view label) = 0;
  virtual Status hide_window(std::string_view label) = 0;
  virtual Status focus_window(std::string_view label) = 0;

  // Pushes a named event with a JSON payload to every page shown in windows with `label`.
  virtual Status emit_to(std::string_view label, std::string_view event, const Json& payload) = 0;

  // For trigger sources without keys of their own (a command-line action, a tray entry): reports
  // a press and a release of the shortcut a page registered, exactly as its key would, so the
  // page runs its own flow. Fails when no page has registered one. Any thread.
  virtual Status fire_registered_shortcut() = 0;
  // The same, with an argument the page receives beside the shortcut in its event
  // ("argument"), so that one registered shortcut can carry what the caller asked for (which
  // of the page's flows to run, say). An empty argument is none.
  virtual Status fire_registered_shortcut_for(std::string_view argument) {
    (void)argument;
    return fire_registered_shortcut();
  }

  // Managed state, registered once during assembly and looked up by type.
  template <class T>
  void manage(std::shared_ptr<T> state) {
    states_[std::type_index(typeid(T))] = std::move(state);
  }
  template <class T>
  T& state() {
    return *std::any_cast<std::shared_ptr<T>&>(states_.at(std::type_index(typeid(T))));
  }

 private:
  std::unordered_map<std::type_index, std::any> states_;
};

// One named argument of a command; the bridge checks presence and type before the body runs.
struct ArgSpec {
  std::string key;
  std::function<std::string()> type_name;        // for the bridge's own error text
  std::function<bool(const Json&)> accepts;      // true when the value has the right type

  static ArgSpec string(std::string key);
  static ArgSpec boolean(std::string key);
  // An object carrying (at least) the given keys, each a string.
  static ArgSpec object_with_strings(std::string key, std::vector<std::string> members);
  // A list whose every item is a string.
  static ArgSpec string_list(std::string key);
};

enum class RunsOn { Main, Worker };

// The body receives the application and the argument object; its result is JSON (null for
// none) or one error text, handed to the page unchanged.
using CommandBody = std::function<Result<Json>(AppHandle& app, const Json& args)>;

struct Command {
  std::string name;
  std::vector<ArgSpec> args;
  RunsOn runs_on = RunsOn::Main;
  CommandBody body;
};

// Everything the embedding product decides about its application, in one record: Builder fills
// it and hands it whole to the application.
struct AppOptions {
  AppConfig config;  // read from the bundle when the application runs
  // The embedded bundle: the configuration at /app/config.json and the page's files under
  // /app/assets. Required; it must outlive the application.
  GResource* bundle = nullptr;
  // The GDK backend to open ("x11", …); empty lets GTK choose.
  std::string display_backend;
  // The X11 windows live in a Wayland compositor's XWayland (AppConfig::x11_under_wayland).
  bool x11_windows_under_wayland = false;
  // Where global shortcuts come from; without one the shortcut commands fail.
  TriggerSourceFactory trigger_source;
  std::vector<Command> commands;
  std::vector<std::function<void(AppHandle&)>> states;
  std::function<bool(AppHandle&, std::string_view)> close_rule;
  std::function<Status(AppHandle&)> setup;
  std::function<void(AppHandle&)> ready;
  bool failure_dialog = true;
  std::function<Status(GDBusConnection*)> dbus_register;
  std::function<void(AppHandle&)> shutdown;
  std::function<void(AppHandle&, const std::vector<std::string>&)> shortcuts_changed;
  std::function<void(AppHandle&)> triggered;
  CommandLineReader command_line;
  // Application actions (reachable over D-Bus, so from a command line) that fire the shortcut
  // a page registered; one that arrives before any page has registered waits for it.
  std::vector<std::string> shortcut_actions;
  std::function<StartupFailureOffer(AppHandle&, const std::string&)> describe_failure;
};

// Assembles and runs the application: managed state, the close rule, the start-up hook, the
// command table, then the event loop. Windows come from the embedded configuration.
class Builder {
 public:
  Builder();
  ~Builder();

  template <class T>
  Builder& manage(std::shared_ptr<T> state) {
    options_.states.push_back([state](AppHandle& app) { app.manage(state); });
    return *this;
  }

  // The display backend GTK opens ("x11", …), the product's choice; GTK chooses when unset.
  Builder& display_backend(std::string backend);

  // Whether the windows, X11 clients, live in a Wayland compositor's XWayland: the compositor
  // then manages them by its own rules, and the windows are made to suit them (see
  // web_window.cpp). The product knows its session; the framework does not look.
  Builder& x11_windows_under_wayland(bool under_wayland);

  // Where global shortcuts come from (see trigger.h).
  Builder& trigger_source(TriggerSourceFactory factory);

  // Called when a window is asked to close; returning true keeps it open.
  Builder& on_close_requested(std::function<bool(AppHandle&, std::string_view label)> rule);

  // Runs once on the main thread after the windows exist and before any command is served.
  // An error text stops the start-up: it goes to standard error and to a dialog, and run()
  // returns non-zero.
  Builder& setup(std::function<Status(AppHandle&)> hook);

  Builder& commands(std::vector<Command> table);

  // The embedded bundle: the configuration at /app/config.json and the page's files under
  // /app/assets. Required; the bundle must outlive run().
  Builder& assets(GResource* bundle);

  // Runs once on the main thread after the start-up hook succeeded, when commands start to be
  // served. For embedding code such as tests; the application itself needs none.
  Builder& on_ready(std::function<void(AppHandle&)> ready);

  // A failed start-up shows its text in a dialog besides standard error (the default). Tests
  // and scripted runs turn the dialog off.
  Builder& failure_dialog(bool enabled);

  // Runs when the application registers on the session bus, before it asks for its bus name,
  // so that objects exported here can take calls that arrive with the name (D-Bus activation).
  // An error text stops the start-up. Main thread.
  Builder& on_dbus_register(std::function<Status(GDBusConnection*)> hook);

  // Runs once when the event loop has ended, while the display is still open. Main thread.
  Builder& on_shutdown(std::function<void(AppHandle&)> hook);

  // Runs whenever the pages' global shortcuts change, with every accelerator registered now
  // (empty when none is), so that native surfaces can name the shortcut. Main thread.
  Builder& on_shortcuts_changed(
      std::function<void(AppHandle&, const std::vector<std::string>&)> hook);

  // Runs on the main thread the moment a registered shortcut is pressed (by its key or fired
  // by a source without keys), right after the press is sent to the page, so that native work
  // the page's flow will need (a network connection, say) starts at once instead of a page
  // round trip later. It must return quickly and must not change what the page does.
  Builder& on_trigger(std::function<void(AppHandle&)> hook);

  // Reads the program's command line; without one, every start shows the primary window.
  Builder& command_line(CommandLineReader reader);

  // An application action `name` that fires the shortcut the page registered (see
  // AppHandle::fire_registered_shortcut), for the command line and other D-Bus clients. The
  // action takes a string parameter, handed to the page as the event's argument (see
  // AppHandle::fire_registered_shortcut_for); an empty one is none.
  Builder& shortcut_action(std::string name);

  // Decides what the start-up failure dialog offers besides the failure text.
  Builder& on_startup_failure(
      std::function<StartupFailureOffer(AppHandle&, const std::string& text)> describe);

  // Runs the event loop; returns the process exit status.
  int run(int argc, char** argv);

 private:
  AppOptions options_;
};

}  // namespace tessivo::framework
