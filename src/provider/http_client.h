#pragma once

#include <curl/curl.h>

#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/result.h"
#include "provider/custom_endpoint.h"
#include "provider/http_limits.h"
#include "provider/transport_error.h"

namespace tessivo {

struct CurlEasyDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using CurlEasyPtr = std::unique_ptr<CURL, CurlEasyDeleter>;

// Request header lines ("name: value"). They may hold an API key, so every line is wiped when
// the list is destroyed. Lines are built in place at their final size so that no copy of the
// key is left behind in a reallocated buffer.
class HeaderLines {
 public:
  HeaderLines() { lines_.reserve(kCapacity); }
  ~HeaderLines();
  HeaderLines(const HeaderLines&) = delete;
  HeaderLines& operator=(const HeaderLines&) = delete;

  // At most kCapacity lines; a request of this program never sends more.
  void add(std::string_view name, std::string_view value);
  // A line that carries a key: as add, and a non-empty key marks the request as carrying one,
  // which the address rule looks at.
  void add_key(std::string_view name, std::string_view api_key);
  // "authorization: Bearer {key}", built in place like every line. An empty key adds nothing:
  // a server that takes no key gets no authentication header at all, since an empty "Bearer "
  // makes some servers refuse a request they would otherwise serve.
  void add_bearer_authorization(std::string_view api_key);
  const std::vector<std::string>& lines() const { return lines_; }
  bool carries_key() const { return carries_key_; }

 private:
  static constexpr std::size_t kCapacity = 8;
  std::vector<std::string> lines_;
  bool carries_key_ = false;
};

// A response whose body was read completely. The body is the raw bytes as received.
struct HttpResponse {
  long status = 0;
  std::string body;
};

// The response had begun (its status and headers arrived) but its body could not be read.
struct ReadFailure {
  std::string reason;
};

// The request was not sent: the address rule refused its URL. `text` is finished for the user.
struct Refused {
  std::string text;
};

using HttpOutcome = std::variant<HttpResponse, TransportError, ReadFailure, Refused>;

// One HTTP(S) client for one provider call: a libcurl easy handle with the call's time-outs,
// certificates checked against the system store and, for https, proxies from the environment.
// Every request it makes passes the address rule of its provider (check_request_address) first,
// and a plain-http request never goes through a proxy: it may go only to this machine or the
// local network, which a proxy cannot usefully reach, and through one it would cross the network
// in clear, key and all. All clients share one connection cache, so a call reuses the
// connection of the one before it while the server keeps it open.
class HttpClient {
 public:
  HttpClient(HttpClient&&) noexcept = default;
  HttpClient& operator=(HttpClient&&) noexcept = default;

  // Sends one POST and reads the whole response. Blocks the calling thread. A body larger than
  // the limits allow is a ReadFailure; a URL the address rule refuses is Refused, and nothing
  // is sent nor any connection opened.
  HttpOutcome post(const std::string& url, const HeaderLines& headers, std::string_view body);

  // Sends one GET and reads the whole response. Blocks the calling thread.
  HttpOutcome get(const std::string& url, const HeaderLines& headers);

 private:
  HttpOutcome perform(const std::string& url, const HeaderLines& headers,
                      const std::string_view* body);

  friend Result<HttpClient> api_client(const HttpLimits& limits, std::string_view provider_id);
  HttpClient(CurlEasyPtr handle, const HttpLimits& limits, std::string_view provider_id)
      : handle_(std::move(handle)), limits_(limits), provider_id_(provider_id) {}

  CurlEasyPtr handle_;
  HttpLimits limits_;
  // Whose requests these are: the address rule depends on it.
  std::string provider_id_;
};

// Builds a fresh client for one call of `provider_id`, or "无法初始化网络请求：{reason}". Without a
// provider the custom endpoint's rule applies, the strictest one that lets a request out.
Result<HttpClient> api_client(const HttpLimits& limits = {},
                              std::string_view provider_id = kCustomProviderId);

}  // namespace tessivo
