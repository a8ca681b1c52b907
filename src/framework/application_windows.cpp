// The application's windows: creating them with their callbacks, finding a live one by label,
// and the window operations of AppHandle, which any thread may call.
#include "framework/application.h"

#include "common/handles.h"
#include "framework/events.h"
#include "framework/main_thread.h"
#include "framework/texts.h"

namespace tessivo::framework {

// Use it on the main thread; the window operations below get there through call_on_main. The
// pointer is borrowed from windows_, so use it at once and don't store it. A closed window can
// stay in the map until its posted removal runs, and counts as missing here.
WebWindow* Application::find(std::string_view label) {
  auto it = windows_.find(label);
  if (it == windows_.end() || !it->second->alive()) return nullptr;
  return it->second.get();
}

WebKitWebView* Application::any_live_view() const {
  for (const auto& [label, window] : windows_) {
    if (window->alive()) return window->view();
  }
  return nullptr;
}

// Each callback that needs the label holds its own copy, and all hold a bare `this`, so the
// application must outlive its windows and the tasks they post. The returned reference is good
// until the map entry is erased or replaced.
WebWindow& Application::create_window(const WindowConfig& window) {
  const std::string label = window.label;
  WindowCallbacks callbacks;
  callbacks.close_requested = [this, label] {
    return options_.close_rule && options_.close_rule(*this, label);
  };
  callbacks.destroyed = [this, label] {
    // A page that is gone cannot receive its shortcut's events any more.
    if (triggers_) triggers_->unregister_owner(label);
    registered_.erase(label);
    shortcuts_changed();
    // The object is released after the signal that reports its end has returned.
    post_to_main([this, label] {
      // Looked up again because the label may have been reused: if "result" closes and is created
      // anew before this runs, the entry holds a live window and must stay.
      auto it = windows_.find(label);
      if (it != windows_.end() && !it->second->alive()) windows_.erase(it);
    });
  };
  callbacks.call = [this, label](const Json& message, std::function<void(const Json&)> answer) {
    handle_call(label, message, std::move(answer));
  };
  callbacks.loaded = [this] { heap_trim_.page_loaded(); };
  // any_live_view() runs before the new window enters the map, so it gives the view of another
  // window, or null when none is alive.
  auto created = std::make_unique<WebWindow>(window, options_.config, gtk_app_, context_,
                                             settings_, any_live_view(), std::move(callbacks));
  WebWindow& result = *created;
  windows_[label] = std::move(created);
  return result;
}

Status Application::with_window(std::string_view label,
                                const std::function<void(WebWindow&)>& action) {
  // Capturing by reference works because call_on_main hands back the lambda's result, so the
  // caller's arguments still exist while it runs. Lookup and action share one main-thread step,
  // which leaves no gap for the window to go away between them.
  return call_on_main([&]() -> Status {
    WebWindow* window = find(label);
    if (!window) return make_error(texts().no_window + std::string(label));
    action(*window);
    return {};
  });
}

bool Application::has_window(std::string_view label) {
  return call_on_main([&] { return find(label) != nullptr; });
}

Status Application::center_window(std::string_view label) {
  return with_window(label, [](WebWindow& window) { window.center(); });
}

Status Application::show_window(std::string_view label) {
  return with_window(label, [](WebWindow& window) { window.show(); });
}

Status Application::hide_window(std::string_view label) {
  return with_window(label, [](WebWindow& window) { window.hide(); });
}

Status Application::focus_window(std::string_view label) {
  return with_window(label, [](WebWindow& window) { window.focus(); });
}

Status Application::emit_to(std::string_view label, std::string_view event, const Json& payload) {
  const std::string script = event_dispatch_script(options_.config.page.bridge, event, payload);
  return with_window(label, [&](WebWindow& window) { window.run_script(script); });
}

// Unlike the operations above, this does not change threads: call it on the main thread. For a
// missing window `done` runs before the return, otherwise later, when the script has finished.
void Application::call_page_function(std::string_view label, const std::string& body,
                                     std::function<void(Result<Json>)> done) {
  WebWindow* window = find(label);
  if (!window) {
    done(make_error(texts().no_window + std::string(label)));
    return;
  }
  // The C callback gets a single pointer and its lambda can capture nothing, so `done` moves to
  // the heap. The unique_ptr in the lambda takes it back and frees it on every return.
  auto* callback = new std::function<void(Result<Json>)>(std::move(done));
  webkit_web_view_call_async_javascript_function(
      window->view(), body.c_str(), static_cast<gssize>(body.size()), nullptr, nullptr, nullptr,
      nullptr,
      +[](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<std::function<void(Result<Json>)>> callback(
            static_cast<std::function<void(Result<Json>)>*>(data));
        GError* raw = nullptr;
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
            WEBKIT_WEB_VIEW(source), result, &raw);
        GErrorPtr error = adopt(raw);
        if (!value) {
          (*callback)(make_error(error ? error->message : "script failed"));
          return;
        }
        GObjectPtr<JSCValue> owned(value);
        // A function that returns nothing gives undefined, which has no JSON form; it counts as
        // success with null.
        if (jsc_value_is_undefined(value)) {
          (*callback)(Json(nullptr));
          return;
        }
        GCharPtr text(jsc_value_to_json(value, 0));
        // Parsing is set not to throw, since an exception must not pass through the C caller. A
        // value without usable JSON becomes null too.
        Json json = text ? Json::parse(text.get(), nullptr, false) : Json(nullptr);
        if (json.is_discarded()) json = Json(nullptr);
        (*callback)(std::move(json));
      },
      callback);
}

}  // namespace tessivo::framework
