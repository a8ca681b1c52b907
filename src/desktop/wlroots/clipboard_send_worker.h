#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/result.h"

namespace tessivo::wayland_desktop {

// Writes what other programs asked for from a selection we own into the pipes they read, on one
// thread of its own, so that a reader that stalls never holds up the Wayland thread. The thread
// is started with the seat, never from a compositor callback, and serves every pipe at once
// without blocking on any of them. It is bounded: at most kMaxSends pipes are served at a time
// (a send beyond that is refused, its pipe closed at once, which the reader sees as empty), and
// a reader that takes nothing for kStallLimit loses its pipe.
class ClipboardSendWorker {
 public:
  static constexpr std::size_t kMaxSends = 16;
  static constexpr std::chrono::seconds kStallLimit{10};

  // Starts the thread; an error when the system has no thread or descriptor left for it.
  static Result<std::unique_ptr<ClipboardSendWorker>> start();
  ~ClipboardSendWorker();
  ClipboardSendWorker(const ClipboardSendWorker&) = delete;
  ClipboardSendWorker& operator=(const ClipboardSendWorker&) = delete;

  // Takes `fd` over and writes all of `data` into it, then closes it. Any thread; it does not
  // throw and does not block, as it runs inside libwayland's callbacks.
  void serve(int fd, std::shared_ptr<const std::string> data) noexcept;

 private:
  struct Send {
    int fd = -1;
    std::shared_ptr<const std::string> data;
    std::size_t written = 0;
    std::chrono::steady_clock::time_point last_progress;
  };

  ClipboardSendWorker() = default;
  void loop();
  void wake_up();

  int wake_ = -1;
  std::mutex mutex_;
  // Sends handed over and not yet finished, the ones the thread already serves included; kept
  // to kMaxSends before anything is allocated, so serve() never allocates past it.
  std::vector<Send> incoming_;
  std::size_t in_flight_ = 0;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace tessivo::wayland_desktop
