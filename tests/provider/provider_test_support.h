#pragma once

// Helpers shared by the provider tests: misbehaving endpoints need a closed port, handlers that
// stall until the test lets them go, environment changes that are undone, and a throwaway TLS
// certificate that no system store trusts.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

#include "storage/polish_settings.h"

namespace tessivo::testing {

// A TCP socket bound to a free port on 127.0.0.1, and that port.
inline int bound_loopback_socket(int& port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  port = ntohs(address.sin_port);
  return fd;
}

// A port on 127.0.0.1 that nothing listens on: bound once to pick it, then closed.
inline int closed_port() {
  int port = 0;
  close(bound_loopback_socket(port));
  return port;
}

// Holds a server handler until the test opens it or a deadline passes, so a stalled endpoint
// never outlives its test for long.
class Gate {
 public:
  ~Gate() { open(); }
  void open() {
    std::lock_guard<std::mutex> lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  void wait(std::chrono::milliseconds deadline = std::chrono::seconds(10)) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait_for(lock, deadline, [this] { return open_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = false;
};

// Sets or clears one environment variable for the lifetime of the object.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      setenv(name_.c_str(), old_->c_str(), 1);
    } else {
      unsetenv(name_.c_str());
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

// A self-signed certificate for 127.0.0.1, made with the openssl program in a temporary folder.
struct SelfSignedCertificate {
  std::filesystem::path folder;
  std::string cert_file;
  std::string key_file;
  bool ok = false;

  SelfSignedCertificate() {
    char pattern[] = "/tmp/tessivo-provider-tls-XXXXXX";
    if (!mkdtemp(pattern)) return;
    folder = pattern;
    cert_file = (folder / "cert.pem").string();
    key_file = (folder / "key.pem").string();
    const std::string command =
        "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 1 "
        "-subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 -keyout '" + key_file +
        "' -out '" + cert_file + "' >/dev/null 2>&1";
    ok = std::system(command.c_str()) == 0;
  }
  ~SelfSignedCertificate() {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }
};

// Settings that reach a test server on loopback: the custom endpoint's, since a built-in
// provider goes only to its catalog host over https.
inline PolishSettings chat_settings(const std::string& base_url) {
  return PolishSettings{"custom", "openai-chat", base_url, "deepseek-chat", "Polish this."};
}

inline PolishSettings messages_settings(const std::string& base_url) {
  return PolishSettings{"custom", "anthropic-messages", base_url, "claude-test", "Polish this."};
}

}  // namespace tessivo::testing
