#include "provider/connect_ahead.h"

#include <errno.h>
#include <netdb.h>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "provider/curl_url.h"

namespace tessivo {
namespace {

const char* environment(const char* name) {
  const char* value = std::getenv(name);
  return value && *value ? value : nullptr;
}

// TCP connections opened ahead of a request, while the selection is still being copied.
//
// curl never hands a connection made with CONNECT_ONLY to a later transfer, and a warm-up
// request would reach the provider, so the ahead work stops at the TCP connection: the name is
// looked up and the socket connected here, and when the request's own transfer asks for a
// socket to the same address (curl's open-socket callback) it receives this one and is told it
// is connected already. The TLS handshake then runs on it as on any socket, resuming the shared
// TLS session when there is one, and the request bytes are those curl always sends. No byte is
// written before the request, so nothing of the user's text leaves early.
class AheadSockets {
 public:
  using Clock = std::chrono::steady_clock;

  // Whether an ahead connect for `key` is worth starting: not when one is under way or a live
  // socket is waiting already.
  bool begin(const std::string& key) {
    std::lock_guard<std::mutex> lock(mutex_);
    drop_stale_locked();
    Entry& entry = entries_[key];
    if (entry.pending > 0 || !entry.ready.empty()) return false;
    ++entry.pending;
    return true;
  }

  void finish(const std::string& key, int fd, const sockaddr_storage& address,
              socklen_t length) {
    std::lock_guard<std::mutex> lock(mutex_);
    Entry& entry = entries_[key];
    --entry.pending;
    if (fd >= 0) entry.ready.push_back(Ready{fd, address, length, Clock::now()});
    changed_.notify_all();
  }

  // A live socket connected to `address` for `key`, or -1. When an ahead connect for the key is
  // still under way, waits for it (at most `patience`): it is further along than a new one.
  int take(const std::string& key, const sockaddr* address, socklen_t length,
           std::chrono::milliseconds patience) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait_for(lock, patience, [&] {
      auto found = entries_.find(key);
      return found == entries_.end() || found->second.pending == 0;
    });
    drop_stale_locked();
    auto found = entries_.find(key);
    if (found == entries_.end()) return -1;
    auto& ready = found->second.ready;
    for (auto it = ready.begin(); it != ready.end(); ++it) {
      if (it->length == length && memcmp(&it->address, address, length) == 0) {
        const int fd = it->fd;
        ready.erase(it);
        return fd;
      }
    }
    return -1;
  }

 private:
  // A socket kept longer than this is closed unused: servers drop idle connections that never
  // sent a request, and a run that needs one is seconds away at most.
  static constexpr std::chrono::seconds kKeep{20};

  struct Ready {
    int fd;
    sockaddr_storage address;
    socklen_t length;
    Clock::time_point opened;
  };
  struct Entry {
    int pending = 0;
    std::vector<Ready> ready;
  };

  static bool alive(int fd) {
    char byte;
    const ssize_t got = recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    return got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
  }

  void drop_stale_locked() {
    const auto now = Clock::now();
    for (auto& [key, entry] : entries_) {
      std::erase_if(entry.ready, [&](const Ready& ready) {
        if (now - ready.opened < kKeep && alive(ready.fd)) return false;
        close(ready.fd);
        return true;
      });
    }
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::map<std::string, Entry> entries_;
};

AheadSockets& ahead_sockets() {
  static AheadSockets* sockets = new AheadSockets();  // worker threads may outlive main()
  return *sockets;
}

// The sockets of curl's connections, by destination. While curl keeps a live connection to the
// provider, the next request goes out on it and a connection opened ahead would only sit unused
// at the provider; so the ahead connect looks here first. curl reports every socket it opens
// (open_socket) and closes (close_socket), and after each transfer the one it kept.
class HeldSockets {
 public:
  using Clock = std::chrono::steady_clock;

  void opened(int fd, const std::string& key) {
    std::lock_guard<std::mutex> lock(mutex_);
    held_[fd] = Held{key, Clock::now()};
  }

  // The transfer that ended used `fd` and curl keeps its connection: idle from now.
  void kept(int fd) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (auto found = held_.find(fd); found != held_.end()) found->second.last_used = Clock::now();
  }

