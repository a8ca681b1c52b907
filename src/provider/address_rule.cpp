/*
 * Picks the rule for a request's address by its provider id: an id with a catalog host must match
 * that host, and any other id is passed on to check_custom_address.
 */
#include "provider/address_rule.h"

#include <strings.h>

#include <string>

#include "provider/catalog_hosts.h"
#include "provider/curl_url.h"
#include "provider/custom_endpoint.h"
#include "provider/error_texts.h"

namespace tessivo {
namespace {

// Whether `url` is https to `host` on the standard port.
bool is_catalog_address(std::string_view url, std::string_view host) {
  const CurlUrlPtr parsed = parse_url(std::string(url), CURLU_NON_SUPPORT_SCHEME);
  if (!parsed) return false;
  const std::string scheme = url_part(parsed.get(), CURLUPART_SCHEME);
  const std::string found = url_part(parsed.get(), CURLUPART_HOST);
  const std::string port = url_part(parsed.get(), CURLUPART_PORT);
  // The sizes are compared first because strncasecmp stops after host.size() characters:
  // "api.openai.com.example" would otherwise match "api.openai.com". A URL with no port or with
  // ":443" passes, one with ":8443" does not.
  return strcasecmp(scheme.c_str(), "https") == 0 && found.size() == host.size() &&
         strncasecmp(found.c_str(), host.data(), host.size()) == 0 &&
         (port.empty() || port == "443");
}

}  // namespace

Status check_request_address(std::string_view provider_id, std::string_view url, bool with_key) {
  const std::string_view host = catalog_host(provider_id);
  // with_key matters only on this path.
  if (host.empty()) return check_custom_address(url, with_key);
  if (is_catalog_address(url, host)) return {};
  return make_error("已拒绝这个地址：" + provider_label(provider_id) + " 只通过 https://" +
                    std::string(host) + " 连接，设置文件中的其他地址不会被使用。");
}

}  // namespace tessivo
