#include "framework/web_window.h"
#include "framework/texts.h"

#include <string.h>

#include <gdk/gdkx.h>
// Xlib defines Status as a macro, which would hide tessivo::Status.
#undef Status

#include <algorithm>
#include <memory>

#include "common/handles.h"
#include "common/step_log.h"
#include "framework/bridge.h"
#include "framework/events.h"
#include "framework/main_thread.h"
#include "framework/navigation.h"
#include "framework/opener.h"

namespace tessivo::framework {
namespace {

// The page's promise for one call. It is answered exactly once: by the bridge, or, should the
// answer ever be dropped, by the destructor with an error, so that no page waits for ever.
class PendingReply {
 public:
  PendingReply(WebKitScriptMessageReply* reply, JSCContext* context)
      : reply_(webkit_script_message_reply_ref(reply)),
        context_(static_cast<JSCContext*>(g_object_ref(context))) {}
  ~PendingReply() {
    if (!reply_) return;
    WebKitScriptMessageReply* reply = reply_;
    JSCContext* context = context_;
    auto finish = [reply, context] {
      answer_with(reply, context, reply_error(texts().no_answer));
      webkit_script_message_reply_unref(reply);
      g_object_unref(context);
    };
    if (on_main_thread()) {
      finish();
    } else {
      post_to_main(finish);
    }
  }
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;

  void answer(const Json& reply) {
    if (!reply_) return;
    answer_with(reply_, context_, reply);
    webkit_script_message_reply_unref(reply_);
    g_object_unref(context_);
    reply_ = nullptr;
    context_ = nullptr;
  }

 private:
  static void answer_with(WebKitScriptMessageReply* reply, JSCContext* context, const Json& json) {
    const std::string text = safe_json_text(json);
    JSCValue* value = jsc_value_new_from_json(context, text.c_str());
    webkit_script_message_reply_return_value(reply, value);
    g_object_unref(value);
  }

  WebKitScriptMessageReply* reply_;
  JSCContext* context_;
};

}  // namespace

WebWindow::WebWindow(const WindowConfig& window, const AppConfig& app,
                     GtkApplication* application, WebKitWebContext* context,
                     WebKitSettings* settings, WebKitWebView* related, WindowCallbacks callbacks)
    : config_(window), page_(app.page), callbacks_(std::move(callbacks)) {
  // Under a Wayland compositor the windows are X11 clients of its XWayland, and a compositor
  // manages them by its own rules: sway gives the focus to every new managed window whatever its
  // hints say, and tiles every window that is not a dialog. There, a window that must never
  // take the focus is left unmanaged (override-redirect, which is never given the focus), and a
  // centred (or pointer-placed) window kept above the others is a dialog, which is floated.
  const bool under_wayland = app.x11_under_wayland;
  GtkWidget* widget =
      under_wayland && !config_.focusable
          ? GTK_WIDGET(g_object_new(GTK_TYPE_APPLICATION_WINDOW, "application", application,
                                    "type", GTK_WINDOW_POPUP, nullptr))
          : gtk_application_window_new(application);
  window_ = GTK_WINDOW(widget);
  gtk_window_set_title(window_, config_.title.c_str());
  gtk_window_set_decorated(window_, config_.decorations);
  gtk_window_set_keep_above(window_, config_.always_on_top);
  if (config_.center) gtk_window_set_position(window_, GTK_WIN_POS_CENTER);
  if (under_wayland && config_.focusable && (config_.center || config_.near_pointer) &&
      config_.always_on_top) {
    gtk_window_set_type_hint(window_, GDK_WINDOW_TYPE_HINT_DIALOG);
  }

  // A window that must never take the keyboard focus: the application whose selection is being
  // worked on keeps it, even when the window is mapped or clicked.
  if (!config_.focusable) {
    gtk_window_set_accept_focus(window_, FALSE);
    gtk_window_set_focus_on_map(window_, FALSE);
    gtk_window_set_type_hint(window_, GDK_WINDOW_TYPE_HINT_UTILITY);
  }

  WebKitUserContentManager* manager = webkit_user_content_manager_new();
  WebKitUserScript* bootstrap = webkit_user_script_new(
      event_bootstrap_script(page_.bridge).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(manager, bootstrap);
  webkit_user_script_unref(bootstrap);
  webkit_user_content_manager_register_script_message_handler_with_reply(
      manager, page_.bridge.c_str(), nullptr);
  const std::string signal = "script-message-with-reply-received::" + page_.bridge;
  g_signal_connect(manager, signal.c_str(), G_CALLBACK(on_message), this);

  GObject* object =
      related ? static_cast<GObject*>(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related,
                                                   "settings", settings, "user-content-manager",
                                                   manager, nullptr))
              : static_cast<GObject*>(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                                   "settings", settings, "user-content-manager",
                                                   manager, nullptr));
  view_ = WEBKIT_WEB_VIEW(object);
  g_object_unref(manager);  // the view holds it now

