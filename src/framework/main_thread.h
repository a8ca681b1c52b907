#pragma once

#include <functional>
#include <future>
#include <type_traits>
#include <utility>

namespace tessivo::framework {

// Marks the calling thread as the main thread. Called once by the application before its loop
// runs (and by tests that run a GLib main loop of their own).
void mark_main_thread();
bool on_main_thread();

// Queues `task` on the default GLib main context; it runs on the main thread.
void post_to_main(std::function<void()> task);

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

}  // namespace tessivo::framework