  // Forgets and closes `fd` under the lock, so that a look at a socket never meets a number
  // the system has given to another one meanwhile.
  int close_socket(int fd) {
    std::lock_guard<std::mutex> lock(mutex_);
    held_.erase(fd);
    return close(fd);
  }

  // Whether curl holds a connection to `key` that it will reuse: open at the other end and
  // idle for less than curl's limit (with a margin for the time until the request).
  bool holds_live(const std::string& key) {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto now = Clock::now();
    for (const auto& [fd, held] : held_) {
      if (held.key != key || now - held.last_used > kKeptIdle - std::chrono::seconds(5)) continue;
      // Unread bytes (a TLS session ticket, an HTTP/2 frame) mean the connection is up; the
      // end of the stream or an error means the server has closed it.
      char byte;
      const ssize_t got = recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
      if (got > 0 || (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))) return true;
    }
    return false;
  }

 private:
  struct Held {
    std::string key;
    Clock::time_point last_used;
  };
  std::mutex mutex_;
  std::map<int, Held> held_;
};

HeldSockets& held_sockets() {
  static HeldSockets* sockets = new HeldSockets();  // curl's cache outlives main()
  return *sockets;
}

// Connects one non-blocking socket to `address` within `timeout`; -1 when that fails.
int connect_within(const addrinfo& address, std::chrono::milliseconds timeout) {
  const int fd = socket(address.ai_family, address.ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK,
                        address.ai_protocol);
  if (fd < 0) return -1;
  if (connect(fd, address.ai_addr, address.ai_addrlen) == 0) return fd;
  if (errno == EINPROGRESS) {
    pollfd watched{fd, POLLOUT, 0};
    int error = 0;
    socklen_t length = sizeof error;
    if (poll(&watched, 1, static_cast<int>(timeout.count())) == 1 &&
        getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0) {
      return fd;
    }
  }
  close(fd);
  return -1;
}

// "scheme://host:port" of an http(s) URL, with the scheme's port when none is given; empty for
// anything else.
struct Destination {
  std::string key;
  std::string host;
  std::string port;
};

Destination destination_of(const std::string& url) {
  const CurlUrlPtr parsed = parse_url(url);
  if (!parsed) return {};
  const auto part = [&](CURLUPart which, unsigned int flags) {
    return url_part(parsed.get(), which, flags);
  };
  std::string scheme = part(CURLUPART_SCHEME, 0);
  std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (scheme != "http" && scheme != "https") return {};
  Destination destination;
  destination.host = part(CURLUPART_HOST, 0);
  destination.port = part(CURLUPART_PORT, CURLU_DEFAULT_PORT);
  if (destination.host.empty() || destination.port.empty()) return {};
  // curl gives an IPv6 literal in brackets; the resolver wants it bare.
  if (destination.host.front() == '[' && destination.host.back() == ']') {
    destination.host = destination.host.substr(1, destination.host.size() - 2);
  }
  destination.key = scheme + "://" + destination.host + ":" + destination.port;
  return destination;
}

// With a proxy an https connection goes to the proxy, which decides on its own whom it asks;
// the ahead connect is then left out rather than guessing curl's choice of proxy. A plain-http
// request never uses a proxy (see HttpClient), so its connection is made ahead whatever the
// environment says.
bool proxy_applies(const Destination& destination) {
  if (destination.key.starts_with("http://")) return false;
  for (const char* name : {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
    if (environment(name)) return true;
  }
  return false;
}

curl_socket_t open_socket(void* user, curlsocktype purpose, curl_sockaddr* address) {
  auto* hand_over = static_cast<SocketHandOver*>(user);
  if (hand_over && purpose == CURLSOCKTYPE_IPCXN && !hand_over->connection_key.empty()) {
    const int fd = ahead_sockets().take(hand_over->connection_key, &address->addr,
                                        address->addrlen, hand_over->patience);
    if (fd >= 0) {
      hand_over->handed_over.push_back(fd);
      held_sockets().opened(fd, hand_over->connection_key);
      return fd;
    }
  }
  // What curl does without the callback.
  const int fd = socket(address->family, address->socktype, address->protocol);
  if (fd < 0) return CURL_SOCKET_BAD;
  if (hand_over && purpose == CURLSOCKTYPE_IPCXN && !hand_over->connection_key.empty()) {
    held_sockets().opened(fd, hand_over->connection_key);
  }
  return fd;
}

// curl keeps this function with each connection and calls it whenever it closes one, also
// long after the transfer that opened it, so it uses no data of a transfer.
int close_socket(void*, curl_socket_t fd) { return held_sockets().close_socket(fd); }

int socket_options(void* user, curl_socket_t fd, curlsocktype) {
  auto* hand_over = static_cast<SocketHandOver*>(user);
  if (hand_over && std::find(hand_over->handed_over.begin(), hand_over->handed_over.end(), fd) !=
                      hand_over->handed_over.end()) {
    return CURL_SOCKOPT_ALREADY_CONNECTED;
  }
  return CURL_SOCKOPT_OK;
}

}  // namespace

