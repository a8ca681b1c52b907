/*
 * Parses the host list and checks every value, returning the names in file order or an error at
 * the first bad one; an empty object is refused too.
 */
#include "provider_hosts.h"

#include <regex>

#include <nlohmann/json.hpp>

namespace tessivo::sandbox {

Result<std::vector<std::string>> parse_provider_hosts(std::string_view json_text) {
  const auto doc = nlohmann::ordered_json::parse(json_text, nullptr, false);
  if (doc.is_discarded() || !doc.is_object() || doc.empty()) {
    return make_error("the provider host list is not a non-empty JSON object");
  }
  // Each label has 1 to 63 characters (1 + 61 + 1) with no hyphen at either end. The whole value
  // must match, so spaces, line breaks and a trailing dot fail.
  static const std::regex dns_name(
      "[A-Za-z0-9]([A-Za-z0-9-]{0,61}[A-Za-z0-9])?(\\.[A-Za-z0-9]([A-Za-z0-9-]{0,61}[A-Za-z0-9])?)*");
  std::vector<std::string> hosts;
  for (const auto& [id, value] : doc.items()) {
    if (!value.is_string() || value.get<std::string>().size() > 253 ||
        !std::regex_match(value.get<std::string>(), dns_name)) {
      return make_error("the host of \"" + id + "\" is not a DNS name");
    }
    hosts.push_back(value.get<std::string>());
  }
  return hosts;
}

}  // namespace tessivo::sandbox
