/*
 * Collects the application's options through chained setters, then loads the embedded
 * configuration and runs the application with them. The setters only store values; nothing is
 * checked or started until run(). There the configuration is parsed first, the XWayland flag and
 * the texts are applied next, and the filled options then move whole into an Application. A
 * configuration or text failure is reported and gives exit status 1 before any Application exists.
 */
#include "framework/app.h"

#include <memory>

#include "framework/application.h"
#include "framework/assets.h"
#include "framework/startup_failure.h"
#include "framework/texts.h"

namespace tessivo::framework {
namespace {

Result<AppConfig> load_config(GResource* bundle) {
  // The pointer is null when assets() was not called before run().
  if (!bundle) return make_error("configuration: no embedded bundle");
  GBytes* bytes = g_resource_lookup_data(bundle, std::string(kConfigResource).c_str(),
                                         G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
  if (!bytes) return make_error("configuration: the bundle holds no configuration");
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
  // The view borrows from `bytes`, so the reference is dropped only after the parse.
  auto config = parse_app_config(std::string_view(data, size));
  g_bytes_unref(bytes);
  return config;
}

}  // namespace

Builder::Builder() = default;
Builder::~Builder() = default;

Builder& Builder::on_close_requested(std::function<bool(AppHandle&, std::string_view)> rule) {
  options_.close_rule = std::move(rule);
  return *this;
}

Builder& Builder::setup(std::function<Status(AppHandle&)> hook) {
  options_.setup = std::move(hook);
  return *this;
}

// Appends, so several calls build one table in call order, whereas a setter that assigns, such as
// setup(), keeps only the last value.
Builder& Builder::commands(std::vector<Command> table) {
  for (auto& command : table) options_.commands.push_back(std::move(command));
  return *this;
}

Builder& Builder::display_backend(std::string backend) {
  options_.display_backend = std::move(backend);
  return *this;
}

Builder& Builder::x11_windows_under_wayland(bool under_wayland) {
  options_.x11_windows_under_wayland = under_wayland;
  return *this;
}

Builder& Builder::trigger_source(TriggerSourceFactory factory) {
  options_.trigger_source = std::move(factory);
  return *this;
}

// Stores the bare pointer without taking a reference; the caller keeps ownership.
Builder& Builder::assets(GResource* bundle) {
  options_.bundle = bundle;
  return *this;
}

Builder& Builder::on_ready(std::function<void(AppHandle&)> ready) {
  options_.ready = std::move(ready);
  return *this;
}

Builder& Builder::failure_dialog(bool enabled) {
  options_.failure_dialog = enabled;
  return *this;
}

Builder& Builder::on_dbus_register(std::function<Status(GDBusConnection*)> hook) {
  options_.dbus_register = std::move(hook);
  return *this;
}

Builder& Builder::on_shutdown(std::function<void(AppHandle&)> hook) {
  options_.shutdown = std::move(hook);
  return *this;
}

Builder& Builder::on_shortcuts_changed(
    std::function<void(AppHandle&, const std::vector<std::string>&)> hook) {
  options_.shortcuts_changed = std::move(hook);
  return *this;
}

Builder& Builder::on_trigger(std::function<void(AppHandle&)> hook) {
  options_.triggered = std::move(hook);
  return *this;
}

Builder& Builder::command_line(CommandLineReader reader) {
  options_.command_line = std::move(reader);
  return *this;
}

// Appends as commands() does, so each call adds one more action name.
Builder& Builder::shortcut_action(std::string name) {
  options_.shortcut_actions.push_back(std::move(name));
  return *this;
}

Builder& Builder::on_startup_failure(
    std::function<StartupFailureOffer(AppHandle&, const std::string&)> describe) {
  options_.describe_failure = std::move(describe);
  return *this;
}

int Builder::run(int argc, char** argv) {
  auto config = load_config(options_.bundle);
  if (!config) {
    // A broken bundle is a build fault, never the user's; the text is for the developer.
    report_startup_failure(config.error(), "", false);
    return 1;
  }
  options_.config = std::move(config).value();
  // Must follow the assignment above, which replaces the whole config and would overwrite the
  // flag.
  options_.config.x11_under_wayland = options_.x11_windows_under_wayland;
  if (auto texts = use_texts(options_.config.texts); !texts) {
    report_startup_failure(texts.error(), "", false);
    return 1;
  }

  // The move leaves options_ spent, so one Builder serves one run. Holding the Application on the
  // heap lets the release below skip its destructor.
  auto application = std::make_unique<Application>(std::move(options_));
  const int status = application->run(argc, argv);
  // A worker command still running (a provider call can take minutes) holds the application;
  // it is left to the process's end instead of being freed under that thread.
  if (application->calls_in_flight() > 0) (void)application.release();
  return status;
}

}  // namespace tessivo::framework
