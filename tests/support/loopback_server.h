#pragma once

// An HTTP(S) server on 127.0.0.1 with a random port, for tests that need a provider to answer.
// Each test sets the handler of a path; every request is recorded so tests can assert the
// exact bytes and headers that were sent.

// The system build of the HTTP library is compiled with TLS support; its pkg-config flags
// define CPPHTTPLIB_OPENSSL_SUPPORT for every user.
#include <httplib.h>

#include <strings.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tessivo::testing {

struct RecordedRequest {
  std::string method;
  std::string path;
  std::multimap<std::string, std::string> headers;  // names as received
  std::string body;

  std::string header(const std::string& name) const {
    for (const auto& [key, value] : headers) {
      if (strcasecmp(key.c_str(), name.c_str()) == 0) return value;
    }
    return {};
  }
  bool has_header(const std::string& name) const {
    for (const auto& [key, value] : headers) {
      if (strcasecmp(key.c_str(), name.c_str()) == 0) return true;
    }
    return false;
  }
};

class LoopbackServer {
 public:
  using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

  // Plain HTTP.
  LoopbackServer() : server_(std::make_unique<httplib::Server>()) { start(); }
  // HTTPS with the given certificate and key files.
  LoopbackServer(const std::string& cert_file, const std::string& key_file)
      : server_(std::make_unique<httplib::SSLServer>(cert_file.c_str(), key_file.c_str())) {
    start();
  }
  ~LoopbackServer() {
    server_->stop();
    if (thread_.joinable()) thread_.join();
  }
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  int port() const { return port_; }
  std::string url(const std::string& path = "") const {
    return std::string(secure_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) + path;
  }

  // Handles POST requests to `path` with `handler`; the request is recorded first.
  void on_post(const std::string& path, Handler handler) {
    server_->Post(path, [this, handler](const httplib::Request& req, httplib::Response& res) {
      record(req);
      handler(req, res);
    });
  }

  // Handles GET requests to `path` with `handler`; the request is recorded first.
  void on_get(const std::string& path, Handler handler) {
    server_->Get(path, [this, handler](const httplib::Request& req, httplib::Response& res) {
      record(req);
      handler(req, res);
    });
  }

  // Answers POST `path` with a fixed status, body and content type.
  void reply(const std::string& path, int status, std::string body,
             std::string content_type = "application/json") {
    on_post(path, [status, body, content_type](const httplib::Request&, httplib::Response& res) {
      res.status = status;
      res.set_content(body, content_type);
    });
  }

  std::vector<RecordedRequest> requests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
  }

 private:
  void start() {
    secure_ = dynamic_cast<httplib::SSLServer*>(server_.get()) != nullptr;
    // The client keeps connections open between calls, and this server waits for a kept
    // connection to go idle before it can stop. Closing each connection after its answer keeps
    // stopping quick; connection reuse has tests of its own.
    server_->set_keep_alive_max_count(1);
    port_ = server_->bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  void record(const httplib::Request& req) {
    RecordedRequest r{req.method, req.path, {}, req.body};
    for (const auto& [key, value] : req.headers) r.headers.emplace(key, value);
    std::lock_guard<std::mutex> lock(mutex_);
    requests_.push_back(std::move(r));
  }

  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;
  bool secure_ = false;
  mutable std::mutex mutex_;
  std::vector<RecordedRequest> requests_;
};

}  // namespace tessivo::testing
