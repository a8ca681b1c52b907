#pragma once

#include <exception>
#include <mutex>
#include <optional>

namespace tessivo {

// A lock around one optional value, with a "damaged" flag that is set for good when a holder
// leaves the lock by an exception. Users copy the value in or out and never hold the lock
// across slow work.
template <class T>
class Guarded {
 public:
  // Holds the lock while alive. If the holder unwinds by an exception, the guard marks the
  // record as damaged.
  class Access {
   public:
    explicit Access(Guarded& owner)
        : owner_(owner), lock_(owner.mutex_), exceptions_(std::uncaught_exceptions()) {}
    ~Access() {
      if (std::uncaught_exceptions() > exceptions_) owner_.damaged_ = true;
    }
    Access(const Access&) = delete;
    Access& operator=(const Access&) = delete;

    bool damaged() const { return owner_.damaged_; }
    std::optional<T>& value() { return owner_.value_; }

   private:
    Guarded& owner_;
    std::lock_guard<std::mutex> lock_;
    int exceptions_;
  };

  Access lock() { return Access(*this); }

  // For tests of the damaged paths.
  void mark_damaged_for_test() {
    std::lock_guard<std::mutex> lock(mutex_);
    damaged_ = true;
  }

 private:
  std::mutex mutex_;
  std::optional<T> value_;
  bool damaged_ = false;
};

}  // namespace tessivo
