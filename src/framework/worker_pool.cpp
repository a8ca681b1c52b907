/*
 * Runs submitted tasks on detached threads that share one queue with the pool. submit() queues a
 * task under the mutex and decides whether to start a thread; a thread takes the oldest task and
 * runs it with the mutex released. Destruction closes the queue and drops tasks not yet begun.
 */
#include "framework/worker_pool.h"

#include <system_error>
#include <thread>

namespace tessivo::framework {
WorkerPool::WorkerPool(std::size_t max_threads)
    : queue_(std::make_shared<Queue>()), max_threads_(max_threads) {}

WorkerPool::~WorkerPool() {
  {
    std::lock_guard lock(queue_->mutex);
    queue_->closed = true;
    queue_->tasks.clear();
  }
  queue_->wake.notify_all();
}

void WorkerPool::submit(std::function<void()> task) {
  bool start_thread = false;
  {
    std::lock_guard lock(queue_->mutex);
    if (queue_->closed) return;
    queue_->tasks.push_back(std::move(task));
    // A woken thread counts as idle until it holds the mutex again, hence the comparison with the
    // queue length: one idle thread and two waiting tasks (1 < 2) start another.
    if (queue_->idle < queue_->tasks.size() && queue_->threads < max_threads_) {
      ++queue_->threads;
      start_thread = true;
    }
  }
  if (start_thread) {
    try {
      std::thread([queue = queue_] {
        std::unique_lock lock(queue->mutex);
        while (true) {
          ++queue->idle;
          queue->wake.wait(lock, [&] { return queue->closed || !queue->tasks.empty(); });
          --queue->idle;
          if (queue->closed) return;
          std::function<void()> task = std::move(queue->tasks.front());
          queue->tasks.pop_front();
          lock.unlock();
          task();
          lock.lock();
        }
      }).detach();
    } catch (const std::system_error&) {
      // The threads already running serve the task.
      std::lock_guard lock(queue_->mutex);
      --queue_->threads;
    }
  }
  queue_->wake.notify_one();
}

}  // namespace tessivo::framework
