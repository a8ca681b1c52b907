/*
 * Follows a polish call from settings to result for both protocols, chat completions and messages.
 * The first tests read the request recorded by a loopback server, to pin down the path, the
 * headers and the exact body. The next ones show which settings fail before anything is sent. The
 * rest feed chosen replies back and check which text is taken as the answer, or which error the
 * status and body turn into. A server must have its reply registered before the call is made.
 */
#include <gtest/gtest.h>

#include <string>

#include "provider/polish.h"
#include "provider_test_support.h"
#include "support/loopback_server.h"

namespace tessivo {
namespace {

using testing::chat_settings;
using testing::LoopbackServer;
using testing::messages_settings;

constexpr char kNoText[] = "AI 响应里没有可替换文本。";

// The tag in front keeps the two apart: an error text that came back as an answer would not match.
std::string outcome(const Result<std::string>& result) {
  return result.ok() ? "answer:" + result.value() : "error:" + result.error();
}

TEST(PolishRequest, ChatCompletionsSendsCompactBodyInByteOrderWithBearerKey) {
  LoopbackServer server;
  server.reply("/v1/chat/completions", 200, R"({"choices":[{"message":{"content":"好"}}]})");
  auto settings = chat_settings(server.url("/v1/"));
  // Blanks around the model and the prompt go, the ideographic space included, while the user's
  // text keeps its own.
  settings.model = "  deepseek-chat\n";
  settings.systemPrompt = "\u3000Tidy up \"this\".\n";

  const auto result = polish_with_ai(settings, "sk-test key", "  hello\n世界 ");
  ASSERT_EQ(outcome(result), "answer:好");

  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  const auto& request = requests[0];
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.path, "/v1/chat/completions");
  // Compared as raw text, so spacing and key order count: members are sorted by byte, which puts
  // content before role and messages before model.
  EXPECT_EQ(request.body,
            R"({"messages":[{"content":"Tidy up \"this\".","role":"system"},)"
            R"({"content":"  hello\n世界 ","role":"user"}],"model":"deepseek-chat"})");
  EXPECT_EQ(request.header("content-type"), "application/json");
  EXPECT_EQ(request.header("authorization"), "Bearer sk-test key");
  EXPECT_FALSE(request.has_header("x-api-key"));
  EXPECT_FALSE(request.has_header("anthropic-version"));
}

TEST(PolishRequest, MessagesSendsMaxTokensSystemMemberAndVersionHeader) {
  LoopbackServer server;
  server.reply("/v1/messages", 200, R"({"content":[{"type":"text","text":"好"}]})");
  auto settings = messages_settings(server.url("/v1"));
  // A blank prompt is trimmed to nothing, yet the system member is still sent, as an empty string.
  settings.systemPrompt = "   ";

  const auto result = polish_with_ai(settings, "sk-ant", " hi ");
  ASSERT_EQ(outcome(result), "answer:好");

  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  const auto& request = requests[0];
  EXPECT_EQ(request.path, "/v1/messages");
  EXPECT_EQ(request.body,
            R"({"max_tokens":8192,"messages":[{"content":" hi ","role":"user"}],)"
            R"("model":"claude-test","system":""})");
  EXPECT_EQ(request.header("content-type"), "application/json");
  EXPECT_EQ(request.header("x-api-key"), "sk-ant");
  EXPECT_EQ(request.header("anthropic-version"), "2023-06-01");
  EXPECT_FALSE(request.has_header("authorization"));
}

TEST(PolishRequest, ChatCompletionsSendsAnEmptySystemMessageForABlankPrompt) {
  LoopbackServer server;
  server.reply("/chat/completions", 200, R"({"choices":[{"message":{"content":"ok"}}]})");
  auto settings = chat_settings(server.url());
  settings.systemPrompt = " \n ";
  ASSERT_EQ(outcome(polish_with_ai(settings, "k", "x")), "answer:ok");
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].body,
            R"({"messages":[{"content":"","role":"system"},{"content":"x","role":"user"}],)"
            R"("model":"deepseek-chat"})");
}

