#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <utility>

namespace tessivo::framework {

// One request handed from a thread that waits for its answer with a deadline to the thread that
// does the work. Shared by both sides. When the deadline passes first, the waiter abandons the
// request, and the work behind it must not happen any more: the worker claims the request just
// before it acts (sends a key, writes the clipboard), and a claim on an abandoned request fails.
// Work that should still be done late (putting the user's clipboard back) simply does not claim.
// An answer that comes after the waiter gave up lands here harmlessly; the first answer stays.
template <class R>
class Handoff {
 public:
  // Worker side, last thing before the work's side effects: true when the work may go ahead,
  // false when the waiter has given up. After a successful claim the work is under way and a
  // deadline that passes no longer stops it; the waiter then only stops waiting for its answer.
  bool claim() {
    std::lock_guard lock(mutex_);
    if (stage_ == Stage::kAbandoned) return false;
    stage_ = Stage::kClaimed;
    return true;
  }

  // Worker side: whether the waiter has given up (for work that has nothing to undo yet).
  bool abandoned() const {
    std::lock_guard lock(mutex_);
    return stage_ == Stage::kAbandoned;
  }

  void set(R value) {
    std::lock_guard lock(mutex_);
    if (!value_) value_.emplace(std::move(value));
    ready_.notify_all();
  }

  // Waiter side: the answer, or nothing when `deadline` passed first. A request not yet claimed
  // by then is abandoned, so that it never runs.
  std::optional<R> wait_for(std::chrono::milliseconds deadline) {
    std::unique_lock lock(mutex_);
    ready_.wait_for(lock, deadline, [this] { return value_.has_value(); });
    if (!value_ && stage_ == Stage::kWaiting) stage_ = Stage::kAbandoned;
    return std::move(value_);
  }

 private:
  enum class Stage { kWaiting, kClaimed, kAbandoned };

  mutable std::mutex mutex_;
  std::condition_variable ready_;
  Stage stage_ = Stage::kWaiting;
  std::optional<R> value_;
};

}  // namespace tessivo::framework
