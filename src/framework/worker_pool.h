#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace tessivo::framework {

// Threads for work that may block for a long time (network calls, key reads). A thread is
// started when a task comes and none is idle, up to `max_threads`, so that a task waiting for
// another task's answer never waits behind it in the queue. The pool never waits for its tasks
// when it is destroyed: the threads own the queue together with the pool and leave once they
// find it closed.
class WorkerPool {
 public:
  explicit WorkerPool(std::size_t max_threads);
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  void submit(std::function<void()> task);

 private:
  struct Queue {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> tasks;
    std::size_t threads = 0;
    std::size_t idle = 0;
    bool closed = false;
  };
  std::shared_ptr<Queue> queue_;
  std::size_t max_threads_;
};

}  // namespace tessivo::framework
