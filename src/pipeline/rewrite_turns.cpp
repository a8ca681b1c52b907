/*
 * Serialises rewrites by handing a single running_ flag from holder to holder under mutex_, so
 * each turn gained needs exactly one finish().
 */
#include "pipeline/rewrite_turns.h"

#include <future>
#include <memory>
#include <utility>

#include "common/names.h"

namespace tessivo {

bool RewriteTurns::request(std::function<void()> start) {
  {
    std::lock_guard lock(mutex_);
    if (running_) {
      if (waiting_.size() >= max_waiting_) return false;
      waiting_.push_back(std::move(start));
      return true;
    }
    running_ = true;
  }
  // Runs with the mutex released, so start may itself call finish() without deadlocking.
  start();
  return true;
}

void RewriteTurns::wait_first_in_line() {
  auto ready = std::make_shared<std::promise<void>>();
  std::future<void> turn = ready->get_future();
  {
    std::lock_guard lock(mutex_);
    if (!running_) {
      running_ = true;
      return;
    }
    // Shared ownership makes the lambda copyable for std::function and keeps the promise alive
    // while set_value() wakes the waiter.
    first_.push_back([ready] { ready->set_value(); });
  }
  turn.wait();
}

void RewriteTurns::finish() {
  std::function<void()> next;
  {
    std::lock_guard lock(mutex_);
    // waiting_ advances only once first_ is empty, however long its calls have queued.
    std::deque<std::function<void()>>& line = first_.empty() ? waiting_ : first_;
    if (line.empty()) {
      running_ = false;
      return;
    }
    next = std::move(line.front());
    line.pop_front();
  }
  // The turn passes straight on: running_ stays set for the next one.
  next();
}

RewriteTurns& rewrite_turns() {
  static RewriteTurns turns(limits::kMaxWaitingRewrites);
  return turns;
}

}  // namespace tessivo
