#pragma once

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "common/result.h"
#include "framework/deadline.h"

namespace tessivo::framework {

// The one way work crosses between threads: post_to_main queues work for the main thread,
// call_on_main and await_on_main wait for its answer (with a deadline where the answer may never
// come, see framework/deadline.h), run_on_worker hands blocking work to the shared worker pool.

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

// Starts `start` on the main thread (at once when called there) and waits at most `deadline`
// for the answer it gives through the reply, which it may give later from the main loop. `R` is
// a Result; when no answer comes in time the caller gets `timeout_text` as the error, and the
// request is abandoned: a start the main loop reaches only after that is not begun, and work
// that `start` leaves for later claims the reply before it acts. Off the main thread only when
// the answer comes from the main loop later.
template <class R>
R await_on_main(std::function<void(std::shared_ptr<Handoff<R>>)> start,
                std::chrono::milliseconds deadline, const std::string& timeout_text) {
  auto reply = std::make_shared<Handoff<R>>();
  if (on_main_thread()) {
    start(reply);
  } else {
    post_to_main([start = std::move(start), reply] {
      if (!reply->abandoned()) start(reply);
    });
  }
  std::optional<R> answer = reply->wait_for(deadline);
  if (!answer) return make_error(timeout_text);
  return std::move(*answer);
}

// Runs `f` (which answers a Result) on the main thread and waits at most `deadline` for its
// answer; `timeout_text` is the error when the main loop did not get to it in time, and `f` then
// never runs.
template <class F>
auto call_on_main(F f, std::chrono::milliseconds deadline, const std::string& timeout_text)
    -> std::invoke_result_t<F&> {
  using R = std::invoke_result_t<F&>;
  return await_on_main<R>(
      [f = std::move(f)](std::shared_ptr<Handoff<R>> reply) mutable {
        if (reply->claim()) reply->set(f());
      },
      deadline, timeout_text);
}

}  // namespace tessivo::framework
