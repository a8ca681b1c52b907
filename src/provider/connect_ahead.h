#pragma once

#include <curl/curl.h>

#include <chrono>
#include <string>
#include <vector>

#include "provider/http_limits.h"

namespace tessivo {

// Starts, on a thread of its own, the name look-up and TCP connect to the host of `url`, so that
// the next request to it finds the connection made. Sends nothing. Does nothing for a URL that
// is not http(s), for https when a proxy is configured, when a connection ahead is already
// waiting, or
// when a kept connection of an earlier request is still open, which the next request reuses.
void connect_ahead(const std::string& url, const HttpLimits& limits = {});

// How long curl keeps an idle connection for reuse (curl's own default, stated here because the
// connection ahead relies on it). The HTTP client sets it on every handle.
inline constexpr std::chrono::seconds kKeptIdle{118};

// What one transfer shares with the socket callbacks below: where it goes and which sockets it
// took from those opened ahead.
struct SocketHandOver {
  // "scheme://host:port" of the request, the key of the sockets opened ahead for it.
  std::string connection_key;
  // Sockets taken from those opened ahead; curl is told they are connected already.
  std::vector<int> handed_over;
  // How long to wait for an ahead connect to the same place that is still under way.
  std::chrono::milliseconds patience{0};
};

// The hand-over of one transfer to `url`: empty (nothing is taken) for a URL that is not http(s).
SocketHandOver socket_hand_over(const std::string& url, std::chrono::milliseconds patience);

// Makes curl close every socket of `handle` through this file, so that it knows which
// connections curl still holds. Set once per handle.
CURLcode track_closed_sockets(CURL* handle);

// Makes the next transfer of `handle` take a socket opened ahead when one fits. `hand_over` must
// live until the transfer ends; forget_ahead_sockets clears it from the handle.
CURLcode use_ahead_sockets(CURL* handle, SocketHandOver* hand_over);
void forget_ahead_sockets(CURL* handle);

// Notes, after a transfer of `handle`, the connection curl kept for the next request, if any.
void note_kept_connection(CURL* handle);

}  // namespace tessivo
