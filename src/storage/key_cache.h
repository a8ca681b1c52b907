#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "common/result.h"
#include "common/secret.h"
#include "storage/credential_store.h"

namespace tessivo {

// The API keys a rewrite needs, kept in memory so that a rewrite does not wait for the Secret
// Service. A read there opens a service connection, negotiates an encrypted session and makes
// several bus calls: 15–50 ms on an idle desktop, more on a busy one, on the way from the
// trigger to the request every time.
//
// The kept key follows the keyring: a press of the shortcut starts a fresh read at once (which
// is done long before the request needs it, and waited for if not), and a rewrite that used a
// kept key starts one for the next run. So a key changed or removed with another keyring tool
// is used at most once more, by a text-service call that came before any fresh read, and a
// keyring that was locked (or lost the item) makes the kept key go at the next read. A key
// saved through Tessivo replaces the kept one at once. Kept keys are wiped when they are
// replaced or forgotten and never leave this object except as a copy for one request.
class KeyCache {
 public:
  using Reader = std::function<Result<SecretString>(const KeyEntry&)>;

  // `reader` reads one entry's key from the store; it runs on threads of this cache's own, and
  // on the caller's thread when no key is kept. A read begun less than `current_enough` ago
  // needs no other after it.
  explicit KeyCache(Reader reader,
                    std::chrono::milliseconds current_enough = std::chrono::seconds(1));
  ~KeyCache();
  KeyCache(const KeyCache&) = delete;
  KeyCache& operator=(const KeyCache&) = delete;

  // Starts a read of the entry's key on a thread of its own, unless one is under way. When it
  // ends, its key is kept, or a failure forgets the kept one.
  void refresh(const KeyEntry& entry);

  // The entry's key. A read under way is waited for; otherwise a kept key is answered at once
  // (and a refresh started for the next call when the last read is older than a moment), and
  // without one the key is read on the caller's thread and kept.
  Result<SecretString> get(const KeyEntry& entry);

  // Drops the kept key of `account`; a read under way does not bring it back.
  void forget(const std::string& account);

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// The process's cache, reading with read_api_key.
KeyCache& api_key_cache();

}  // namespace tessivo