TEST(PolishRequest, ALongSelectionArrivesWhole) {
  LoopbackServer server;
  server.reply("/v1/chat/completions", 200, R"({"choices":[{"message":{"content":"ok"}}]})");
  std::string text;
  for (int i = 0; i < 12000; ++i) text += "字";
  ASSERT_EQ(outcome(polish_with_ai(chat_settings(server.url("/v1")), "k", text)), "answer:ok");
  ASSERT_EQ(server.requests().size(), 1u);
  // Searches for the whole message object, 12000 characters of three bytes each, so a cut or a
  // changed character gives no match.
  EXPECT_NE(server.requests()[0].body.find(R"({"content":")" + text + R"(","role":"user"})"),
            std::string::npos);
}

TEST(PolishRequest, UnsupportedProtocolFailsBeforeAnyRequest) {
  LoopbackServer server;
  server.reply("/v1/chat/completions", 200, R"({"choices":[{"message":{"content":"ok"}}]})");
  // The name must match exactly: a capital letter or a space at either end is enough to fail. The
  // route above would answer ok, so the error cannot come from the server.
  for (const std::string protocol : {"OpenAI-Chat", " openai-chat", "openai-chat ", "", "anthropic"}) {
    SCOPED_TRACE("protocol: [" + protocol + "]");
    auto settings = chat_settings(server.url("/v1"));
    settings.protocol = protocol;
    EXPECT_EQ(outcome(polish_with_ai(settings, "k", "x")), "error:当前模型协议暂不支持。");
  }
  EXPECT_TRUE(server.requests().empty());
}

TEST(PolishRequest, EndpointErrorsPassThroughUnchanged) {
  // The blanks go first, then the slash, which leaves an empty address.
  auto settings = chat_settings(" / ");
  EXPECT_EQ(outcome(polish_with_ai(settings, "k", "x")), "error:Base URL 不能为空。");
  settings = messages_settings("api.example.com/v1");
  EXPECT_TRUE(outcome(polish_with_ai(settings, "k", "x")).starts_with("error:Base URL 无效："));
}

struct ReplyCase {
  // Becomes the end of the test's name, so it must be unique and hold only letters, digits or
  // underscores.
  const char* name;
  bool messages;
  std::string body;
  std::string expected;
};

class PolishReply : public ::testing::TestWithParam<ReplyCase> {};

TEST_P(PolishReply, TakesTheCandidateTextAndTrimsIt) {
  const ReplyCase& c = GetParam();
  LoopbackServer server;
  server.reply(c.messages ? "/v1/messages" : "/v1/chat/completions", 200, c.body);
  const auto settings =
      c.messages ? messages_settings(server.url("/v1")) : chat_settings(server.url("/v1"));
  EXPECT_EQ(outcome(polish_with_ai(settings, "k", "x")), c.expected);
}

