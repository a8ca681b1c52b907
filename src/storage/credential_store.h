#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "common/result.h"
#include "common/secret.h"

namespace tessivo {

// Names one provider's Secret Service item (service "com.corvane.tessivo",
// account "api-key-" + id).
struct KeyEntry {
  std::string account;
};

// How long one credential operation may wait for the Secret Service. A locked keyring opens a
// password prompt; past this time the operation fails instead of freezing its caller.
inline constexpr std::chrono::milliseconds kSecretServiceTimeout{5000};

// The settings page's own calls leave the user time to answer the keyring's unlock prompt. They
// run on a worker thread, so nothing else waits for them meanwhile.
inline constexpr std::chrono::milliseconds kUnlockPromptTimeout{120000};

// Validates the provider id and names its item; no Secret Service call is made here.
Result<KeyEntry> key_entry(std::string_view provider_id);

// Body of save_api_key. A keyring that cannot be reached or stays locked gets its own sentence
// after "保存 API Key 失败：".
Status save_api_key(std::string_view provider_id, std::string_view api_key,
                    std::chrono::milliseconds timeout = kUnlockPromptTimeout);

// Body of get_api_key_status: true when the key can be read; an error only from key_entry.
Result<bool> api_key_saved(std::string_view provider_id,
                           std::chrono::milliseconds timeout = kUnlockPromptTimeout);

// Reads the key of an entry. The error is the keychain layer's description; callers replace it
// with their own fixed text.
Result<SecretString> read_api_key(const KeyEntry& entry,
                                  std::chrono::milliseconds timeout = kSecretServiceTimeout);

}  // namespace tessivo