  if (config_.resizable) {
    gtk_window_set_default_size(window_, config_.width, config_.height);
    if (config_.min_width || config_.min_height) {
      GdkGeometry geometry{};
      geometry.min_width = config_.min_width.value_or(1);
      geometry.min_height = config_.min_height.value_or(1);
      gtk_window_set_geometry_hints(window_, nullptr, &geometry, GDK_HINT_MIN_SIZE);
    }
  } else {
    // A window that cannot be resized takes the size of its content.
    gtk_window_set_resizable(window_, FALSE);
    gtk_widget_set_size_request(GTK_WIDGET(view_), config_.width, config_.height);
  }
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  gtk_widget_show(GTK_WIDGET(view_));

  g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), this);
  g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), this);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(on_web_process_terminated), this);

  const std::string address = page_.origin_prefix() + config_.url;
  webkit_web_view_load_uri(view_, address.c_str());
}

WebWindow::~WebWindow() {
  if (!window_) return;
  WebKitUserContentManager* manager = webkit_web_view_get_user_content_manager(view_);
  g_signal_handlers_disconnect_by_data(manager, this);
  g_signal_handlers_disconnect_by_data(view_, this);
  g_signal_handlers_disconnect_by_data(window_, this);
  gtk_widget_destroy(GTK_WIDGET(window_));
  window_ = nullptr;
  view_ = nullptr;
}

void WebWindow::center() {
  if (!window_) return;
  GtkWidget* widget = GTK_WIDGET(window_);
  GdkDisplay* display = gtk_widget_get_display(widget);
  GdkWindow* surface = gtk_widget_get_window(widget);
  GdkMonitor* monitor = surface ? gdk_display_get_monitor_at_window(display, surface) : nullptr;
  if (!monitor) monitor = gdk_display_get_primary_monitor(display);
  if (!monitor) monitor = gdk_display_get_monitor(display, 0);
  if (!monitor) return;
  GdkRectangle area{};
  gdk_monitor_get_workarea(monitor, &area);
  // A window that was never shown has no size of its own yet; its configured size stands in.
  int width = config_.width;
  int height = config_.height;
  if (gtk_widget_get_realized(widget)) gtk_window_get_size(window_, &width, &height);
  gtk_window_move(window_, area.x + std::max(0, (area.width - width) / 2),
                  area.y + std::max(0, (area.height - height) / 2));
}

void WebWindow::move_near_pointer() {
  if (!window_) return;
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window_));
  GdkSeat* seat = gdk_display_get_default_seat(display);
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (!pointer) return;
  int x = 0;
  int y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  GdkMonitor* monitor = gdk_display_get_monitor_at_point(display, x, y);
  GdkRectangle area{x, y, config_.width, config_.height};
  if (monitor) gdk_monitor_get_workarea(monitor, &area);
  int width = config_.width;
  int height = config_.height;
  if (gtk_widget_get_realized(GTK_WIDGET(window_))) gtk_window_get_size(window_, &width, &height);
  // A little below and to the right of the pointer, as a menu opens, and turned back inside
  // the monitor near its edges.
  constexpr int kOffset = 12;
  int left = x + kOffset;
  int top = y + kOffset;
  if (left + width > area.x + area.width) left = std::max(area.x, x - kOffset - width);
  if (top + height > area.y + area.height) top = std::max(area.y, y - kOffset - height);
  gtk_window_move(window_, left, top);
}

void WebWindow::show() {
  if (!window_) return;
  if (config_.near_pointer) move_near_pointer();
  gtk_widget_show(GTK_WIDGET(window_));
}

void WebWindow::hide() {
  if (window_) gtk_widget_hide(GTK_WIDGET(window_));
}

