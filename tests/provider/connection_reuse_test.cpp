#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "provider/connect_ahead.h"
#include "provider/http_client.h"
#include "provider_test_support.h"

namespace tessivo {
namespace {

using namespace std::chrono_literals;

// A plain HTTP/1.1 server on 127.0.0.1 that counts the connections it accepts and notes on which
// connection each request arrived. It answers every request with a short 200 and keeps the
// connection open, unless told to close each one silently after its answer, the way a server
// drops an idle kept connection.
class CountingServer {
 public:
  explicit CountingServer(bool close_after_answer = false) : close_after_(close_after_answer) {
    listener_ = testing::bound_loopback_socket(port_);
    listen(listener_, 8);
    thread_ = std::thread([this] { serve(); });
  }
  ~CountingServer() {
    stopping_ = true;
    thread_.join();
    for (const Client& client : clients_) {
      if (client.fd >= 0) close(client.fd);
    }
    close(listener_);
  }

  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/v1/chat"; }

  int accepted() {
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<int>(clients_.size());
  }
  // For every request in order, the number (from 1) of the connection it came on.
  std::vector<int> request_connections() {
    std::lock_guard<std::mutex> lock(mutex_);
    return request_connections_;
  }
  // Waits, at most `deadline`, until `count` connections were accepted.
  bool wait_for_accepted(int count, std::chrono::milliseconds deadline) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, deadline, [&] { return static_cast<int>(clients_.size()) >= count; });
  }

 private:
  struct Client {
    int fd;
    std::string pending;
  };

  void serve() {
    while (!stopping_) {
      std::vector<pollfd> watched{{listener_, POLLIN, 0}};
      {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const Client& client : clients_) watched.push_back({client.fd, POLLIN, 0});
      }
      if (poll(watched.data(), watched.size(), 20) <= 0) continue;
      if (watched[0].revents & POLLIN) {
        const int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        std::lock_guard<std::mutex> lock(mutex_);
        clients_.push_back({fd, {}});
        changed_.notify_all();
      }
      for (std::size_t i = 1; i < watched.size(); ++i) {
        if (watched[i].fd >= 0 && (watched[i].revents & (POLLIN | POLLHUP))) read_from(i - 1);
      }
    }
  }

  void read_from(std::size_t index) {
    std::lock_guard<std::mutex> lock(mutex_);
    Client& client = clients_[index];
    char buffer[4096];
    const ssize_t got = recv(client.fd, buffer, sizeof buffer, 0);
    if (got <= 0) {
      close(client.fd);
      client.fd = -1;
      return;
    }
    client.pending.append(buffer, static_cast<std::size_t>(got));
    // The client under test always sends a Content-Length; a request is complete once its
    // header block and that many body bytes are in.
    const auto end = client.pending.find("\r\n\r\n");
    if (end == std::string::npos) return;
    const auto field = client.pending.find("Content-Length: ");
    const std::size_t body = field == std::string::npos ? 0 : std::stoul(client.pending.substr(field + 16));
    if (client.pending.size() < end + 4 + body) return;
    client.pending.erase(0, end + 4 + body);
    request_connections_.push_back(static_cast<int>(index) + 1);
    const std::string answer = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
    send(client.fd, answer.data(), answer.size(), MSG_NOSIGNAL);
    if (close_after_) {
      close(client.fd);
      client.fd = -1;
    }
  }

  bool close_after_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Client> clients_;
  std::vector<int> request_connections_;
};

long post_status(const std::string& url) {
  auto client = api_client();
  EXPECT_TRUE(client.ok());
  if (!client.ok()) return 0;
  HeaderLines headers;
  headers.add("content-type", "application/json");
  HttpOutcome outcome = client.value().post(url, headers, "{}");
  const auto* response = std::get_if<HttpResponse>(&outcome);
  EXPECT_NE(response, nullptr) << "the request failed";
  return response ? response->status : 0;
}

TEST(ConnectionReuse, CallsInARowShareOneConnectionAndAClosedOneIsMadeAnew) {
  {
    CountingServer server;
    EXPECT_EQ(post_status(server.url()), 200);
    EXPECT_EQ(post_status(server.url()), 200);
    EXPECT_EQ(server.request_connections(), (std::vector<int>{1, 1}));
  }
  {
    // The server drops each connection after its answer; the next call notices and reconnects
    // without reporting a failure.
    CountingServer server(/*close_after_answer=*/true);
    EXPECT_EQ(post_status(server.url()), 200);
    ASSERT_TRUE(server.wait_for_accepted(1, 5s));
    EXPECT_EQ(post_status(server.url()), 200);
    EXPECT_EQ(server.request_connections(), (std::vector<int>{1, 2}));
  }
}

TEST(ConnectionReuse, TheRequestGoesOutOnTheConnectionOpenedAhead) {
  CountingServer server;
  connect_ahead(server.url());
  ASSERT_TRUE(server.wait_for_accepted(1, 5s));
  // A second call while that connection waits unused opens no other.
  connect_ahead(server.url());
  EXPECT_TRUE(server.request_connections().empty()) << "nothing may be sent ahead";

  EXPECT_EQ(post_status(server.url()), 200);
  EXPECT_EQ(post_status(server.url()), 200);
  EXPECT_EQ(server.accepted(), 1);
  EXPECT_EQ(server.request_connections(), (std::vector<int>{1, 1}));
}

TEST(ConnectionReuse, NoConnectionIsOpenedAheadWhileTheKeptOneIsOpen) {
  struct Case {
    const char* name;
    bool server_closes;
    // Connections the server has accepted once the second ahead connect had its chance.
    int accepted_after_ahead;
    std::vector<int> request_connections;
  };
  const Case cases[] = {
      {"kept connection open: the next request reuses it", false, 1, {1, 1}},
      {"kept connection closed by the server: a new one is opened ahead and used", true, 2, {1, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CountingServer server(c.server_closes);
    EXPECT_EQ(post_status(server.url()), 200);
    ASSERT_TRUE(server.wait_for_accepted(1, 5s));
    if (c.server_closes) {
      // The close reaches this side's socket before the next press in real use.
      std::this_thread::sleep_for(100ms);
    }
    connect_ahead(server.url());
    if (c.accepted_after_ahead > 1) {
      ASSERT_TRUE(server.wait_for_accepted(c.accepted_after_ahead, 5s));
    } else {
      // Nothing is expected to arrive: give a wrongly opened connection time to show.
      std::this_thread::sleep_for(300ms);
    }
    EXPECT_EQ(server.accepted(), c.accepted_after_ahead);
    EXPECT_EQ(post_status(server.url()), 200);
    EXPECT_EQ(server.accepted(), c.accepted_after_ahead);
    EXPECT_EQ(server.request_connections(), c.request_connections);
  }
}

}  // namespace
}  // namespace tessivo