// In MessagesSkipsOtherBlocks the thinking block, the bare string and the block whose text is 5
// are passed over, and "\nword" is trimmed to "word". A blank text is different: in
// MessagesFirstTextBlockBlank the first block holds a string, so it is the candidate, and the call
// fails although "word" follows. The stray byte 0xff does not spoil the reply; it becomes U+FFFD,
// the three bytes EF BF BD.
INSTANTIATE_TEST_SUITE_P(
    Replies, PolishReply,
    ::testing::Values(
        ReplyCase{"ChatWordWithSpaces", false,
                  R"({"choices":[{"message":{"content":"  word \n"}}]})", "answer:word"},
        ReplyCase{"ChatNullContent", false, R"({"choices":[{"message":{"content":null}}]})",
                  std::string("error:") + kNoText},
        ReplyCase{"ChatNumberContent", false, R"({"choices":[{"message":{"content":7}}]})",
                  std::string("error:") + kNoText},
        ReplyCase{"ChatBlankContent", false, R"({"choices":[{"message":{"content":"   "}}]})",
                  std::string("error:") + kNoText},
        ReplyCase{"ChatEmptyChoices", false, R"({"choices":[]})", std::string("error:") + kNoText},
        ReplyCase{"ChatInvalidUtf8Replaced", false,
                  "{\"choices\":[{\"message\":{\"content\":\"ok\xff\"}}]}",
                  "answer:ok\xEF\xBF\xBD"},
        ReplyCase{"MessagesSkipsOtherBlocks", true,
                  R"({"content":[{"type":"thinking","thinking":"hm"},"stray",)"
                  R"({"type":"text","text":5},{"type":"text","text":"\nword"}]})",
                  "answer:word"},
        ReplyCase{"MessagesFirstTextBlockBlank", true,
                  R"({"content":[{"type":"text","text":" "},{"type":"text","text":"word"}]})",
                  std::string("error:") + kNoText},
        ReplyCase{"MessagesContentNotArray", true, R"({"content":"word"})",
                  std::string("error:") + kNoText}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PolishReply, ABodyThatIsNotJsonGivesTheReadersReason) {
  LoopbackServer server;
  server.reply("/v1/chat/completions", 200, "<html>busy</html>", "text/html");
  const auto result = polish_with_ai(chat_settings(server.url("/v1")), "k", "x");
  const std::string prefix = "AI 响应不是有效 JSON：";
  ASSERT_FALSE(result.ok());
  // Has to hold before the substr below, which throws if the error is shorter than the prefix.
  ASSERT_TRUE(result.error().starts_with(prefix)) << result.error();
  const std::string reason = result.error().substr(prefix.size());
  EXPECT_FALSE(reason.empty());
  // The JSON library opens its messages with a tag such as [json.exception.parse_error.101]; the
  // reason must come without it.
  EXPECT_EQ(reason.find("[json.exception"), std::string::npos) << reason;
}

TEST(PolishReply, AnErrorStatusGivesTheStatusLineAndTheCompactedDetail) {
  std::string html = "<!DOCTYPE html>\n";
  while (html.size() < 10000) html += "<p>upstream failure</p>\n";
  html.resize(10000);
  struct Case {
    int status;
    std::string body;
    std::string expected;
  };
  // These texts are compared whole. The 401 row keeps the space at the end of the message, since a
  // detail is not trimmed as an answer is. In the 400 row the message is present but empty, so
  // nothing follows the status line and the raw body is not shown in its place. The 500 page is
  // not JSON, so its first 280 characters serve as the detail.
  const Case cases[] = {
      {401, R"({"error":{"message":"Incorrect API key provided: sk-***. "}})",
       "AI 请求失败：HTTP 401 Unauthorized。Incorrect API key provided: sk-***. "},
      {429, R"({"error":{"type":"rate_limit","message":"Slow down"}})",
       "AI 请求失败：HTTP 429 Too Many Requests。Slow down"},
      {500, html, "AI 请求失败：HTTP 500 Internal Server Error。" + html.substr(0, 280)},
      {400, R"({"error":{"message":""}})", "AI 请求失败：HTTP 400 Bad Request。"},
      {503, "", "AI 请求失败：HTTP 503 Service Unavailable。"},
      {502, "bad\xfe gateway", "AI 请求失败：HTTP 502 Bad Gateway。bad\xEF\xBF\xBD gateway"},
      // A code without a registered phrase is shown by its number.
      {599, "", "AI 请求失败：HTTP 599。"},
      // Redirects are not followed: the provider's answer is what the user sees.
      {301, "moved", "AI 请求失败：HTTP 301 Moved Permanently。moved"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    LoopbackServer server;
    server.reply("/v1/chat/completions", c.status, c.body);
    EXPECT_EQ(outcome(polish_with_ai(chat_settings(server.url("/v1")), "k", "x")),
              "error:" + c.expected);
  }
}

}  // namespace
}  // namespace tessivo
