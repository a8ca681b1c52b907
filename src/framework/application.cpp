#include "framework/application.h"
#include "framework/texts.h"

#include <glib-unix.h>
#include <malloc.h>

#include <csignal>
#include <cstdio>

#include "common/handles.h"
#include "common/step_log.h"
#include "framework/asset_scheme.h"
#include "framework/events.h"
#include "framework/main_thread.h"
#include "framework/opener.h"
#include "framework/startup_failure.h"

namespace tessivo::framework {
namespace {

constexpr char kShortcutEvent[] = "framework:shortcut";

// GtkApplication itself offers no signal for its bus registration, only a virtual method; this
// subclass forwards it to the Application.
struct FrameworkApplication {
  GtkApplication parent;
  Application* owner;
};
struct FrameworkApplicationClass {
  GtkApplicationClass parent_class;
};

GType framework_application_get_type();
G_DEFINE_TYPE(FrameworkApplication, framework_application, GTK_TYPE_APPLICATION)

gboolean framework_application_dbus_register(GApplication* app, GDBusConnection* connection,
                                             const gchar* object_path, GError** error) {
  if (!G_APPLICATION_CLASS(framework_application_parent_class)
           ->dbus_register(app, connection, object_path, error)) {
    return FALSE;
  }
  Application* owner = reinterpret_cast<FrameworkApplication*>(app)->owner;
  if (!owner) return TRUE;
  Status status = owner->dbus_register(connection);
  if (!status) {
    g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_FAILED, status.error().c_str());
    return FALSE;
  }
  return TRUE;
}

void framework_application_class_init(FrameworkApplicationClass* klass) {
  G_APPLICATION_CLASS(klass)->dbus_register = framework_application_dbus_register;
}

void framework_application_init(FrameworkApplication* self) { self->owner = nullptr; }

std::string data_directory(const char* base, const std::string& identifier) {
  GCharPtr path(g_build_filename(base, identifier.c_str(), nullptr));
  return path.get();
}

}  // namespace

Application::Application(Options options) : options_(std::move(options)) {
  add_framework_commands();
  for (const auto& apply : options_.states) apply(*this);
  bridge_.add_commands(std::move(options_.commands), *this, options_.config.capability);
}

Application::~Application() {
  if (trim_source_) g_source_remove(trim_source_);
  windows_.clear();
  triggers_.reset();
  if (settings_) g_object_unref(settings_);
  if (context_) g_object_unref(context_);
  if (gtk_app_) g_object_unref(gtk_app_);
}

void Application::add_framework_commands() {
  const Capability* capability = &options_.config.capability;
  const auto granted = [capability](std::string permission) {
    return [capability, permission](std::string_view label) {
      return capability->grants(label, permission);
    };
  };

  bridge_.add("framework:version",
              {{}, RunsOn::Main, granted("core:default"), [this](const Caller&, const Json&) {
                 return Result<Json>(Json(options_.config.identity.version));
               }});
  bridge_.add("framework:shortcut_register",
              {{ArgSpec::string_list("accelerators")}, RunsOn::Main,
               granted("global-shortcut:default"), [this](const Caller& caller, const Json& args) {
                 std::vector<std::string> accelerators;
                 for (const auto& item : args["accelerators"]) {
                   accelerators.push_back(item.get<std::string>());
                 }
                 if (!triggers_) return Result<Json>(make_error(texts().no_trigger_source));
                 auto status = triggers_->register_all(caller.label, accelerators);
                 if (!status) return Result<Json>(std::move(status).take_error());
                 auto& mine = registered_[caller.label];
                 mine.insert(mine.end(), accelerators.begin(), accelerators.end());
                 shortcuts_changed();
                 if (fire_when_registered_) {
                   std::string argument = std::move(*fire_when_registered_);
                   fire_when_registered_.reset();
                   // After the reply, which tells the page its registration went through.
                   post_to_main([this, argument = std::move(argument)] {
                     (void)fire_registered_shortcut_for(argument);
                   });
                 }
                 return Result<Json>(Json(nullptr));
               }});
  bridge_.add("framework:shortcut_unregister_all",
              {{}, RunsOn::Main, granted("global-shortcut:default"),
               [this](const Caller&, const Json&) {
                 if (triggers_) triggers_->unregister_all();
                 registered_.clear();
                 shortcuts_changed();
                 return Result<Json>(Json(nullptr));
               }});
  bridge_.add("framework:shortcut_is_registered",
              {{ArgSpec::string("accelerator")}, RunsOn::Main, granted("global-shortcut:default"),
               [this](const Caller&, const Json& args) {
                 if (!triggers_) return Result<Json>(Json(false));
                 auto registered =
                     triggers_->is_registered(args["accelerator"].get<std::string>());
                 if (!registered) return Result<Json>(std::move(registered).take_error());
                 return Result<Json>(Json(registered.value()));
               }});
  bridge_.add("framework:open_url",
              {{ArgSpec::string("url")}, RunsOn::Main, granted("opener:default"),
               [](const Caller&, const Json& args) {
                 auto status = open_external(args["url"].get<std::string>());
                 if (!status) return Result<Json>(std::move(status).take_error());
                 return Result<Json>(Json(nullptr));
               }});
}

