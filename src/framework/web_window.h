#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <string>

#include "framework/app.h"
#include "framework/config.h"

namespace tessivo::framework {

// What a window reports to the application. All callbacks run on the main thread.
struct WindowCallbacks {
  // Asked before the window closes; true keeps it open.
  std::function<bool()> close_requested;
  // The window is gone (closed, or destroyed by the application).
  std::function<void()> destroyed;
  // A call from the window's page; `answer` must be called exactly once, on the main thread.
  std::function<void(const Json& message, std::function<void(const Json& reply)> answer)> call;
  // The page finished loading.
  std::function<void()> loaded;
};

// One configured window: a GTK toplevel holding a web view that shows the application's page.
// The settings of the configuration are applied once at creation.
class WebWindow {
 public:
  // `related` is any live view of the application, so that every view shares one web process;
  // null for the first view, which takes `context`.
  WebWindow(const WindowConfig& window, const AppConfig& app, GtkApplication* application,
            WebKitWebContext* context, WebKitSettings* settings, WebKitWebView* related,
            WindowCallbacks callbacks);
  ~WebWindow();
  WebWindow(const WebWindow&) = delete;
  WebWindow& operator=(const WebWindow&) = delete;

  const std::string& label() const { return config_.label; }
  bool alive() const { return window_ != nullptr; }
  WebKitWebView* view() const { return view_; }
  GtkWindow* window() const { return window_; }

  void center();
  // Moves the window beside the pointer, within the pointer's monitor.
  void move_near_pointer();
  void show();
  void hide();
  void focus();
  // Runs a script in the page's main world; its result is not awaited.
  void run_script(const std::string& script);

 private:
  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
  static void on_destroy(GtkWidget*, gpointer self);
  static gboolean on_message(WebKitUserContentManager*, JSCValue* value,
                             WebKitScriptMessageReply* reply, gpointer self);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer self);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);
  static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason,
                                        gpointer self);

  WindowConfig config_;
  PageConfig page_;
  WindowCallbacks callbacks_;
  GtkWindow* window_ = nullptr;     // owned by GTK's toplevel list until destroyed
  WebKitWebView* view_ = nullptr;   // owned by window_
};

}  // namespace tessivo::framework
