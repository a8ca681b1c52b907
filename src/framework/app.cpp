#include "framework/app.h"

#include <memory>

#include "framework/application.h"
#include "framework/assets.h"
#include "framework/startup_failure.h"

namespace tessivo::framework {
namespace {

Result<AppConfig> load_config(GResource* bundle) {
  if (!bundle) return make_error("configuration: no embedded bundle");
  GBytes* bytes = g_resource_lookup_data(bundle, std::string(kConfigResource).c_str(),
                                         G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
  if (!bytes) return make_error("configuration: the bundle holds no configuration");
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
  auto config = parse_app_config(std::string_view(data, size));
  g_bytes_unref(bytes);
  return config;
}

}  // namespace

Builder::Builder() = default;
Builder::~Builder() = default;

Builder& Builder::on_close_requested(std::function<bool(AppHandle&, std::string_view)> rule) {
  close_rule_ = std::move(rule);
  return *this;
}

Builder& Builder::setup(std::function<Status(AppHandle&)> hook) {
  setup_ = std::move(hook);
  return *this;
}

Builder& Builder::commands(std::vector<Command> table) {
  for (auto& command : table) commands_.push_back(std::move(command));
  return *this;
}

Builder& Builder::assets(GResource* bundle) {
  assets_ = bundle;
  return *this;
}

Builder& Builder::on_ready(std::function<void(AppHandle&)> ready) {
  ready_ = std::move(ready);
  return *this;
}

Builder& Builder::failure_dialog(bool enabled) {
  failure_dialog_ = enabled;
  return *this;
}

Builder& Builder::on_dbus_register(std::function<Status(GDBusConnection*)> hook) {
  dbus_register_ = std::move(hook);
  return *this;
}

Builder& Builder::on_shutdown(std::function<void(AppHandle&)> hook) {
  shutdown_ = std::move(hook);
  return *this;
}

int Builder::run(int argc, char** argv) {
  auto config = load_config(assets_);
  if (!config) {
    // A broken bundle is a build fault, never the user's; the text is for the developer.
    report_startup_failure(config.error(), "", false);
    return 1;
  }
  Application::Options options;
  options.config = std::move(config).value();
  options.bundle = assets_;
  options.close_rule = close_rule_;
  options.setup = setup_;
  options.ready = ready_;
  options.failure_dialog = failure_dialog_;
  options.dbus_register = dbus_register_;
  options.shutdown = shutdown_;

  auto application = std::make_unique<Application>(std::move(options));
  for (const auto& apply : handle_states_) apply(*application);
  application->add_commands(std::move(commands_));
  const int status = application->run(argc, argv);
  // A worker command still running (a provider call can take minutes) holds the application;
  // it is left to the process's end instead of being freed under that thread.
  if (application->calls_in_flight() > 0) (void)application.release();
  return status;
}

}  // namespace tessivo::framework