int Application::run(int argc, char** argv) {
  mark_main_thread();
  if (!options_.display_backend.empty()) {
    gdk_set_allowed_backends(options_.display_backend.c_str());
  }
  // The toolkit's own options (--display and the like) are taken out first; what remains is
  // the program's command line, and a request answered on the spot needs no display.
  gtk_parse_args(&argc, &argv);
  launch_ = read_launch_request(options_.command_line, options_.config.identity, argc, argv);
  if (launch_.kind == LaunchRequest::Kind::Exit) {
    std::FILE* out = launch_.exit_status == 0 ? stdout : stderr;
    std::fputs(launch_.text.c_str(), out);
    std::fflush(out);
    return launch_.exit_status;
  }
  // A start that only hands its request to the running instance opens no display: the toolkit
  // would also join the accessibility bus, where every program reading the desktop's focus
  // would meet it coming and going.
  const bool instance_runs = instance_is_running(options_.config.identity.identifier);
  if (!instance_runs && !gtk_init_check(&argc, &argv)) {
    report_startup_failure(texts().no_display, "", false);
    return 1;
  }

  auto* app = static_cast<FrameworkApplication*>(
      g_object_new(framework_application_get_type(), "application-id",
                   options_.config.identity.identifier.c_str(), "flags",
                   G_APPLICATION_DEFAULT_FLAGS, nullptr));
  app->owner = this;
  gtk_app_ = GTK_APPLICATION(app);
  g_signal_connect(gtk_app_, "startup", G_CALLBACK(on_startup), this);
  g_signal_connect(gtk_app_, "activate", G_CALLBACK(on_activate), this);
  g_signal_connect(gtk_app_, "shutdown", G_CALLBACK(on_shutdown), this);

  // Registration on the session bus tells whether an instance already runs; when one does,
  // this start hands its request over and ends.
  GError* raw_error = nullptr;
  if (!g_application_register(G_APPLICATION(gtk_app_), nullptr, &raw_error)) {
    GErrorPtr error = adopt(raw_error);
    report_startup_failure(error ? error->message : "registration failed", "", false);
    return 1;
  }
  // The command line has been read; the application itself sees the program name alone.
  char* program_only[] = {argc > 0 ? argv[0] : nullptr, nullptr};
  if (g_application_get_is_remote(G_APPLICATION(gtk_app_))) {
    // The hand-over happens where GApplication lets a start answer by itself, so that its own
    // ending sends what was queued and leaves the bus cleanly.
    g_signal_connect(gtk_app_, "handle-local-options",
                     G_CALLBACK(+[](GApplication*, GVariantDict*, gpointer self) -> gint {
                       auto* app = static_cast<Application*>(self);
                       return app->hand_over(app->launch_);
                     }),
                     this);
    return g_application_run(G_APPLICATION(gtk_app_), argc > 0 ? 1 : 0, program_only);
  }

  const guint term = g_unix_signal_add(SIGTERM, on_quit_signal, this);
  const guint interrupt = g_unix_signal_add(SIGINT, on_quit_signal, this);

  const int status = g_application_run(G_APPLICATION(gtk_app_), argc > 0 ? 1 : 0, program_only);

  g_source_remove(term);
  g_source_remove(interrupt);
  if (start_failed_) return 1;
  return exit_status_ != 0 ? exit_status_ : status;
}

