#include "storage/secret_call_loop.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include <libsecret/secret.h>

namespace tessivo {
namespace {

// What the callback leaves behind. It is shared with the callback, because a call that was
// cancelled at the deadline may still report after the loop has given up on it.
struct Completion {
  GObjectPtr<GAsyncResult> result;
};

void on_ready(GObject*, GAsyncResult* result, gpointer data) {
  std::unique_ptr<std::shared_ptr<Completion>> holder(static_cast<std::shared_ptr<Completion>*>(data));
  (*holder)->result.reset(G_ASYNC_RESULT(g_object_ref(result)));
}

gboolean on_deadline(gpointer data) {
  *static_cast<bool*>(data) = true;
  return G_SOURCE_REMOVE;
}

// Turns `context` until `done` holds or `wait` has passed; true when `done` held.
bool turn_until(GMainContext* context, const std::function<bool()>& done, std::chrono::milliseconds wait) {
  bool expired = false;
  GSource* timer = g_timeout_source_new(static_cast<guint>(std::max<std::int64_t>(wait.count(), 0)));
  g_source_set_callback(timer, on_deadline, &expired, nullptr);
  g_source_attach(timer, context);
  while (!done() && !expired) g_main_context_iteration(context, TRUE);
  g_source_destroy(timer);
  g_source_unref(timer);
  return done();
}

std::string describe(std::chrono::milliseconds timeout) {
  if (timeout.count() % 1000 == 0) return std::to_string(timeout.count() / 1000) + " 秒";
  return std::to_string(timeout.count()) + " 毫秒";
}

// The bus could not deliver the call or the keyring went away before answering: nothing runs
// under the service's name, it could not be started, or it died mid-call.
bool is_unreachable(const GError* error) {
  if (error->domain == G_DBUS_ERROR) {
    switch (error->code) {
      case G_DBUS_ERROR_SERVICE_UNKNOWN:
      case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
      case G_DBUS_ERROR_NO_REPLY:
      case G_DBUS_ERROR_DISCONNECTED:
      case G_DBUS_ERROR_NO_SERVER:
      case G_DBUS_ERROR_SPAWN_EXEC_FAILED:
      case G_DBUS_ERROR_SPAWN_FORK_FAILED:
      case G_DBUS_ERROR_SPAWN_CHILD_EXITED:
      case G_DBUS_ERROR_SPAWN_CHILD_SIGNALED:
      case G_DBUS_ERROR_SPAWN_FAILED:
      case G_DBUS_ERROR_SPAWN_SERVICE_INVALID:
      case G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND:
      case G_DBUS_ERROR_TIMEOUT:
      case G_DBUS_ERROR_TIMED_OUT:
        return true;
      default:
        return false;
    }
  }
  return error->domain == G_IO_ERROR &&
         (error->code == G_IO_ERROR_CLOSED || error->code == G_IO_ERROR_BROKEN_PIPE ||
          error->code == G_IO_ERROR_CONNECTION_CLOSED || error->code == G_IO_ERROR_NOT_CONNECTED);
}

// The keyring stayed locked: the user dismissed its unlock prompt, or the daemon refused to
// touch a locked collection.
bool is_locked(const GError* error) {
  if (error->domain == SECRET_ERROR && error->code == SECRET_ERROR_IS_LOCKED) return true;
  if (error->domain == G_IO_ERROR && error->code == G_IO_ERROR_CANCELLED) return true;
  // The daemon's error arrives under its D-Bus name when libsecret had not registered its error
  // domain yet.
  GCharPtr remote(g_dbus_error_get_remote_error(error));
  return remote && std::string_view(remote.get()) == "org.freedesktop.Secret.Error.IsLocked";
}

// After a cancellation GDBus answers at once; this bounds the wait for that answer.
constexpr std::chrono::milliseconds kCancelGrace{1000};

// Enough for every clean-up that releasing a handful of objects queues, yet never endless.
constexpr int kDrainLimit = 1000;

}  // namespace

struct SecretCallLoop::Context {
  GMainContext* context = g_main_context_new();
  GDBusConnection* bus = nullptr;
  guint owner_watch = 0;
  // The keyring daemon left the bus while these calls were under way.
  bool owner_left = false;
  ~Context() {
    if (bus) g_object_unref(bus);
    g_main_context_unref(context);
  }
};

namespace {

void on_owner_changed(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                      GVariant* parameters, gpointer data) {
  const gchar* old_owner = nullptr;
  g_variant_get(parameters, "(&s&s&s)", nullptr, &old_owner, nullptr);
  if (old_owner && *old_owner) *static_cast<bool*>(data) = true;
}

}  // namespace

SecretCallLoop::SecretCallLoop(std::chrono::milliseconds timeout)
    : context_(std::make_unique<Context>()),
      timeout_(timeout),
      deadline_(std::chrono::steady_clock::now() + timeout) {
  g_main_context_push_thread_default(context_->context);
  // A daemon that dies mid-operation would be started afresh by the bus for the next call, and
  // a fresh keyring may wait on a prompt nobody sees. The calls here stop instead as soon as the
  // daemon they talk to leaves the bus. The signal is delivered on the private context.
  context_->bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (context_->bus) {
    context_->owner_watch = g_dbus_connection_signal_subscribe(
        context_->bus, "org.freedesktop.DBus", "org.freedesktop.DBus", "NameOwnerChanged",
        "/org/freedesktop/DBus", "org.freedesktop.secrets", G_DBUS_SIGNAL_FLAGS_NONE,
        on_owner_changed, &context_->owner_left, nullptr);
  }
}

SecretCallLoop::~SecretCallLoop() {
  if (context_->owner_watch) g_dbus_connection_signal_unsubscribe(context_->bus, context_->owner_watch);
  // Releasing the service objects queues clean-ups (D-Bus signal subscriptions hand back their
  // data) on this context; they run now, or their memory would never be freed.
  for (int i = 0; i < kDrainLimit && g_main_context_iteration(context_->context, FALSE); ++i) {
  }
  g_main_context_pop_thread_default(context_->context);
}

Result<GObjectPtr<GAsyncResult>> SecretCallLoop::run(const Start& start) {
  const bool& owner_left = context_->owner_left;
  if (owner_left) return make_error(std::string(kKeyringUnreachableText));
  auto completion = std::make_shared<Completion>();
  GObjectPtr<GCancellable> cancellable(g_cancellable_new());
  start(cancellable.get(), on_ready, new std::shared_ptr<Completion>(completion));

  const auto finished = [&] { return completion->result != nullptr; };
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline_ - std::chrono::steady_clock::now());
  const auto finished_or_gone = [&] { return finished() || owner_left; };
  if (turn_until(context_->context, finished_or_gone, left) && !owner_left) {
    return std::move(completion->result);
  }

  g_cancellable_cancel(cancellable.get());
  turn_until(context_->context, finished, kCancelGrace);
  if (owner_left) return make_error(std::string(kKeyringUnreachableText));
  return make_error("系统钥匙串在 " + describe(timeout_) + "内没有响应。");
}

std::string secret_error_text(GError* error) {
  if (error == nullptr) return "unknown Secret Service failure";
  if (is_unreachable(error)) return std::string(kKeyringUnreachableText);
  if (is_locked(error)) return std::string(kKeyringLockedText);
  g_dbus_error_strip_remote_error(error);
  return error->message;
}

}  // namespace tessivo
