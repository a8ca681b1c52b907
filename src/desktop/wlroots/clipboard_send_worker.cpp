/*
 * Hands pipes from any thread to one worker thread that writes them all with non-blocking writes
 * and a single poll. serve() queues a send under the mutex and then signals an eventfd; loop()
 * moves the queue into its own list, writes what each pipe accepts, closes the finished ones and
 * sleeps until a pipe, the eventfd or the nearest stall limit wakes it. `in_flight_` counts queued
 * and active sends together, which bounds both lists.
 */
#include "desktop/wlroots/clipboard_send_worker.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <system_error>

namespace tessivo::wayland_desktop {
namespace {

using Clock = std::chrono::steady_clock;

// A reader that closes its end early makes a write fail with EPIPE instead of raising SIGPIPE,
// which would end the whole program: the signal is blocked on this thread alone, and one that
// is left pending here is taken off again.
void block_broken_pipe_signal() {
  sigset_t pipe_only;
  sigemptyset(&pipe_only);
  sigaddset(&pipe_only, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_only, nullptr);
}

void drop_pending_broken_pipe_signal() {
  sigset_t pipe_only;
  sigemptyset(&pipe_only);
  sigaddset(&pipe_only, SIGPIPE);
  const timespec now{0, 0};
  // The zero timeout makes this a check that does not wait; the loop ends as soon as no SIGPIPE is
  // pending.
  while (sigtimedwait(&pipe_only, nullptr, &now) == SIGPIPE) {
  }
}

}  // namespace

Result<std::unique_ptr<ClipboardSendWorker>> ClipboardSendWorker::start() {
  std::unique_ptr<ClipboardSendWorker> worker(new ClipboardSendWorker());
  worker->wake_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (worker->wake_ < 0) return make_error("无法连接 Wayland 显示服务。");
  try {
    worker->incoming_.reserve(kMaxSends);
    ClipboardSendWorker* raw = worker.get();
    worker->thread_ = std::thread([raw] { raw->loop(); });
  } catch (const std::exception&) {
    return make_error("无法连接 Wayland 显示服务。");
  }
  return worker;
}

ClipboardSendWorker::~ClipboardSendWorker() {
  if (thread_.joinable()) {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_up();
    thread_.join();
  }
  // The thread has been joined, so what is still queued here was never taken over by it and has to
  // be closed by us.
  for (Send& send : incoming_) close(send.fd);
  if (wake_ >= 0) close(wake_);
}

void ClipboardSendWorker::wake_up() {
  const std::uint64_t one = 1;
  (void)!::write(wake_, &one, sizeof one);
}

void ClipboardSendWorker::serve(int fd, std::shared_ptr<const std::string> data) noexcept {
  try {
    {
      std::lock_guard lock(mutex_);
      // Capacity for kMaxSends was reserved at the start, so this never allocates.
      if (stopping_ || in_flight_ >= kMaxSends || incoming_.size() >= incoming_.capacity()) {
        close(fd);
        return;
      }
      // The stall clock starts here, so time spent in the queue counts too. Queuing before the
      // wake-up matters: the thread finds the send once it wakes.
      incoming_.push_back(Send{fd, std::move(data), 0, Clock::now()});
      ++in_flight_;
    }
    wake_up();
  } catch (...) {
    close(fd);
  }
}

void ClipboardSendWorker::loop() {
  block_broken_pipe_signal();
  std::vector<Send> active;
  active.reserve(kMaxSends);
  std::vector<pollfd> waiting;
  waiting.reserve(kMaxSends + 1);
  while (true) {
    {
      std::lock_guard lock(mutex_);
      if (stopping_) break;
      for (Send& send : incoming_) {
        // One full pipe would otherwise block the thread and with it the other readers.
        fcntl(send.fd, F_SETFL, fcntl(send.fd, F_GETFL) | O_NONBLOCK);
        active.push_back(std::move(send));
      }
      incoming_.clear();
    }

    // Writes what each reader takes now; a pipe is done when everything is written, when the
    // reader has gone, or when it took nothing for too long.
    const auto now = Clock::now();
    std::size_t finished = 0;
    for (auto it = active.begin(); it != active.end();) {
      bool done = false;
      while (it->written < it->data->size()) {
        const ssize_t put =
            ::write(it->fd, it->data->data() + it->written, it->data->size() - it->written);
        if (put > 0) {
          it->written += static_cast<std::size_t>(put);
          it->last_progress = now;
          continue;
        }
        if (put < 0 && errno == EINTR) continue;
        if (put < 0 && errno == EAGAIN) break;
        if (put < 0 && errno == EPIPE) drop_pending_broken_pipe_signal();
        done = true;
        break;
      }
      // Empty data is finished at once: 0 of 0 bytes are written, and the reader sees the end of
      // the pipe.
      if (it->written == it->data->size() || now - it->last_progress > kStallLimit) done = true;
      if (done) {
        close(it->fd);
        it = active.erase(it);
        ++finished;
      } else {
        ++it;
      }
    }
    // Places are given back only after the pipes have left `active`, so that list stays within its
    // reserved size.
    if (finished > 0) {
      std::lock_guard lock(mutex_);
      in_flight_ -= finished;
    }

    waiting.clear();
    waiting.push_back({wake_, POLLIN, 0});
    auto next_check = Clock::time_point::max();
    for (const Send& send : active) {
      waiting.push_back({send.fd, POLLOUT, 0});
      next_check = std::min(next_check, send.last_progress + kStallLimit);
    }
    int timeout = -1;
    if (!active.empty()) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(next_check - Clock::now());
      // The cast drops fractions of a millisecond, so one is added to wake after the limit and not
      // just before it: 2500.7 ms left gives 2501. A limit already past gives 0, and with no
      // active send the timeout stays -1, an endless wait for the eventfd.
      timeout = static_cast<int>(std::max<std::int64_t>(left.count() + 1, 0));
    }
    poll(waiting.data(), waiting.size(), timeout);
    // One read resets the counter however many wake-ups have added up; the next pass takes the
    // whole queue.
    if (waiting[0].revents & POLLIN) {
      std::uint64_t count;
      (void)!::read(wake_, &count, sizeof count);
    }
  }
  for (Send& send : active) close(send.fd);
}

}  // namespace tessivo::wayland_desktop