// Long enough for a page to answer the quitting event with a call, short enough not to be noticed.
constexpr guint kQuitGraceMs = 400;

int Application::hand_over(const LaunchRequest& request) {
  GApplication* app = G_APPLICATION(gtk_app_);
  switch (request.kind) {
    case LaunchRequest::Kind::Show:
      g_application_activate(app);
      break;
    case LaunchRequest::Kind::Action:
      g_action_group_activate_action(G_ACTION_GROUP(app), request.action.c_str(),
                                     g_variant_new_string(request.argument.c_str()));
      break;
    case LaunchRequest::Kind::Quit:
      g_action_group_activate_action(G_ACTION_GROUP(app), "quit", nullptr);
      break;
    case LaunchRequest::Kind::Background:
    case LaunchRequest::Kind::Exit:
      break;
  }
  return 0;
}

void Application::quit(int status) {
  exit_status_ = status;
  if (!gtk_app_) return;
  bool told_a_page = false;
  if (serving_ && !quitting_) {
    for (const auto& [label, window] : windows_) {
      if (window->alive()) told_a_page |= emit_to(label, "framework:quitting", nullptr).ok();
    }
  }
  if (!told_a_page || quitting_) {
    g_application_quit(G_APPLICATION(gtk_app_));
    return;
  }
  quitting_ = true;
  g_timeout_add(kQuitGraceMs, [](gpointer app) {
    g_application_quit(G_APPLICATION(app));
    return G_SOURCE_REMOVE;
  }, gtk_app_);
}

Status Application::dbus_register(GDBusConnection* connection) {
  if (!options_.dbus_register) return {};
  return options_.dbus_register(connection);
}

void Application::on_startup(GApplication*, gpointer self) {
  static_cast<Application*>(self)->start_up();
}

void Application::on_activate(GApplication*, gpointer data) {
  auto* self = static_cast<Application*>(data);
  if (!self->activated_) {
    self->activated_ = true;
    // Asked to end an instance while none runs: there is nothing to start.
    if (self->launch_.kind == LaunchRequest::Kind::Quit) {
      self->quit(0);
      return;
    }
    self->first_activation();
    return;
  }
  // A second launch of the program lands here: the running instance brings its primary window
  // back, creating it again when the user had closed it. A start in the background that is
  // followed by a plain launch shows it too.
  if (!self->serving_) {
    self->launch_.kind = LaunchRequest::Kind::Show;
    return;
  }
  const std::string& label = self->options_.config.primary_window;
  WebWindow* window = self->find(label);
  if (!window) window = &self->create_window(*self->options_.config.window(label));
  window->focus();
}

void Application::on_shutdown(GApplication*, gpointer self) {
  static_cast<Application*>(self)->shut_down();
}

gboolean Application::on_quit_signal(gpointer self) {
  static_cast<Application*>(self)->quit(0);
  return G_SOURCE_CONTINUE;
}

