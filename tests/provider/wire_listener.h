#pragma once

// A TCP listener on 127.0.0.1 that answers nothing: it records what each connection sends until
// a request head has arrived or the peer goes quiet, then closes it. It stands for a proxy or a
// server that must see nothing, and shows what reached it when something did.

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "provider_test_support.h"

namespace tessivo::testing {

class WireListener {
 public:
  WireListener() : fd_(bound_loopback_socket(port_)) {
    listen(fd_, 16);
    thread_ = std::thread([this] { serve(); });
  }
  ~WireListener() {
    stop_ = true;
    thread_.join();
    close(fd_);
  }
  WireListener(const WireListener&) = delete;
  WireListener& operator=(const WireListener&) = delete;

  int port() const { return port_; }
  // "http://127.0.0.1:PORT", for use as a proxy.
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

  // What each accepted connection sent, in order; a connection that sent nothing is an empty
  // string.
  std::vector<std::string> received() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return received_;
  }

 private:
  void serve() {
    while (!stop_) {
      pollfd listening{fd_, POLLIN, 0};
      if (poll(&listening, 1, 50) <= 0) continue;
      const int connection = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (connection < 0) continue;
      std::string got;
      char buffer[4096];
      while (got.find("\r\n\r\n") == std::string::npos) {
        pollfd peer{connection, POLLIN, 0};
        if (poll(&peer, 1, 1000) <= 0) break;
        const ssize_t n = recv(connection, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        got.append(buffer, static_cast<std::size_t>(n));
      }
      // Kept before the connection closes: the closing is what ends the client's request, and a
      // test reads what arrived right after that.
      {
        std::lock_guard<std::mutex> lock(mutex_);
        received_.push_back(std::move(got));
      }
      close(connection);
    }
  }

  int port_ = 0;
  int fd_;
  std::atomic<bool> stop_{false};
  mutable std::mutex mutex_;
  std::vector<std::string> received_;
  std::thread thread_;
};

}  // namespace tessivo::testing
