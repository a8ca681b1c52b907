/*
 * Tests the conversion of polish settings between the record, the JSON text of the settings file
 * and a JSON value handed over by the page. Formatting and parsing are checked separately and then
 * as round trips. The two readers, parse_polish_settings for text and polish_settings_from_json
 * for a value, apply the same field rules, but only the text reader can say at which line and
 * column a problem lies. The length limits tie the sides together: whatever the value reader
 * accepts must fit in a file that the text reader loads again.
 */
#include "storage/polish_settings.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "common/names.h"

namespace tessivo {
namespace {

using Json = nlohmann::ordered_json;

// The record has no time-out set, and the exact text shows that no timeoutSeconds key is written
// for it.
TEST(PolishSettingsFormat, WritesTheFiveKeysPrettyPrintedWithoutFinalLineFeed) {
  const auto text = format_polish_settings({"one", "two", "three", "four", "five"});
  ASSERT_TRUE(text.ok()) << text.error();
  EXPECT_EQ(text.value(),
            "{\n"
            "  \"providerId\": \"one\",\n"
            "  \"protocol\": \"two\",\n"
            "  \"baseUrl\": \"three\",\n"
            "  \"model\": \"four\",\n"
            "  \"systemPrompt\": \"five\"\n"
            "}");
}

TEST(PolishSettingsFormat, ChinesePromptWithQuotesAndLineBreaksRoundTrips) {
  const PolishSettings settings{"deepseek", "openai-chat", "", "deepseek-chat",
                                "请润色下面的\"文字\"：\n保持原意\\不要解释\t。"};
  const auto text = format_polish_settings(settings);
  ASSERT_TRUE(text.ok()) << text.error();
  // Chinese stays UTF-8; quotes, line breaks, backslashes and tabs use JSON escapes.
  EXPECT_NE(text.value().find(R"("systemPrompt": "请润色下面的\"文字\"：\n保持原意\\不要解释\t。")"),
            std::string::npos)
      << text.value();
  EXPECT_NE(text.value().find(R"("baseUrl": "",)"), std::string::npos);

  const auto back = parse_polish_settings(text.value());
  ASSERT_TRUE(back.ok()) << back.error();
  EXPECT_EQ(back.value(), settings);
}

// The four bytes of "bad " take indexes 0 to 3, which puts the stray byte at index 4 of the value.
// The space after it also ends the hex escape in the literal.
TEST(PolishSettingsFormat, TextThatIsNotUtf8IsAnErrorNotACrash) {
  const auto text = format_polish_settings({"p", "openai-chat", "u", "m", "bad \xff byte"});
  ASSERT_FALSE(text.ok());
  EXPECT_EQ(text.error(), "invalid UTF-8 byte at index 4: 0xFF");
}

// The note holds a providerId of its own with a number as value. Only keys of the outermost object
// count, so it neither fails the type check nor replaces "kimi".
TEST(PolishSettingsParse, IgnoresUnknownKeysWhateverTheirShape) {
  const auto settings = parse_polish_settings(R"({
    "note": {"nested": [1, {"providerId": 5}], "x": null},
    "providerId": "kimi", "protocol": "openai-chat", "baseUrl": "https://h/v1",
    "model": "m", "systemPrompt": "", "list": [true, 2.5, "s"]
  })");
  ASSERT_TRUE(settings.ok()) << settings.error();
  EXPECT_EQ(settings.value(), (PolishSettings{"kimi", "openai-chat", "https://h/v1", "m", ""}));
}

// The reader's description names where the problem is and what it is.
TEST(PolishSettingsParse, InvalidDocumentsAreDescribedWithLineAndColumn) {
  struct Case {
    const char* name;
    std::string text;
    std::string error;
  };
  const std::string head = "{\n  \"providerId\": \"p\",\n  \"protocol\": \"openai-chat\",\n";
  // The column is where the reader had got to when it noticed the problem. A missing key is
  // noticed at the closing brace, hence column 2 for "{}". A number ends only at the character
  // after it: in the line with "model" the 5 is at column 12, and the comma at column 13 is
  // reported. An object is refused at its opening brace, column 14 in the "baseUrl" line.
  const Case cases[] = {
      {"whitespace only", " \n  ",
       "line 2, column 3: syntax error while parsing value - unexpected end of input; expected "
       "'[', '{', or a literal"},
      {"null", "null",
       "line 1, column 4: expected an object with the string keys providerId, protocol, baseUrl, "
       "model and systemPrompt, found null"},
      {"array", "[]",
       "line 1, column 1: expected an object with the string keys providerId, protocol, baseUrl, "
       "model and systemPrompt, found array"},
      {"empty object", "{}", "line 1, column 2: missing key \"providerId\""},
      {"one key missing", head + "  \"baseUrl\": \"u\",\n  \"systemPrompt\": \"s\"\n}",
       "line 6, column 1: missing key \"model\""},
      {"number instead of string", head + "  \"baseUrl\": \"u\",\n  \"model\": 5,\n  \"systemPrompt\": \"s\"\n}",
       "line 5, column 13: the value of \"model\" must be a string, found number"},
      {"object instead of string", head + "  \"baseUrl\": {},\n  \"model\": \"m\",\n  \"systemPrompt\": \"s\"\n}",
       "line 4, column 14: the value of \"baseUrl\" must be a string, found object"},
      {"trailing comma", head + "  \"baseUrl\": \"u\",\n  \"model\": \"m\",\n  \"systemPrompt\": \"s\",\n}",
       "line 7, column 1: syntax error while parsing object key - unexpected '}'; expected string literal"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto settings = parse_polish_settings(c.text);
    ASSERT_FALSE(settings.ok());
    EXPECT_EQ(settings.error(), c.error);
  }
}

// The object itself is complete and valid, so an error can come only from what follows it.
TEST(PolishSettingsParse, SecondDocumentAfterTheObjectIsRejected) {
  const auto settings = parse_polish_settings(
      R"({"providerId":"p","protocol":"q","baseUrl":"u","model":"m","systemPrompt":"s"} {})");
  ASSERT_FALSE(settings.ok());
  EXPECT_NE(settings.error().find("expected end of input"), std::string::npos) << settings.error();
}

TEST(PolishSettingsFromJson, AcceptsExtraKeysAndNamesWhatIsWrong) {
  const Json full = {{"providerId", "p"}, {"protocol", "q"}, {"baseUrl", "u"},
                     {"model", "m"},      {"systemPrompt", ""}, {"extra", 1}};
  const auto ok = polish_settings_from_json(full);
  ASSERT_TRUE(ok.ok()) << ok.error();
  EXPECT_EQ(ok.value(), (PolishSettings{"p", "q", "u", "m", ""}));
  // The extra key is dropped on reading, and the keys are written in a fixed order with no
  // time-out when none is set.
  EXPECT_EQ(polish_settings_to_json(ok.value()).dump(), R"({"providerId":"p","protocol":"q","baseUrl":"u","model":"m","systemPrompt":""})");

  // Each broken value differs from the full one in a single respect, so the message can be matched
  // to its cause.
  Json missing = full;
  missing.erase("model");
  Json wrong_type = full;
  wrong_type["systemPrompt"] = nullptr;
  const std::pair<Json, std::string> cases[] = {
      {Json::array(), "expected an object with the string keys providerId, protocol, baseUrl, model "
                      "and systemPrompt, found array"},
      {missing, "missing key \"model\""},
      {wrong_type, "the value of \"systemPrompt\" must be a string, found null"},
  };
  for (const auto& [value, error] : cases) {
    SCOPED_TRACE(value.dump());
    const auto settings = polish_settings_from_json(value);
    ASSERT_FALSE(settings.ok());
    EXPECT_EQ(settings.error(), error);
  }
}

// A record from the page is refused when a field is longer than the settings file may hold; the
// longest record it accepts, in the characters that take the most room in the file, is written
// within the size the loader reads and loads again.
TEST(PolishSettingsFromJson, FieldsAreHeldToTheLimitsThatAlwaysLoadAgain) {
  // Each character counts once towards a field's limit but takes six bytes in the file, so fields
  // filled this way give the largest file that the limits allow.
  const auto filled = [](std::size_t chars) {
    std::string text;
    for (std::size_t i = 0; i < chars; ++i) text += '\x01';  // written as \u0001, six bytes
    return text;
  };
  const Json longest = {{"providerId", filled(limits::kMaxSettingsNameChars)},
                        {"protocol", filled(limits::kMaxSettingsNameChars)},
                        {"baseUrl", filled(limits::kMaxBaseUrlChars)},
                        {"model", filled(limits::kMaxModelIdChars)},
                        {"systemPrompt", filled(limits::kMaxPromptChars)},
                        {"timeoutSeconds", kMaxTimeoutSeconds}};
  const auto accepted = polish_settings_from_json(longest);
  ASSERT_TRUE(accepted.ok()) << accepted.error();
  const auto written = format_polish_settings(accepted.value());
  ASSERT_TRUE(written.ok()) << written.error();
  // If a limit is raised without raising the file size limit to match, settings could be saved
  // that the loader then refuses; this check fails first.
  EXPECT_LE(written.value().size(), limits::kMaxSettingsFileBytes);
  const auto loaded = parse_polish_settings(written.value());
  ASSERT_TRUE(loaded.ok()) << loaded.error();
  EXPECT_EQ(loaded.value(), accepted.value());

  const std::pair<const char*, std::size_t> fields[] = {
      {"providerId", limits::kMaxSettingsNameChars}, {"protocol", limits::kMaxSettingsNameChars},
      {"baseUrl", limits::kMaxBaseUrlChars},         {"model", limits::kMaxModelIdChars},
      {"systemPrompt", limits::kMaxPromptChars},
  };
  for (const auto& [key, limit] : fields) {
    SCOPED_TRACE(key);
    // The other fields stay exactly at their limits, which are accepted, so the refusal can only
    // concern this key.
    Json too_long = longest;
    // One character more, and a character of four bytes still counts once.
    too_long[key] = filled(limit - 1) + "\xF0\x9F\x98\x80" + "x";
    const auto refused = polish_settings_from_json(too_long);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), "the value of \"" + std::string(key) + "\" is longer than " +
                                   std::to_string(limit) + " characters");
    // Without the final "x" the text has limit - 1 + 1 characters, exactly the limit, and is
    // accepted although it is limit + 3 bytes long. Counting bytes would refuse it.
    too_long[key] = filled(limit - 1) + "\xF0\x9F\x98\x80";
    EXPECT_TRUE(polish_settings_from_json(too_long).ok());
  }
}