SocketHandOver socket_hand_over(const std::string& url, std::chrono::milliseconds patience) {
  SocketHandOver hand_over;
  hand_over.connection_key = destination_of(url).key;
  hand_over.patience = patience;
  return hand_over;
}

CURLcode track_closed_sockets(CURL* handle) {
  if (const CURLcode rc = curl_easy_setopt(handle, CURLOPT_CLOSESOCKETFUNCTION, close_socket);
      rc != CURLE_OK) {
    return rc;
  }
  return curl_easy_setopt(handle, CURLOPT_CLOSESOCKETDATA, nullptr);
}

CURLcode use_ahead_sockets(CURL* handle, SocketHandOver* hand_over) {
  const CURLcode settings[] = {
      curl_easy_setopt(handle, CURLOPT_OPENSOCKETFUNCTION, open_socket),
      curl_easy_setopt(handle, CURLOPT_OPENSOCKETDATA, hand_over),
      curl_easy_setopt(handle, CURLOPT_SOCKOPTFUNCTION, socket_options),
      curl_easy_setopt(handle, CURLOPT_SOCKOPTDATA, hand_over),
  };
  for (const CURLcode rc : settings) {
    if (rc != CURLE_OK) return rc;
  }
  return CURLE_OK;
}

void forget_ahead_sockets(CURL* handle) {
  curl_easy_setopt(handle, CURLOPT_OPENSOCKETDATA, nullptr);
  curl_easy_setopt(handle, CURLOPT_SOCKOPTDATA, nullptr);
}

void note_kept_connection(CURL* handle) {
  curl_socket_t kept = CURL_SOCKET_BAD;
  if (curl_easy_getinfo(handle, CURLINFO_ACTIVESOCKET, &kept) == CURLE_OK &&
      kept != CURL_SOCKET_BAD) {
    held_sockets().kept(kept);
  }
}

void connect_ahead(const std::string& url, const HttpLimits& limits) {
  Destination destination = destination_of(url);
  if (destination.key.empty() || proxy_applies(destination) ||
      held_sockets().holds_live(destination.key) ||
      !ahead_sockets().begin(destination.key)) {
    return;
  }
  const std::string key = destination.key;
  auto work = [destination = std::move(destination), timeout = limits.connect_timeout]() {
    int fd = -1;
    sockaddr_storage address{};
    socklen_t length = 0;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(destination.host.c_str(), destination.port.c_str(), &hints, &found) == 0) {
      // The first address that connects, in the resolver's order, which is the order curl
      // tries them in too.
      for (const addrinfo* candidate = found; candidate && fd < 0; candidate = candidate->ai_next) {
        if (candidate->ai_addrlen > sizeof address) continue;
        fd = connect_within(*candidate, timeout);
        if (fd >= 0) {
          memcpy(&address, candidate->ai_addr, candidate->ai_addrlen);
          length = candidate->ai_addrlen;
        }
      }
      freeaddrinfo(found);
    }
    ahead_sockets().finish(destination.key, fd, address, length);
  };
  try {
    std::thread(std::move(work)).detach();
  } catch (...) {
    // No thread, no head start: the request connects as it always did.
    ahead_sockets().finish(key, -1, sockaddr_storage{}, 0);
  }
}

}  // namespace tessivo
