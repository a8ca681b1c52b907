#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "common/result.h"

namespace tessivo::framework {

// The one way work crosses between threads: post_to_main queues work for the main thread,
// call_on_main and await_on_main wait for its answer (with a deadline where the answer may never
// come), run_on_worker hands blocking work to the shared worker pool.

// Marks the calling thread as the main thread. Called once by the application before its loop
// runs (and by tests that run a GLib main loop of their own).
void mark_main_thread();
bool on_main_thread();

// Queues `task` on the default GLib main context; it runs on the main thread.
void post_to_main(std::function<void()> task);

// Queues `task` on the process's worker pool, whose threads may block for a long time (key
// reads, captures, provider calls). Any thread.
void run_on_worker(std::function<void()> task);

// Runs `f` on the main thread and returns its value. On the main thread it runs at once; on
// any other thread it is posted and the caller waits, while the main loop keeps serving.
template <class F>
auto call_on_main(F&& f) -> std::invoke_result_t<F&> {
  using R = std::invoke_result_t<F&>;
  if (on_main_thread()) return f();
  std::promise<R> promise;
  auto future = promise.get_future();
  post_to_main([&]() {
    if constexpr (std::is_void_v<R>) {
      f();
      promise.set_value();
    } else {
      promise.set_value(f());
    }
  });
  return future.get();
}

// One answer handed from one thread to another that waits for it with a deadline. Shared by
// both sides, so that an answer that comes after the waiter gave up lands somewhere harmless;
// the first answer stays.
template <class R>
class Handoff {
 public:
  void set(R value) {
    std::lock_guard lock(mutex_);
    if (!value_) value_.emplace(std::move(value));
    ready_.notify_all();
  }
  // The answer, or nothing when `deadline` passed first.
  std::optional<R> wait_for(std::chrono::milliseconds deadline) {
    std::unique_lock lock(mutex_);
    ready_.wait_for(lock, deadline, [this] { return value_.has_value(); });
    return std::move(value_);
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::optional<R> value_;
};

// Starts `start` on the main thread (at once when called there) and waits at most `deadline`
// for the answer it gives through the reply, which it may give later from the main loop. `R` is
// a Result; when no answer comes in time the caller gets `timeout_text` as the error. Off the
// main thread only when the answer comes from the main loop later.
template <class R>
R await_on_main(std::function<void(std::shared_ptr<Handoff<R>>)> start,
                std::chrono::milliseconds deadline, const std::string& timeout_text) {
  auto reply = std::make_shared<Handoff<R>>();
  if (on_main_thread()) {
    start(reply);
  } else {
    post_to_main([start = std::move(start), reply] { start(reply); });
  }
  std::optional<R> answer = reply->wait_for(deadline);
  if (!answer) return make_error(timeout_text);
  return std::move(*answer);
}

// Runs `f` (which answers a Result) on the main thread and waits at most `deadline` for its
// answer; `timeout_text` is the error when the main loop did not get to it in time.
template <class F>
auto call_on_main(F f, std::chrono::milliseconds deadline, const std::string& timeout_text)
    -> std::invoke_result_t<F&> {
  using R = std::invoke_result_t<F&>;
  return await_on_main<R>(
      [f = std::move(f)](std::shared_ptr<Handoff<R>> reply) mutable { reply->set(f()); },
      deadline, timeout_text);
}

}  // namespace tessivo::framework
