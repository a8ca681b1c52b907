/*
 * Looks a provider id up in a constant table whose views point at string literals.
 */
#include "provider/catalog_hosts.h"

#include <array>
#include <utility>

namespace tessivo {

std::string_view catalog_host(std::string_view provider_id) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 6> kHosts{{
      {"deepseek", "api.deepseek.com"},
      {"kimi", "api.moonshot.cn"},
      {"qwen", "dashscope.aliyuncs.com"},
      {"zhipu", "open.bigmodel.cn"},
      {"gpt", "api.openai.com"},
      {"claude", "api.anthropic.com"},
  }};
  for (const auto& [id, host] : kHosts) {
    if (id == provider_id) return host;
  }
  // Ids match exactly, so "GPT" also ends here and check_request_address treats it as custom.
  return {};
}

}  // namespace tessivo
