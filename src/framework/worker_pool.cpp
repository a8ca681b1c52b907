#include "framework/worker_pool.h"

#include <thread>

namespace tessivo::framework {

WorkerPool::WorkerPool(std::size_t threads) : queue_(std::make_shared<Queue>()) {
  for (std::size_t i = 0; i < threads; ++i) {
    std::thread([queue = queue_] {
      while (true) {
        std::function<void()> task;
        {
          std::unique_lock lock(queue->mutex);
          queue->wake.wait(lock, [&] { return queue->closed || !queue->tasks.empty(); });
          if (queue->closed) return;
          task = std::move(queue->tasks.front());
          queue->tasks.pop_front();
        }
        task();
      }
    }).detach();
  }
}

WorkerPool::~WorkerPool() {
  {
    std::lock_guard lock(queue_->mutex);
    queue_->closed = true;
    queue_->tasks.clear();
  }
  queue_->wake.notify_all();
}

void WorkerPool::submit(std::function<void()> task) {
  {
    std::lock_guard lock(queue_->mutex);
    if (queue_->closed) return;
    queue_->tasks.push_back(std::move(task));
  }
  queue_->wake.notify_one();
}

}  // namespace tessivo::framework
