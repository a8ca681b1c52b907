#include "framework/application.h"

#include <glib-unix.h>

#include <csignal>
#include <cstdio>

#include "common/handles.h"
#include "common/step_log.h"
#include "framework/asset_scheme.h"
#include "framework/events.h"
#include "framework/main_thread.h"
#include "framework/opener.h"
#include "framework/startup_failure.h"
#include "framework/texts.h"

namespace tessivo::framework {
namespace {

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
  windows_.clear();
  triggers_.reset();
  if (settings_) g_object_unref(settings_);
  if (context_) g_object_unref(context_);
  if (gtk_app_) g_object_unref(gtk_app_);
}

std::function<bool(std::string_view)> Application::granted(std::string permission) const {
  const Capability* capability = &options_.config.capability;
  return [capability, permission = std::move(permission)](std::string_view label) {
    return capability->grants(label, permission);
  };
}

void Application::add_framework_commands() {
  bridge_.add("framework:version",
              {{}, RunsOn::Main, granted("core:default"), [this](const Caller&, const Json&) {
                 return Result<Json>(Json(options_.config.identity.version));
               }});
  bridge_.add("framework:open_url",
              {{ArgSpec::string("url")}, RunsOn::Main, granted("opener:default"),
               [](const Caller&, const Json& args) {
                 auto status = open_external(args["url"].get<std::string>());
                 if (!status) return Result<Json>(std::move(status).take_error());
                 return Result<Json>(Json(nullptr));
               }});
  add_shortcut_commands();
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
    report_startup_failure(error ? error->message : texts().registration_failed, "", false);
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

void Application::shut_down() {
  heap_trim_.cancel();
  triggers_.reset();
  windows_.clear();
  if (options_.shutdown) options_.shutdown(*this);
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

}  // namespace tessivo::framework