void Application::start_up() {
  const AppIdentity& identity = options_.config.identity;
  const std::string data = data_directory(g_get_user_data_dir(), identity.identifier);
  const std::string cache = data_directory(g_get_user_cache_dir(), identity.identifier);
  // Persistent storage (the pages keep their preferences in local storage) lives in the
  // application's own data directory.
  GObjectPtr<WebKitWebsiteDataManager> manager(webkit_website_data_manager_new(
      "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr));
  context_ = webkit_web_context_new_with_website_data_manager(manager.get());
  webkit_web_context_set_cache_model(context_, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  register_asset_scheme(context_, options_.bundle, options_.config.page);

  // The pages are small forms; without hardware acceleration the web process is far smaller.
  settings_ = webkit_settings_new_with_settings(
      "hardware-acceleration-policy", WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER,
      "enable-developer-extras", FALSE, "javascript-can-open-windows-automatically", FALSE,
      "allow-file-access-from-file-urls", FALSE, "allow-universal-access-from-file-urls", FALSE,
      "enable-back-forward-navigation-gestures", FALSE, nullptr);

  if (options_.trigger_source) {
    triggers_ = options_.trigger_source(
        [this](const std::string& owner, const std::string& accelerator, bool pressed) {
          report_trigger(owner, accelerator, pressed);
        });
  }

  GSimpleAction* quit_action = g_simple_action_new("quit", nullptr);
  g_signal_connect(quit_action, "activate",
                   G_CALLBACK(+[](GSimpleAction*, GVariant*, gpointer self) {
                     static_cast<Application*>(self)->quit(0);
                   }),
                   this);
  g_action_map_add_action(G_ACTION_MAP(gtk_app_), G_ACTION(quit_action));
  g_object_unref(quit_action);
  add_shortcut_actions();
  const char* quit_accels[] = {"<Control>q", nullptr};
  gtk_application_set_accels_for_action(gtk_app_, "app.quit", quit_accels);

  // Closing every window must not end the application; only quitting does.
  g_application_hold(G_APPLICATION(gtk_app_));
}

void Application::first_activation() {
  const bool show_primary = launch_.kind == LaunchRequest::Kind::Show;
  for (const auto& window : options_.config.windows) {
    WebWindow& created = create_window(window);
    const bool primary = window.label == options_.config.primary_window;
    if (!window.visible || (primary && !show_primary)) {
      // A hidden window exists on the display from the start, with its title, size hints and
      // focus hints in place, so the first show only maps it.
      gtk_widget_realize(GTK_WIDGET(created.window()));
      continue;
    }
    if (window.center) created.center();
    created.focus();
  }

  if (options_.setup) {
    Status status = [&]() -> Status {
      try {
        return options_.setup(*this);
      } catch (...) {
        return make_error(texts().setup_failed);
      }
    }();
    if (!status) {
      fail_start_up(status.error());
      return;
    }
  }

  serving_ = true;
  auto waiting = std::move(waiting_calls_);
  waiting_calls_.clear();
  for (auto& call : waiting) call();
  if (options_.ready) options_.ready(*this);
  if (launch_.kind == LaunchRequest::Kind::Action) {
    g_action_group_activate_action(G_ACTION_GROUP(gtk_app_), launch_.action.c_str(),
                                   g_variant_new_string(launch_.argument.c_str()));
  }
}

void Application::add_shortcut_actions() {
  for (const auto& name : options_.shortcut_actions) {
    GSimpleAction* action = g_simple_action_new(name.c_str(), G_VARIANT_TYPE_STRING);
    g_signal_connect(action, "activate",
                     G_CALLBACK(+[](GSimpleAction*, GVariant* parameter, gpointer self) {
                       auto* app = static_cast<Application*>(self);
                       const std::string argument =
                           parameter ? g_variant_get_string(parameter, nullptr) : "";
                       // The page may still be loading (a start by this very action): the
                       // shortcut fires as soon as it has registered one.
                       if (!app->fire_registered_shortcut_for(argument)) {
                         app->fire_when_registered_ = argument;
                       }
                     }),
                     this);
    g_action_map_add_action(G_ACTION_MAP(gtk_app_), G_ACTION(action));
    g_object_unref(action);
  }
}

void Application::report_trigger(const std::string& owner, const std::string& accelerator,
                                 bool pressed, std::string_view argument) {
  if (pressed) log_step("press");
  Json payload = Json::object();
  payload["shortcut"] = accelerator;
  payload["state"] = pressed ? "Pressed" : "Released";
  if (!argument.empty()) payload["argument"] = std::string(argument);
  (void)emit_to(owner, kShortcutEvent, payload);
  // The page hears of the press first: its run starts in the web process while the hook makes
  // ready what that run will need a few dozen milliseconds later.
  if (pressed && options_.triggered) options_.triggered(*this);
}

Status Application::fire_registered_shortcut() { return fire_registered_shortcut_for({}); }

Status Application::fire_registered_shortcut_for(std::string_view argument) {
  if (!on_main_thread()) {
    return call_on_main(
        [this, argument = std::string(argument)] { return fire_registered_shortcut_for(argument); });
  }
  for (const auto& [owner, accelerators] : registered_) {
    if (accelerators.empty()) continue;
    report_trigger(owner, accelerators.front(), true, argument);
    report_trigger(owner, accelerators.front(), false, argument);
    return {};
  }
  return make_error(texts().no_registered_shortcut);
}

void Application::fail_start_up(const std::string& text) {
  // The application does not start: no window stays open while the user reads why.
  windows_.clear();
  start_failed_ = true;
  const std::string title = options_.config.identity.product_name;
  if (!options_.failure_dialog || !gdk_display_get_default()) {
    report_startup_failure(text, title, false);
    quit(1);
    return;
  }
  // The dialog waits on the application's own loop, so a termination signal ends it as it
  // ends a running application.
  StartupFailureOffer offer;
  if (options_.describe_failure) offer = options_.describe_failure(*this, text);
  show_startup_failure(text, title, offer, [this, offer, title](bool recover) {
    if (!recover) {
      quit(1);
      return;
    }
    if (Status mended = offer.recover(); !mended) {
      StartupFailureOffer closing;
      closing.close_label = offer.close_label;
      show_startup_failure(mended.error(), title, closing, [this](bool) { quit(1); });
      return;
    }
    start_failed_ = false;
    first_activation();
  });
}

void Application::trim_heap_when_settled() {
  // Loading the pages and answering their first calls leaves freed memory in the heap that
  // glibc keeps for later (about 1.5 MiB); an idle application never needs it again. The
  // trim waits until the last page has been loaded for a while.
  constexpr guint kSettleMs = 2000;
  if (trim_source_) g_source_remove(trim_source_);
  trim_source_ = g_timeout_add(
      kSettleMs,
      +[](gpointer self) -> gboolean {
        static_cast<Application*>(self)->trim_source_ = 0;
        malloc_trim(0);
        return G_SOURCE_REMOVE;
      },
      this);
}

void Application::shut_down() {
  if (trim_source_) g_source_remove(trim_source_);
  trim_source_ = 0;
  triggers_.reset();
  windows_.clear();
  if (options_.shutdown) options_.shutdown(*this);
}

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
      auto it = windows_.find(label);
      if (it != windows_.end() && !it->second->alive()) windows_.erase(it);
    });
  };
  callbacks.call = [this, label](const Json& message, std::function<void(const Json&)> answer) {
    handle_call(label, message, std::move(answer));
  };
  callbacks.loaded = [this] { trim_heap_when_settled(); };
  auto created = std::make_unique<WebWindow>(window, options_.config, gtk_app_, context_,
                                             settings_, any_live_view(), std::move(callbacks));
  WebWindow& result = *created;
  windows_[label] = std::move(created);
  return result;
}

