#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "common/names.h"
#include "provider/address_rule.h"
#include "provider/catalog_hosts.h"

namespace tessivo {
namespace {

constexpr char kBuiltInRefused[] = "已拒绝这个地址：DeepSeek 只通过 https://api.deepseek.com 连接";
constexpr char kPlainHttpRefused[] = "已拒绝这个地址：http 只能用于本机或局域网地址";
constexpr char kKeyOverPlainHttp[] = "已拒绝这个地址：API Key 只会通过 https 或本机地址发送";

std::string read_source(const char* path) {
  std::ifstream file(std::string(TESSIVO_SOURCE_DIR) + "/" + path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// A built-in provider goes only to its catalog host over https on the standard port, however
// its settings spell another address; every other provider id follows the custom endpoint's
// rule.
TEST(AddressRule, ABuiltInProviderGoesOnlyToItsCatalogHostOverHttps) {
  struct Case {
    const char* provider;
    const char* url;
    bool with_key;
    const char* expected;  // "" when allowed, else the start of the text
  };
  const Case cases[] = {
      {"deepseek", "https://api.deepseek.com/chat/completions", true, ""},
      {"deepseek", "HTTPS://API.DEEPSEEK.COM:443/chat/completions", true, ""},
      {"claude", "https://api.anthropic.com/v1/messages", true, ""},
      {"deepseek", "http://api.deepseek.com/chat/completions", true, kBuiltInRefused},
      {"deepseek", "http://api.deepseek.com/chat/completions", false, kBuiltInRefused},
      {"deepseek", "http://127.0.0.1:8080/v1/chat/completions", true, kBuiltInRefused},
      {"deepseek", "https://api.deepseek.com:8443/chat/completions", true, kBuiltInRefused},
      {"deepseek", "https://api.deepseek.com.example.com/chat/completions", true, kBuiltInRefused},
      {"deepseek", "https://api.deepseek.com@example.com/chat/completions", true, kBuiltInRefused},
      {"deepseek", "https://api.openai.com/v1/chat/completions", true, kBuiltInRefused},
      {"deepseek", "file:///etc/passwd", true, kBuiltInRefused},
      {"custom", "https://models.example.com/v1/messages", true, ""},
      {"custom", "http://127.0.0.1:8080/v1/messages", true, ""},
      {"custom", "http://192.168.1.20/v1/messages", true, kKeyOverPlainHttp},
      {"custom", "http://localhost./v1/messages", false, kPlainHttpRefused},
      {"openai", "http://203.0.113.5/v1/chat/completions", false, kPlainHttpRefused},
      {"", "http://10.0.0.2/v1/chat/completions", true, kKeyOverPlainHttp},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.provider) + " " + c.url + (c.with_key ? " with a key" : ""));
    const Status allowed = check_request_address(c.provider, c.url, c.with_key);
    const std::string error = allowed.ok() ? "" : allowed.error();
    if (*c.expected == '\0') {
      EXPECT_EQ(error, "");
    } else {
      EXPECT_EQ(error.rfind(c.expected, 0), 0u) << error;
    }
  }
}

// The page and the test sandbox read the hosts from config/provider-hosts.json; the core's own
// table must name the same ones.
TEST(AddressRule, TheCatalogHostsAreThoseOfTheSharedHostList) {
  const auto hosts = nlohmann::json::parse(read_source("config/provider-hosts.json"));
  ASSERT_TRUE(hosts.is_object());
  EXPECT_EQ(hosts.size(), 6u);
  for (const auto& [id, host] : hosts.items()) {
    SCOPED_TRACE(id);
    EXPECT_EQ(catalog_host(id), host.get<std::string>());
  }
  EXPECT_EQ(catalog_host("custom"), "");
}

// The page refuses what the settings file could not hold by the limits of ui/src/limits.ts; they
// must be the core's.
TEST(AddressRule, ThePagesFieldLimitsAreTheCores) {
  const std::string page = read_source("ui/src/limits.ts");
  const std::pair<const char*, std::size_t> limits[] = {
      {"MAX_PROMPT_CHARS", limits::kMaxPromptChars},
      {"MAX_MODEL_ID_CHARS", limits::kMaxModelIdChars},
      {"MAX_BASE_URL_CHARS", limits::kMaxBaseUrlChars},
  };
  for (const auto& [name, value] : limits) {
    SCOPED_TRACE(name);
    std::smatch found;
    ASSERT_TRUE(std::regex_search(page, found,
                                  std::regex(std::string("export const ") + name + " = (\\d+);")));
    EXPECT_EQ(std::stoul(found[1].str()), value);
  }
}

}  // namespace
}  // namespace tessivo
