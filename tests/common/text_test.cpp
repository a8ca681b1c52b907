/*
 * Checks the text helpers on multi-byte and malformed UTF-8: trimming, counting and cutting go by
 * scalar values rather than bytes, and invalid bytes are replaced.
 */
#include "common/text.h"

#include <gtest/gtest.h>

#include <string>

namespace tessivo {
namespace {

TEST(Trim, RemovesUnicodeWhiteSpaceOnly) {
  struct Case {
    std::string input;
    std::string expected;
  };
  const Case cases[] = {
      {"  word  ", "word"},
      {"\t\n\v\f\r word \r\n", "word"},
      {"\u3000全角\u3000", "全角"},
      {"\u00A0\u2028x y\u2029\u202F\u205F\u1680\u0085", "x y"},
      {"\u200Bzero width stays\u200B", "\u200Bzero width stays\u200B"},  // not White_Space
      {"   ", ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(trim_unicode(c.input), c.expected);
  }
}

TEST(Count, CountsScalarValues) {
  EXPECT_EQ(count_scalars("abc"), 3u);
  EXPECT_EQ(count_scalars("中文字"), 3u);
  EXPECT_EQ(count_scalars("😀"), 1u);
  EXPECT_EQ(count_scalars("e\u0301"), 2u);  // a combining mark counts on its own
  // Neither byte can occur in UTF-8, and each counts as one.
  EXPECT_EQ(count_scalars("\xff\xfe"), 2u);
}

TEST(FirstScalars, NeverCutsInsideACharacter) {
  std::string chinese;
  for (int i = 0; i < 300; ++i) chinese += "字";
  EXPECT_EQ(count_scalars(first_scalars(chinese, 280)), 280u);
  // This character takes three bytes in UTF-8, so 280 of them make 840; a cut by bytes would give
  // another size.
  EXPECT_EQ(first_scalars(chinese, 280).size(), 840u);
  EXPECT_EQ(first_scalars("short", 280), "short");
}

TEST(SanitizeUtf8, ReplacesInvalidSequences) {
  EXPECT_EQ(sanitize_utf8("ok"), "ok");
  // One invalid byte becomes one U+FFFD, and its neighbours stay.
  EXPECT_EQ(sanitize_utf8("a\xffz"), "a\uFFFDz");
  EXPECT_EQ(sanitize_utf8("中文"), "中文");
}

}  // namespace
}  // namespace tessivo
