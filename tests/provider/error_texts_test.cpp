#include "provider/error_texts.h"

#include <gtest/gtest.h>

#include <string>

#include "common/text.h"
#include "provider/polish.h"

namespace tessivo {
namespace {

TEST(ProviderLabel, NamesCatalogProvidersAndFallsBackForAnythingElse) {
  const std::pair<std::string, std::string> cases[] = {
      {"deepseek", "DeepSeek"}, {"kimi", "Kimi"},   {"qwen", "千问"},  {"zhipu", "智谱"},
      {"claude", "Claude"},     {"gpt", "GPT"},     {"openai", "模型"}, {"", "模型"},
      {" deepseek", "模型"},    {"DeepSeek", "模型"},
  };
  for (const auto& [id, label] : cases) {
    SCOPED_TRACE("id: [" + id + "]");
    EXPECT_EQ(provider_label(id), label);
  }
}

TEST(FormatRequestError, ChoosesTheSentenceByKindAndEndsWithTheDeepestCause) {
  struct Case {
    TransportError error;
    std::string expected;
  };
  const Case cases[] = {
      {{"Couldn't connect to server", {"Failed to connect to 127.0.0.1 port 9", "Connection refused"},
        false, true},
       "无法连接 DeepSeek 服务。请检查网络或代理设置。原因：Connection refused"},
      // A time-out wins over a connection failure.
      {{"Timeout was reached", {"Connection timed out after 15000 milliseconds"}, true, true},
       "连接 DeepSeek 超时。请检查网络后重试。原因：Connection timed out after 15000 milliseconds"},
      // Without underlying causes the error's own description is the cause.
      {{"Unsupported protocol", {}, false, false}, "DeepSeek 请求失败。原因：Unsupported protocol"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(format_request_error("deepseek", c.error), c.expected);
  }
}

TEST(CompactApiError, UsesTheErrorMessageWholeOrTheFirst280Characters) {
  std::string html = "<!DOCTYPE html>\n<html>\n";
  while (html.size() < 10000) html += "<p>Internal error, please retry later.</p>\n";
  html.resize(10000);
  const std::string chinese = [] {
    std::string s;
    for (int i = 0; i < 300; ++i) s += "错";
    return s;
  }();
  const std::string body_279(279, 'x');
  const std::string long_message(1500, 'm');

  const std::pair<std::string, std::string> cases[] = {
      {R"({"error":{"message":"  Invalid API key\n"}})", "  Invalid API key\n"},
      {R"({"error":{"message":""}})", ""},
      // A message no one could read in a status line is cut, and says so.
      {R"({"error":{"message":")" + long_message + R"("}})", long_message.substr(0, 1000) + "…"},
      {"", ""},
      {R"({"error":"rate limited"})", R"({"error":"rate limited"})"},
      {R"({"error":{"message":42}})", R"({"error":{"message":42}})"},
      {html, html.substr(0, 280)},
      {body_279, body_279},
      // 280 characters of three bytes each: the cut never splits a character.
      {chinese, chinese.substr(0, 280 * 3)},
  };
  for (const auto& [body, expected] : cases) {
    SCOPED_TRACE(body.substr(0, 40));
    EXPECT_EQ(compact_api_error(body), expected);
  }
  EXPECT_EQ(count_scalars(compact_api_error(html)), 280u);
  EXPECT_NE(compact_api_error(html).find('\n'), std::string::npos) << "line breaks are kept";
}

// A hostile reply must not turn into a megabyte of error text on the page or in a D-Bus answer:
// the JSON reader quotes the token it stopped at, here an unterminated string of 1 MiB.
TEST(ReadPolishReply, ErrorDetailsStayCompactWhateverTheBodyHolds) {
  const std::string huge_token = R"({"choices":")" + std::string(1 << 20, 'a');
  const std::string huge_message = R"({"error":{"message":")" + std::string(1 << 20, 'm') + R"("}})";
  const struct {
    long status;
    std::string body;
    std::string prefix;
  } cases[] = {
      {200, huge_token, "AI 响应不是有效 JSON："},
      {500, huge_message, "AI 请求失败：HTTP 500 Internal Server Error。mmm"},
      {502, std::string(1 << 20, '<'), "AI 请求失败：HTTP 502 Bad Gateway。<<<"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.prefix);
    const auto reply = read_polish_reply("openai-chat", c.status, c.body);
    ASSERT_FALSE(reply.ok());
    EXPECT_TRUE(reply.error().starts_with(c.prefix)) << reply.error().substr(0, 200);
    EXPECT_LT(count_scalars(reply.error()), 1100u);
  }
}

}  // namespace
}  // namespace tessivo
