#include "pipeline/rewrite_core.h"

#include <algorithm>
#include <memory>
#include <thread>
#include <utility>

#include "common/names.h"
#include "common/text.h"
#include "framework/main_thread.h"
#include "provider/custom_endpoint.h"
#include "provider/polish.h"
#include "storage/key_cache.h"
#include "storage/run_history.h"

namespace tessivo {
namespace {

using Clock = std::chrono::steady_clock;

// The way's deadline, stretched for settings whose answer time-out is longer than the standard
// one: the deadline keeps its margin over the provider's time-out, so the provider's time-out,
// with its clearer text, always comes first.
std::chrono::milliseconds deadline_for(const RewriteWay& way, const PolishSettings& settings) {
  using std::chrono::duration_cast;
  using std::chrono::milliseconds;
  if (!settings.timeoutSeconds) return *way.deadline;
  const auto margin = *way.deadline - duration_cast<milliseconds>(way.limits.total_timeout);
  return std::max(*way.deadline,
                  duration_cast<milliseconds>(std::chrono::seconds(*settings.timeoutSeconds)) +
                      margin);
}

// Asks the provider. With a deadline the call runs on a thread of its own and the run stops
// waiting when the deadline passes; the late answer then reaches no one.
Result<std::string> ask_provider(const RewriteWay& way, const PolishSettings& settings,
                                 std::shared_ptr<SecretString> key, const std::string& text) {
  if (!way.deadline) return polish_with_ai(settings, key->view(), text, way.limits);
  auto handoff = std::make_shared<framework::Handoff<Result<std::string>>>();
  framework::run_on_worker([handoff, settings, key = std::move(key), text, limits = way.limits,
                            interrupted = way.texts.interrupted] {
    try {
      handoff->set(polish_with_ai(settings, key->view(), text, limits));
    } catch (...) {
      // The provider call reports its failures as values; anything thrown is a fault that
      // ends this run, not the process.
      handoff->set(make_error(interrupted));
    }
  });
  auto answer = handoff->wait_for(deadline_for(way, settings));
  if (!answer) return make_error(way.texts.timed_out);
  return std::move(*answer);
}

// Hides the display once it has been up for its minimum time.
void end_progress(ProgressDisplay& progress, Clock::time_point shown_at) {
  const auto left = shown_at + progress.minimum_time() - Clock::now();
  if (left > Clock::duration::zero()) std::this_thread::sleep_for(left);
  progress.hide();
}

}  // namespace

Status check_rewrite_text(std::string_view text, const RewriteTexts& texts,
                          std::string_view marker) {
  if ((!marker.empty() && text == marker) || trim_unicode(text).empty()) {
    return make_error(texts.nothing_selected);
  }
  const std::uint64_t count = count_scalars(text);
  if (count > limits::kMaxTextChars) {
    return make_error("选中文字过长：" + std::to_string(count) + " 字符。" + texts.limit_sentence +
                      std::to_string(limits::kMaxTextChars) + " 字符。");
  }
  return {};
}

Result<SecretString> read_key_from_credential_store(const KeyEntry& entry) {
  return api_key_cache().get(entry);
}

void prepare_rewrite(const PolishSettings& settings, const HttpLimits& limits) {
  connect_ahead_to_provider(settings, limits);
  if (auto entry = key_entry(settings.providerId)) api_key_cache().refresh(entry.value());
}

namespace {

// The default action's id: what the shortcut, the settings file and PolishText have always done.
constexpr std::string_view kDefaultAction = "polish";

// The action a run carries out, for the history: the way's own once ways name one, the default
// action's before.
template <class Way>
std::string action_of(const Way& way) {
  if constexpr (requires { way.action_id; }) {
    if (!std::string_view(way.action_id).empty()) return std::string(way.action_id);
  }
  return std::string(kDefaultAction);
}

std::int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// The steps of one run. What the run learns on the way (the provider, the text) goes into
// `entry`, so the history records as much as was known when the run ended.
Result<Rewrite> run_steps(const RewriteWay& way, TextSource& source, Delivery& delivery,
                          HistoryEntry& entry) {
  if (const std::string* given = source.handed_in()) {
    entry.original = *given;
    if (Status checked = check_rewrite_text(*given, way.texts); !checked) {
      return std::move(checked).take_error();
    }
  }
  auto settings = way.settings();
  if (!settings) return std::move(settings).take_error();
  entry.providerId = settings.value().providerId;
  entry.model = settings.value().model;
  auto key_item = key_entry(settings.value().providerId);
  if (!key_item) return std::move(key_item).take_error();
  // The provider's connection is opened now, so that it is ready while the key is read and the
  // text is taken (for a selection, the copy alone waits 220 ms). Nothing is sent on it yet.
  connect_ahead_to_provider(settings.value(), way.limits);
  auto key = way.read_key(key_item.value());
  if (!key) {
    if (!key_is_optional(settings.value().providerId)) return make_error(way.texts.no_key);
    // A provider that needs no key is asked without one.
    key = Result<SecretString>(SecretString{});
  }
  auto shared_key = std::make_shared<SecretString>(std::move(key).value());

  auto text = source.take(way.texts);
  if (!text) return std::move(text).take_error();
  entry.original = text.value();
  std::optional<FirstInLineTurn> turn;
  if (way.turns) turn.emplace(*way.turns);

  Clock::time_point shown_at{};
  if (way.progress) {
    if (Status shown = way.progress->show(); !shown) {
      source.give_back();
      return std::move(shown).take_error();
    }
    // Counted from when the display is up, so it is seen for the whole minimum time.
    shown_at = Clock::now();
  }
  auto answer = ask_provider(way, settings.value(), std::move(shared_key), text.value());
  if (way.progress) end_progress(*way.progress, shown_at);
  if (!answer) {
    source.give_back();
    return std::move(answer).take_error();
  }

  Rewrite rewrite{std::move(answer).value(), count_scalars(text.value()), 0, text.value()};
  rewrite.outputChars = count_scalars(rewrite.text);
  entry.rewrite = rewrite.text;
  if (Status delivered = delivery.deliver(rewrite); !delivered) {
    return std::move(delivered).take_error();
  }
  return rewrite;
}

}  // namespace

Result<Rewrite> run_rewrite(const RewriteWay& way, TextSource& source, Delivery& delivery) {
  HistoryEntry entry;
  entry.action = action_of(way);
  auto rewrite = run_steps(way, source, delivery, entry);
  // Recorded on this worker thread once the rewrite has been delivered, so the record costs the
  // user no time before the text lands. With the history off the source is not even asked.
  if (!run_history().enabled()) return rewrite;
  entry.timeMs = now_ms();
  entry.source = source.origin();
  entry.delivery = delivery.kind();
  if (!rewrite) entry.error = rewrite.error();
  run_history().record(entry);
  return rewrite;
}

}  // namespace tessivo
