#pragma once

#include <curl/curl.h>

#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/result.h"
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
  // "authorization: Bearer {key}", built in place like every line. An empty key adds nothing:
  // a server that takes no key gets no authentication header at all, since an empty "Bearer "
  // makes some servers refuse a request they would otherwise serve.
  void add_bearer_authorization(std::string_view api_key);
  const std::vector<std::string>& lines() const { return lines_; }

 private:
  static constexpr std::size_t kCapacity = 8;
  std::vector<std::string> lines_;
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

using HttpOutcome = std::variant<HttpResponse, TransportError, ReadFailure>;

// One HTTP(S) client for one provider call: a libcurl easy handle with the call's time-outs,
// certificates checked against the system store and proxies from the environment. All clients
// share one connection cache, so a call reuses the connection of the one before it while the
// server keeps it open.
class HttpClient {
 public:
  HttpClient(HttpClient&&) noexcept = default;
  HttpClient& operator=(HttpClient&&) noexcept = default;

  // Sends one POST and reads the whole response. Blocks the calling thread. A body larger than
  // the limits allow is a ReadFailure.
  HttpOutcome post(const std::string& url, const HeaderLines& headers, std::string_view body);

  // Sends one GET and reads the whole response. Blocks the calling thread.
  HttpOutcome get(const std::string& url, const HeaderLines& headers);

 private:
  HttpOutcome perform(const std::string& url, const HeaderLines& headers,
                      const std::string_view* body);

  friend Result<HttpClient> api_client(const HttpLimits& limits);
  HttpClient(CurlEasyPtr handle, const HttpLimits& limits)
      : handle_(std::move(handle)), limits_(limits) {}

  CurlEasyPtr handle_;
  HttpLimits limits_;
};

// Builds a fresh client for one call, or "无法初始化网络请求：{reason}".
Result<HttpClient> api_client(const HttpLimits& limits = {});

}  // namespace tessivo
