#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <map>
#include <optional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "framework/app.h"
#include "framework/bridge.h"
#include "framework/config.h"
#include "framework/heap_trim.h"
#include "framework/launch.h"
#include "framework/startup_failure.h"
#include "framework/trigger.h"
#include "framework/web_window.h"

namespace tessivo::framework {

// The running application behind Builder: one GtkApplication, one web context shared by every
// window, the configured windows, the bridge and the shortcut service. Its jobs live in files of
// their own: start-up and the event loop (application.cpp), the windows
// (application_windows.cpp), the shortcut registry (application_shortcuts.cpp) and a start-up
// that failed (application_failure.cpp).
//
// Life: run() → GTK start-up (web context, shortcut service) → first activation (windows
// created, start-up hook, then calls are served) → later activations (a second launch) show
// the primary window → quit (Ctrl+Q, SIGTERM, SIGINT, the "quit" action) → shutdown. A start
// whose command line asks for something else hands it to the running instance and ends.
class Application final : public AppHandle {
 public:
  using Options = AppOptions;

  explicit Application(Options options);
  ~Application() override;
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  // Runs the event loop; returns the process exit status.
  int run(int argc, char** argv);

  // Ends the event loop with the given status. Main thread. Pages first receive the event
  // "framework:quitting" and get a short grace to hand over what they hold back; a second
  // request ends the loop at once.
  void quit(int status);

  // Runs the body of an async JavaScript function in a window's page and hands back its
  // result as JSON. For code that embeds the framework, such as tests; no page can reach it.
  void call_page_function(std::string_view label, const std::string& body,
                          std::function<void(Result<Json>)> done);

  int calls_in_flight() const { return bridge_.calls_in_flight(); }

  Status fire_registered_shortcut() override;
  Status fire_registered_shortcut_for(std::string_view argument) override;

  bool has_window(std::string_view label) override;
  Status center_window(std::string_view label) override;
  Status show_window(std::string_view label) override;
  Status hide_window(std::string_view label) override;
  Status focus_window(std::string_view label) override;
  Status emit_to(std::string_view label, std::string_view event, const Json& payload) override;

  // Called by the GtkApplication subclass when it registers on the session bus.
  Status dbus_register(GDBusConnection* connection);

 private:
  static void on_startup(GApplication*, gpointer self);
  static void on_activate(GApplication*, gpointer self);
  static void on_shutdown(GApplication*, gpointer self);
  static gboolean on_quit_signal(gpointer self);

  void start_up();
  void first_activation();
  void add_shortcut_actions();
  int hand_over(const LaunchRequest& request);
  void fail_start_up(const std::string& text);
  void shut_down();
  WebWindow* find(std::string_view label);
  WebWindow& create_window(const WindowConfig& window);
  WebKitWebView* any_live_view() const;
  void handle_call(const std::string& label, const Json& message,
                   std::function<void(const Json&)> answer);
  // Whether a window may call a command that needs `permission`, as the configuration says.
  std::function<bool(std::string_view)> granted(std::string permission) const;
  void add_framework_commands();
  // The commands that register and release the pages' shortcuts (application_shortcuts.cpp).
  void add_shortcut_commands();
  void report_trigger(const std::string& owner, const std::string& accelerator, bool pressed,
                      std::string_view argument = {});
  Status with_window(std::string_view label, const std::function<void(WebWindow&)>& action);
  // Tells the shortcuts_changed hook what is registered now.
  void shortcuts_changed();

  Options options_;
  Bridge bridge_;
  GtkApplication* gtk_app_ = nullptr;
  WebKitWebContext* context_ = nullptr;
  WebKitSettings* settings_ = nullptr;
  std::map<std::string, std::unique_ptr<WebWindow>, std::less<>> windows_;
  std::unique_ptr<TriggerSource> triggers_;
  // What each page registered, in order, for sources that fire "the registered shortcut".
  std::map<std::string, std::vector<std::string>, std::less<>> registered_;
  // Calls that arrived before the start-up hook finished wait here.
  std::vector<std::function<void()>> waiting_calls_;
  bool activated_ = false;
  bool serving_ = false;
  bool quitting_ = false;
  int exit_status_ = 0;
  LaunchRequest launch_;
  // A shortcut action arrived before any page had registered its shortcut.
  // With the argument it carried.
  std::optional<std::string> fire_when_registered_;
  // A start-up that failed ends with status 1, however the failure dialog was ended.
  bool start_failed_ = false;
  HeapTrim heap_trim_;
};

}  // namespace tessivo::framework
