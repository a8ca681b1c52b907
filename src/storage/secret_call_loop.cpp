#include "storage/secret_call_loop.h"

#include <algorithm>
#include <cstdint>
#include <utility>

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
  if (timeout.count() % 1000 == 0) return std::to_string(timeout.count() / 1000) + " s";
  return std::to_string(timeout.count()) + " ms";
}

// After a cancellation GDBus answers at once; this bounds the wait for that answer.
constexpr std::chrono::milliseconds kCancelGrace{1000};

// Enough for every clean-up that releasing a handful of objects queues, yet never endless.
constexpr int kDrainLimit = 1000;

}  // namespace

struct SecretCallLoop::Context {
  GMainContext* context = g_main_context_new();
  ~Context() { g_main_context_unref(context); }
};

SecretCallLoop::SecretCallLoop(std::chrono::milliseconds timeout)
    : context_(std::make_unique<Context>()),
      timeout_(timeout),
      deadline_(std::chrono::steady_clock::now() + timeout) {
  g_main_context_push_thread_default(context_->context);
}

SecretCallLoop::~SecretCallLoop() {
  // Releasing the service objects queues clean-ups (D-Bus signal subscriptions hand back their
  // data) on this context; they run now, or their memory would never be freed.
  for (int i = 0; i < kDrainLimit && g_main_context_iteration(context_->context, FALSE); ++i) {
  }
  g_main_context_pop_thread_default(context_->context);
}

Result<GObjectPtr<GAsyncResult>> SecretCallLoop::run(const Start& start) {
  auto completion = std::make_shared<Completion>();
  GObjectPtr<GCancellable> cancellable(g_cancellable_new());
  start(cancellable.get(), on_ready, new std::shared_ptr<Completion>(completion));

  const auto finished = [&] { return completion->result != nullptr; };
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline_ - std::chrono::steady_clock::now());
  if (turn_until(context_->context, finished, left)) return std::move(completion->result);

  g_cancellable_cancel(cancellable.get());
  turn_until(context_->context, finished, kCancelGrace);
  return make_error("The Secret Service did not answer within " + describe(timeout_));
}

std::string secret_error_text(GError* error) {
  if (error == nullptr) return "unknown Secret Service failure";
  g_dbus_error_strip_remote_error(error);
  return error->message;
}

}  // namespace tessivo