// The time-out is optional and comes last, so the prompt's line gains a comma when it is present.
// Both the text route and the JSON value route must bring it back unchanged.
TEST(PolishSettingsTimeout, TheCustomAnswerTimeOutIsWrittenAfterThePromptAndReadBack) {
  PolishSettings custom{"custom", "openai-chat", "http://127.0.0.1:8080/v1", "llama3", "p"};
  custom.timeoutSeconds = 240;
  const auto text = format_polish_settings(custom);
  ASSERT_TRUE(text.ok()) << text.error();
  EXPECT_TRUE(text.value().ends_with("  \"systemPrompt\": \"p\",\n  \"timeoutSeconds\": 240\n}"))
      << text.value();
  const auto parsed = parse_polish_settings(text.value());
  ASSERT_TRUE(parsed.ok()) << parsed.error();
  EXPECT_EQ(parsed.value(), custom);
  const auto from_json = polish_settings_from_json(polish_settings_to_json(custom));
  ASSERT_TRUE(from_json.ok()) << from_json.error();
  EXPECT_EQ(from_json.value(), custom);
}

// Puts each value into the same document and sends it through both readers, which must agree on
// whether it is accepted.
TEST(PolishSettingsTimeout, OnlyAWholeNumberOfSecondsWithinTheBoundsIsAccepted) {
  const std::string head =
      R"({"providerId":"custom","protocol":"openai-chat","baseUrl":"u","model":"m","systemPrompt":"s","timeoutSeconds":)";
  const std::string bad = "the value of \"timeoutSeconds\" must be a whole number from 1 to 600";
  struct Case {
    const char* value;
    std::optional<int> seconds;  // nullopt: refused
  };
  // Covers both bounds, 1 and 600, and their neighbours 0 and 601, then a negative, a fraction and
  // a string. The last number is the largest unsigned 64-bit value; narrowed to a signed integer
  // before the range check it would turn into -1.
  const Case cases[] = {
      {"1", 1}, {"600", 600}, {"null", std::nullopt}, {"0", std::nullopt}, {"601", std::nullopt},
      {"-5", std::nullopt}, {"90.5", std::nullopt}, {"\"90\"", std::nullopt},
      {"18446744073709551615", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    const std::string document = head + c.value + "}";
    const auto from_file = parse_polish_settings(document);
    const auto from_bridge = polish_settings_from_json(Json::parse(document));
    // This has to come before the test of c.seconds: null carries nullopt like the refused values,
    // yet it is accepted. The string_view makes the comparison one of text rather than of
    // pointers.
    if (std::string_view(c.value) == "null") {
      // Absent, not refused: the record simply has no time-out of its own.
      ASSERT_TRUE(from_file.ok()) << from_file.error();
      ASSERT_TRUE(from_bridge.ok()) << from_bridge.error();
      EXPECT_FALSE(from_file.value().timeoutSeconds.has_value());
      EXPECT_FALSE(from_bridge.value().timeoutSeconds.has_value());
    } else if (c.seconds) {
      ASSERT_TRUE(from_file.ok()) << from_file.error();
      ASSERT_TRUE(from_bridge.ok()) << from_bridge.error();
      EXPECT_EQ(from_file.value().timeoutSeconds, c.seconds);
      EXPECT_EQ(from_bridge.value().timeoutSeconds, c.seconds);
    } else {
      ASSERT_FALSE(from_file.ok());
      // The text reader puts the line and column in front of the message, so only its end is
      // compared; the value reader has no position to give and must match exactly.
      EXPECT_TRUE(from_file.error().ends_with(bad)) << from_file.error();
      ASSERT_FALSE(from_bridge.ok());
      EXPECT_EQ(from_bridge.error(), bad);
    }
  }
}

}  // namespace
}  // namespace tessivo