void WebWindow::focus() {
  if (!window_) return;
  if (config_.near_pointer && !gtk_widget_get_visible(GTK_WIDGET(window_))) move_near_pointer();
  gtk_widget_show(GTK_WIDGET(window_));
  // Window managers refuse focus to a request without a recent timestamp; the server's time
  // is as recent as it gets.
  GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(window_));
  guint32 time = GDK_CURRENT_TIME;
  if (surface && GDK_IS_X11_WINDOW(surface)) time = gdk_x11_get_server_time(surface);
  gtk_window_present_with_time(window_, time);
}

void WebWindow::run_script(const std::string& script) {
  if (!view_) return;
  webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()),
                                      nullptr, nullptr, nullptr, nullptr, nullptr);
}

gboolean WebWindow::on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  auto* self = static_cast<WebWindow*>(data);
  const bool keep_open = self->callbacks_.close_requested && self->callbacks_.close_requested();
  return keep_open ? TRUE : FALSE;
}

void WebWindow::on_destroy(GtkWidget*, gpointer data) {
  auto* self = static_cast<WebWindow*>(data);
  if (self->view_) {
    g_signal_handlers_disconnect_by_data(webkit_web_view_get_user_content_manager(self->view_),
                                         self);
    g_signal_handlers_disconnect_by_data(self->view_, self);
  }
  self->window_ = nullptr;
  self->view_ = nullptr;
  if (self->callbacks_.destroyed) self->callbacks_.destroyed();
}

gboolean WebWindow::on_message(WebKitUserContentManager*, JSCValue* value,
                               WebKitScriptMessageReply* reply, gpointer data) {
  auto* self = static_cast<WebWindow*>(data);
  auto pending = std::make_shared<PendingReply>(reply, jsc_value_get_context(value));
  auto answer = [pending](const Json& json) { pending->answer(json); };

  // Only the application's own page speaks to the bridge.
  const char* uri = self->view_ ? webkit_web_view_get_uri(self->view_) : nullptr;
  if (!uri || !is_page_address(uri, self->page_)) {
    answer(reply_error(texts().invalid_caller));
    return TRUE;
  }
  GCharPtr text(jsc_value_to_json(value, 0));
  Json message = text ? Json::parse(text.get(), nullptr, false) : Json();
  if (message.is_discarded()) message = Json();
  // The call's own copies of its arguments (an API key among them) are wiped once it has been
  // handed on; the bridge wipes the copy it gives the command when the command is done.
  if (text) explicit_bzero(text.get(), strlen(text.get()));
  if (message.is_object() && message.contains("command") && message["command"].is_string()) {
    log_step("page call " + message["command"].get<std::string>());
  }
  self->callbacks_.call(message, answer);
  wipe_strings(message);
  return TRUE;
}

gboolean WebWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                     WebKitPolicyDecisionType type, gpointer data) {
  auto* self = static_cast<WebWindow*>(data);
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    // Nothing is ever downloaded: a response the view cannot show is dropped.
    auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    if (!webkit_response_policy_decision_is_mime_type_supported(response)) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    return FALSE;
  }

  auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const std::string address = uri ? uri : "";

  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && is_page_address(address, self->page_)) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  // The view never leaves the application's page. A link the user followed to the outside
  // world, or one that asked for a new window, goes to the desktop's link opener instead.
  const bool followed_link =
      webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED ||
      type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION;
  if (followed_link && webkit_navigation_action_is_user_gesture(action) &&
      is_external_link(address)) {
    (void)open_external(address);
  }
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

void WebWindow::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto* self = static_cast<WebWindow*>(data);
  if (event != WEBKIT_LOAD_FINISHED) return;
  g_log("webview-framework", G_LOG_LEVEL_DEBUG, "page loaded: %s", self->config_.label.c_str());
  if (self->callbacks_.loaded) self->callbacks_.loaded();
}

void WebWindow::on_web_process_terminated(WebKitWebView* view,
                                          WebKitWebProcessTerminationReason reason, gpointer) {
  // The pages share one web process; when it dies every window would stay blank, so each one
  // loads its page again.
  if (reason != WEBKIT_WEB_PROCESS_TERMINATED_BY_API) webkit_web_view_reload(view);
}

}  // namespace tessivo::framework