void Application::handle_call(const std::string& label, const Json& message,
                              std::function<void(const Json&)> answer) {
  if (!serving_) {
    waiting_calls_.push_back([this, label, message = Json(message),
                              answer = std::move(answer)]() mutable {
      bridge_.dispatch(Caller{label}, message, std::move(answer));
      wipe_strings(message);
    });
    return;
  }
  bridge_.dispatch(Caller{label}, message, std::move(answer));
}

void Application::shortcuts_changed() {
  if (!options_.shortcuts_changed) return;
  std::vector<std::string> accelerators;
  for (const auto& [owner, mine] : registered_) {
    accelerators.insert(accelerators.end(), mine.begin(), mine.end());
  }
  options_.shortcuts_changed(*this, accelerators);
}

Status Application::with_window(std::string_view label,
                                const std::function<void(WebWindow&)>& action) {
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

void Application::call_page_function(std::string_view label, const std::string& body,
                                     std::function<void(Result<Json>)> done) {
  WebWindow* window = find(label);
  if (!window) {
    done(make_error(texts().no_window + std::string(label)));
    return;
  }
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
        if (jsc_value_is_undefined(value)) {
          (*callback)(Json(nullptr));
          return;
        }
        GCharPtr text(jsc_value_to_json(value, 0));
        Json json = text ? Json::parse(text.get(), nullptr, false) : Json(nullptr);
        if (json.is_discarded()) json = Json(nullptr);
        (*callback)(std::move(json));
      },
      callback);
}

}  // namespace tessivo::framework
