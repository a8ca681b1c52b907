#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace tessivo::framework {

// A small fixed set of threads that run commands marked as Worker. Tasks may block for a long
// time (network calls), so the pool never waits for them when it is destroyed: the threads own
// the queue together with the pool and leave once they find it closed.
class WorkerPool {
 public:
  explicit WorkerPool(std::size_t threads);
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  void submit(std::function<void()> task);

 private:
  struct Queue {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> tasks;
    bool closed = false;
  };
  std::shared_ptr<Queue> queue_;
};

}  // namespace tessivo::framework
