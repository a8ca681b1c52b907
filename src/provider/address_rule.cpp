#include "provider/address_rule.h"

#include <curl/curl.h>
#include <strings.h>

#include <memory>
#include <string>

#include "provider/catalog_hosts.h"
#include "provider/custom_endpoint.h"
#include "provider/error_texts.h"

namespace tessivo {
namespace {

struct CurlUrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

// One part of a parsed URL, empty when it has none.
std::string part_of(CURLU* url, CURLUPart which) {
  char* value = nullptr;
  if (curl_url_get(url, which, &value, 0) != CURLUE_OK || value == nullptr) return {};
  std::string copy(value);
  curl_free(value);
  return copy;
}

// Whether `url` is https to `host` on the standard port, read with the parser of the client
// that sends the request, so the check and the request agree on where it goes.
bool is_catalog_address(std::string_view url, std::string_view host) {
  std::unique_ptr<CURLU, CurlUrlDeleter> parsed(curl_url());
  if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, std::string(url).c_str(),
                              CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
    return false;
  }
  const std::string scheme = part_of(parsed.get(), CURLUPART_SCHEME);
  const std::string found = part_of(parsed.get(), CURLUPART_HOST);
  const std::string port = part_of(parsed.get(), CURLUPART_PORT);
  return strcasecmp(scheme.c_str(), "https") == 0 && found.size() == host.size() &&
         strncasecmp(found.c_str(), host.data(), host.size()) == 0 &&
         (port.empty() || port == "443");
}

}  // namespace

Status check_request_address(std::string_view provider_id, std::string_view url, bool with_key) {
  const std::string_view host = catalog_host(provider_id);
  if (host.empty()) return check_custom_address(url, with_key);
  if (is_catalog_address(url, host)) return {};
  return make_error("已拒绝这个地址：" + provider_label(provider_id) + " 只通过 https://" +
                    std::string(host) + " 连接，设置文件中的其他地址不会被使用。");
}

}  // namespace tessivo
