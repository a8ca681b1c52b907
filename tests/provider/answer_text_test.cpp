/*
 * Feeds canned JSON response bodies straight to the reply parser, with no server involved, and
 * checks what text comes out when a model mixes its reasoning into the reply. Each table row
 * becomes its own test: its protocol and body go through `read_polish_reply`, `outcome` flattens
 * the result to one tagged string, and that string is compared whole with the row's expectation.
 * The rows cover both wire protocols and replies with no usable text left.
 */
#include <gtest/gtest.h>

#include <string>

#include "provider/polish.h"

namespace tessivo {
namespace {

constexpr char kNoText[] = "AI 响应里没有可替换文本。";

// The prefix keeps the two cases apart, so an error message delivered as answer text, or the
// reverse, fails the comparison.
std::string outcome(const Result<std::string>& result) {
  return result.ok() ? "answer:" + result.value() : "error:" + result.error();
}

struct ThinkingCase {
  // Becomes the suffix of the test's name, so it must be unique in the table and hold only
  // letters, digits and underscores.
  const char* name;
  const char* protocol;
  std::string body;
  std::string expected;
};

class ReasoningReply : public ::testing::TestWithParam<ThinkingCase> {};

// Reasoning models served locally put their thinking before the answer; none of it may reach
// the user's document, whichever protocol carried it.
TEST_P(ReasoningReply, DeliversOnlyTheAnswer) {
  const ThinkingCase& c = GetParam();
  // The status is fixed at 200, so an expected error must come from the body's content.
  EXPECT_EQ(outcome(read_polish_reply(c.protocol, 200, c.body)), c.expected);
}

const std::string kNoTextError = std::string("error:") + kNoText;

// Only a lowercase block at the start, after optional white space, is dropped: `<think>a</think>x
// <think>b</think>` yields `x <think>b</think>`. A block that never closes leaves no answer, and
// white space around the remaining text is trimmed.
INSTANTIATE_TEST_SUITE_P(
    Replies, ReasoningReply,
    ::testing::Values(
        ThinkingCase{"ChatThinkingThenAnswer", "openai-chat",
                     R"({"choices":[{"message":{"content":"<think>\nweigh it\n</think>\n\nanswer"}}]})",
                     "answer:answer"},
        ThinkingCase{"ChatWhiteSpaceBeforeThinking", "openai-chat",
                     R"({"choices":[{"message":{"content":"\n <think>a</think>答案 "}}]})",
                     "answer:答案"},
        ThinkingCase{"ChatOnlyThinking", "openai-chat",
                     R"({"choices":[{"message":{"content":"<think>only this</think>\n  "}}]})",
                     kNoTextError},
        ThinkingCase{"ChatThinkingNeverClosed", "openai-chat",
                     R"({"choices":[{"message":{"content":"<think>cut off while thinking"}}]})",
                     kNoTextError},
        ThinkingCase{"ChatThinkingLaterIsTheUsersText", "openai-chat",
                     R"({"choices":[{"message":{"content":"use <think></think> tags"}}]})",
                     "answer:use <think></think> tags"},
        ThinkingCase{"ChatOnlyTheFirstBlockIsThinking", "openai-chat",
                     R"({"choices":[{"message":{"content":"<think>a</think>x <think>b</think>"}}]})",
                     "answer:x <think>b</think>"},
        ThinkingCase{"ChatReasoningFieldIsNeverTheAnswer", "openai-chat",
                     R"({"choices":[{"message":{"content":"","reasoning_content":"long thought"}}]})",
                     kNoTextError},
        ThinkingCase{"ChatReasoningFieldBesideNullContent", "openai-chat",
                     R"({"choices":[{"message":{"content":null,"reasoning_content":"thought"}}]})",
                     kNoTextError},
        ThinkingCase{"ChatReasoningFieldBesideTheAnswer", "openai-chat",
                     R"({"choices":[{"message":{"reasoning_content":"thought","content":"answer"}}]})",
                     "answer:answer"},
        ThinkingCase{"ChatUpperCaseTagIsText", "openai-chat",
                     R"({"choices":[{"message":{"content":"<THINK>x</THINK>y"}}]})",
                     "answer:<THINK>x</THINK>y"},
        ThinkingCase{"MessagesThinkingInTheTextBlock", "anthropic-messages",
                     R"({"content":[{"type":"text","text":"<think>hm</think>\nanswer"}]})",
                     "answer:answer"},
        ThinkingCase{"MessagesOnlyThinkingInTheTextBlock", "anthropic-messages",
                     R"({"content":[{"type":"thinking","thinking":"t"},)"
                     R"({"type":"text","text":"<think>hm</think>"}]})",
                     kNoTextError}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tessivo
