/*
 * Checks how a provider id becomes a keyring account name, and that bad ids and blank keys are
 * refused with fixed messages before the keyring is asked.
 */
#include "storage/credential_store.h"

#include <gtest/gtest.h>

#include <string>

namespace tessivo {
namespace {

// Trimming covers Unicode blanks such as U+3000 and U+00A0 at the ends only; a space inside the id
// is refused, as are letters outside ASCII.
TEST(KeyEntry, TrimsTheIdAndAcceptsOnlyLettersDigitsDashAndUnderscore) {
  const struct {
    const char* id;
    const char* account;  // nullptr: "供应商配置无效。"
  } cases[] = {
      {"deepseek", "api-key-deepseek"},
      {" \t deepseek\u3000\n", "api-key-deepseek"},
      {"Deep_Seek-2", "api-key-Deep_Seek-2"},
      {"", nullptr},
      {" \u00a0 ", nullptr},
      {"a/b", nullptr},
      {"../x", nullptr},
      {"deep seek", nullptr},
      {"deepseek.", nullptr},
      {"智谱", nullptr},
      {"kimi\u00e9", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    const auto entry = key_entry(c.id);
    if (c.account) {
      ASSERT_TRUE(entry.ok()) << entry.error();
      EXPECT_EQ(entry.value().account, c.account);
    } else {
      ASSERT_FALSE(entry.ok());
      EXPECT_EQ(entry.error(), "供应商配置无效。");
    }
  }
}

// These answers come before any Secret Service call, so they hold with no service at all.
TEST(CredentialStoreChecks, InvalidInputIsRejectedBeforeTheSecretService) {
  // Both arguments are bad here, and the key's message wins: the key is checked before the id.
  EXPECT_EQ(save_api_key("not/valid", " \u3000 ").error(), "API Key 不能为空。");
  EXPECT_EQ(save_api_key("deepseek", "").error(), "API Key 不能为空。");
  EXPECT_EQ(save_api_key("not/valid", "sk-1").error(), "供应商配置无效。");
  EXPECT_EQ(api_key_saved("  ").error(), "供应商配置无效。");
}

}  // namespace
}  // namespace tessivo
