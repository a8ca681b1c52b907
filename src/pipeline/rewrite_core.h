#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/names.h"
#include "common/result.h"
#include "common/secret.h"
#include "pipeline/rewrite_turns.h"
#include "provider/http_limits.h"
#include "storage/credential_store.h"
#include "storage/polish_settings.h"

namespace tessivo {

// The one rewrite flow behind every way of asking for a rewrite (the shortcut, the text
// service, and whatever comes next). The steps every way shares exist here once; a way says
// where its text comes from (a TextSource), where the rewrite goes (a Delivery), and which of
// its own texts the user sees. Runs on a worker thread and blocks it; never on the main thread.

// The texts one way shows the user. The ways word some of the same failures differently on
// purpose, so each brings its own.
struct RewriteTexts {
  std::string nothing_selected;  // empty or white-space text (or the capture's marker)
  std::string limit_sentence;    // "当前…上限是 "; the count and " 字符。" follow
  std::string no_key;            // the key could not be read, whatever the reason
  std::string timed_out;         // the way's deadline passed (ways with a deadline only)
  std::string interrupted;       // the provider call ended abnormally (ways with a deadline)
};

// Reads the key of one provider's item. The product reads the Secret Service (read_api_key);
// tests that have no keyring supply their own.
using ApiKeyReader = std::function<Result<SecretString>(const KeyEntry& entry)>;

// Where the text comes from.
class TextSource {
 public:
  virtual ~TextSource() = default;
  // Text known before anything is asked of anyone (handed in by a caller); it is checked
  // before the settings and the key. Null for a source that captures.
  virtual const std::string* handed_in() const { return nullptr; }
  // Takes the text, checked with check_rewrite_text; runs after the key has been read, so a
  // run without a key never touches the user's application.
  virtual Result<std::string> take(const RewriteTexts& texts) = 0;
  // Puts back what taking the text borrowed (the user's clipboard); safe to call again.
  virtual void give_back() {}
  // Where the text came from, for the history: the application or the caller; empty when
  // unknown. Asked once the run has ended.
  virtual std::string origin() const { return {}; }
};

// The rewrite with its character counts, as the core hands it to the delivery.
struct Rewrite {
  std::string text;
  std::uint64_t inputChars = 0;
  std::uint64_t outputChars = 0;
  // The text that was rewritten, as it was taken.
  std::string original;
};

// Where the rewrite goes: pasted, shown in a window, or kept for a reply. Called once, after the
// progress display has gone.
class Delivery {
 public:
  virtual ~Delivery() = default;
  virtual Status deliver(const Rewrite& rewrite) = 0;
  // How the rewrite was delivered, for the history ("replaced", "popup", "reply"); empty
  // before a delivery.
  virtual std::string kind() const { return {}; }
};

// A progress display shown while the provider works. The core keeps it up for at least its
// minimum time; ways whose progress the page shows itself give none.
class ProgressDisplay {
 public:
  virtual ~ProgressDisplay() = default;
  virtual Status show() = 0;
  virtual void hide() = 0;
  virtual std::chrono::milliseconds minimum_time() const = 0;
};

// Everything about one way of asking that is not its text source or its delivery.
struct RewriteWay {
  RewriteTexts texts;
  // The action this run carries out. Its prompt, provider and model are already in the
  // settings snapshot; the id names the run for whoever records it.
  std::string action_id{names::kDefaultActionId};
  // The settings in force for this run: a snapshot, taken once.
  std::function<Result<PolishSettings>()> settings;
  ApiKeyReader read_key;
  HttpLimits limits;
  // When the caller must have an answer by; none waits for the provider's own limits.
  std::optional<std::chrono::milliseconds> deadline;
  ProgressDisplay* progress = nullptr;
  // When given, the run waits for its turn once it has taken its text (so the text is the one
  // the user meant at the moment they asked), ahead of the calls that wait in line, and ends
  // its turn when it ends. Ways that take their turn before the run give none.
  RewriteTurns* turns = nullptr;
};

// "没有读取到…" for empty or white-space text and for the capture's own marker (`marker` empty
// when none was written), and the size limit in Unicode scalar values.
Status check_rewrite_text(std::string_view text, const RewriteTexts& texts,
                          std::string_view marker = {});

// The reader of the product: the Secret Service, through the process's key cache (see
// storage/key_cache.h).
Result<SecretString> read_key_from_credential_store(const KeyEntry& entry);

// Starts, the moment a rewrite is asked for and before its text is known, what the rewrite with
// these settings will wait for: the connection to the provider and a fresh read of its key.
// Never blocks and sends nothing.
void prepare_rewrite(const PolishSettings& settings, const HttpLimits& limits = {});

// One run: handed-in text checked, settings snapshot, key read, text taken, progress shown,
// provider asked within the deadline, progress kept up its minimum time, rewrite delivered.
// Every failure after the text was taken gives back what taking it borrowed. Every run, done or
// failed, is recorded in the process's history (storage/run_history.h) once it has ended.
Result<Rewrite> run_rewrite(const RewriteWay& way, TextSource& source, Delivery& delivery);

}  // namespace tessivo
