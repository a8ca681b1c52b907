#include "provider/endpoints.h"

#include <gtest/gtest.h>

#include <string>

namespace tessivo {
namespace {

struct EndpointCase {
  std::string input;
  std::string chat;      // expected chat-completions endpoint, or the expected error
  std::string messages;  // expected messages endpoint, or the expected error
};

TEST(EndpointDerivation, AppendsSuffixOnceAndKeepsTheTextAsTyped) {
  const EndpointCase cases[] = {
      {"https://api.example.com/v1", "https://api.example.com/v1/chat/completions",
       "https://api.example.com/v1/messages"},
      {"https://api.example.com/v1///", "https://api.example.com/v1/chat/completions",
       "https://api.example.com/v1/messages"},
      {"https://api.example.com", "https://api.example.com/chat/completions",
       "https://api.example.com/messages"},
      // A complete endpoint is returned without its trailing slashes; only the operation's own
      // suffix is recognised.
      {"https://api.example.com/v1/chat/completions//",
       "https://api.example.com/v1/chat/completions",
       "https://api.example.com/v1/chat/completions/messages"},
      {"https://api.example.com/v1/messages/", "https://api.example.com/v1/messages/chat/completions",
       "https://api.example.com/v1/messages"},
      {"https://api.example.com/v1/Chat/Completions",
       "https://api.example.com/v1/Chat/Completions/chat/completions",
       "https://api.example.com/v1/Chat/Completions/messages"},
      // Letter case, port and query stay as typed; the suffix lands after the query.
      {"HTTPS://API.Example.COM:8443/v1?region=cn",
       "HTTPS://API.Example.COM:8443/v1?region=cn/chat/completions",
       "HTTPS://API.Example.COM:8443/v1?region=cn/messages"},
      // Unicode white space around the URL goes, including an ideographic space.
      {" \t\nhttps://api.example.com/v1/\u3000", "https://api.example.com/v1/chat/completions",
       "https://api.example.com/v1/messages"},
      // The scheme is not judged here; sending fails later.
      {"ftp://files.example.com/v1", "ftp://files.example.com/v1/chat/completions",
       "ftp://files.example.com/v1/messages"},
      {"   ", "Base URL 不能为空。", "Base URL 不能为空。"},
      {"///", "Base URL 不能为空。", "Base URL 不能为空。"},
      {"", "Base URL 不能为空。", "Base URL 不能为空。"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("input: [" + c.input + "]");
    const auto chat = chat_completions_endpoint(c.input);
    const auto messages = anthropic_messages_endpoint(c.input);
    EXPECT_EQ(chat.ok() ? chat.value() : chat.error(), c.chat);
    EXPECT_EQ(messages.ok() ? messages.value() : messages.error(), c.messages);
  }
}

TEST(EndpointDerivation, RejectsTextThatIsNotAnAbsoluteUrlWithTheParsersReason) {
  const std::string inputs[] = {"api.example.com/v1", "/v1", "https://exa mple.com/v1",
                                "https://api.example.com:99999/v1"};
  const std::string prefix = "Base URL 无效：";
  for (const auto& input : inputs) {
    SCOPED_TRACE(input);
    for (const auto& result : {chat_completions_endpoint(input), anthropic_messages_endpoint(input)}) {
      ASSERT_FALSE(result.ok());
      ASSERT_TRUE(result.error().starts_with(prefix)) << result.error();
      EXPECT_GT(result.error().size(), prefix.size()) << "the reason is missing";
    }
  }
}

}  // namespace
}  // namespace tessivo
