#include "provider/custom_endpoint.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <strings.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "common/text.h"

namespace tessivo {
namespace {

constexpr const char* kSchemeRefused = "自定义地址只支持 http:// 或 https://。";
constexpr const char* kPlainHttpRefused =
    "已拒绝这个地址：http 只能用于本机或局域网地址（如 127.0.0.1、192.168.x.x），"
    "其他地址请使用 https，以免文字在网络上以明文传输。";
constexpr const char* kKeyOverPlainHttp =
    "已拒绝这个地址：API Key 只会通过 https 或本机地址发送，不会经 http 发往局域网。"
    "请改用 https 地址，或使用不需要 Key 的服务。";
constexpr const char* kNoHost = "自定义地址缺少主机名。";

struct CurlUrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
struct CurlTextDeleter {
  void operator()(char* text) const { curl_free(text); }
};
using CurlText = std::unique_ptr<char, CurlTextDeleter>;

enum class Reach { Loopback, Private, Elsewhere };

Reach reach_of_v4(const std::uint8_t (&a)[4]) {
  if (a[0] == 127) return Reach::Loopback;
  if (a[0] == 10) return Reach::Private;
  if (a[0] == 172 && (a[1] & 0xf0) == 16) return Reach::Private;
  if (a[0] == 192 && a[1] == 168) return Reach::Private;
  if (a[0] == 169 && a[1] == 254) return Reach::Private;
  return Reach::Elsewhere;
}

// `host` as curl returns it: IPv6 literals keep their brackets, IPv4 literals are already in
// dotted-quad form (curl normalises shorthand such as 127.1).
Reach reach_of(std::string host) {
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
    in6_addr address{};
    if (inet_pton(AF_INET6, host.c_str(), &address) != 1) return Reach::Elsewhere;
    const std::uint8_t* b = address.s6_addr;
    static constexpr std::array<std::uint8_t, 16> kLoopback{0, 0, 0, 0, 0, 0, 0, 0,
                                                            0, 0, 0, 0, 0, 0, 0, 1};
    if (std::equal(kLoopback.begin(), kLoopback.end(), b)) return Reach::Loopback;
    // An IPv4 address written in IPv6 form (::ffff:a.b.c.d) goes where the IPv4 address goes.
    static constexpr std::array<std::uint8_t, 12> kMapped{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    if (std::equal(kMapped.begin(), kMapped.end(), b)) {
      const std::uint8_t v4[4] = {b[12], b[13], b[14], b[15]};
      return reach_of_v4(v4);
    }
    if ((b[0] & 0xfe) == 0xfc) return Reach::Private;                  // fc00::/7
    if (b[0] == 0xfe && (b[1] & 0xc0) == 0x80) return Reach::Private;  // fe80::/10
    return Reach::Elsewhere;
  }
  in_addr address{};
  if (inet_pton(AF_INET, host.c_str(), &address) == 1) {
    std::uint8_t v4[4];
    std::memcpy(v4, &address.s_addr, 4);
    return reach_of_v4(v4);
  }
  // curl answers the name "localhost" itself (in any letter case) with a loopback address. Any
  // other spelling ("localhost.", "LOCALHOST.", "foo.localhost") may reach the system's resolver
  // and so a DNS server, whose answer may be spoofed: it is a name like any other.
  if (strcasecmp(host.c_str(), "localhost") == 0) return Reach::Loopback;
  return Reach::Elsewhere;
}

}  // namespace

bool key_is_optional(std::string_view provider_id) { return provider_id == kCustomProviderId; }

Status check_custom_address(std::string_view base_url, bool with_key) {
  const std::string text = trim_unicode(base_url);
  std::unique_ptr<CURLU, CurlUrlDeleter> url(curl_url());
  if (!url) return make_error(kSchemeRefused);
  if (curl_url_set(url.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
    return make_error(kSchemeRefused);
  }
  char* raw = nullptr;
  if (curl_url_get(url.get(), CURLUPART_SCHEME, &raw, 0) != CURLUE_OK) {
    return make_error(kSchemeRefused);
  }
  const CurlText scheme(raw);
  if (strcasecmp(scheme.get(), "https") == 0) return {};
  if (strcasecmp(scheme.get(), "http") != 0) return make_error(kSchemeRefused);

  raw = nullptr;
  if (curl_url_get(url.get(), CURLUPART_HOST, &raw, 0) != CURLUE_OK || raw == nullptr) {
    return make_error(kNoHost);
  }
  const CurlText host(raw);
  switch (reach_of(host.get())) {
    case Reach::Loopback:
      return {};
    case Reach::Private:
      if (with_key) return make_error(kKeyOverPlainHttp);
      return {};
    case Reach::Elsewhere:
      break;
  }
  return make_error(kPlainHttpRefused);
}

}  // namespace tessivo
