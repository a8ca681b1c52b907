#include "desktop/text_service_request.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "common/handles.h"
#include "common/secret.h"
#include "common/text.h"
#include "desktop/progress_panel.h"
#include "framework/main_thread.h"
#include "provider/custom_endpoint.h"
#include "provider/polish.h"
#include "storage/credential_store.h"
#include "storage/polish_settings.h"

namespace tessivo {
namespace {

using Clock = std::chrono::steady_clock;

// The same limit as the shortcut flow's, in Unicode scalar values.
constexpr std::size_t kSelectionLimit = 12000;

constexpr const char* kNoSelection = "没有读取到选中文字。";
constexpr const char* kSettingsDamaged = "无法读取Tessivo设置。";
constexpr const char* kNoSettings = "请先打开Tessivo并完成模型设置。";
constexpr const char* kNoKey = "请先在Tessivo中保存 API Key。";
constexpr const char* kInterrupted = "Tessivo任务意外中断，请重试。";
constexpr const char* kTimedOut = "Tessivo等待超时，请检查网络后重试。";

Status check_selected_text(std::string_view text) {
  if (trim_unicode(text).empty()) return make_error(kNoSelection);
  const std::size_t count = count_scalars(text);
  if (count > kSelectionLimit) {
    return make_error("选中文字过长：" + std::to_string(count) + " 字符。当前上限是 " +
                      std::to_string(kSelectionLimit) + " 字符。");
  }
  return {};
}

// Copies the settings out of the shared state and lets go of the lock at once: nothing slow
// may happen while it is held.
Result<PolishSettings> copy_settings(PolishSettingsState& state) {
  auto access = state.lock();
  if (access.damaged()) return make_error(kSettingsDamaged);
  if (!access.value()) return make_error(kNoSettings);
  return *access.value();
}

// Answers a call. D-Bus refuses strings that are not UTF-8, and a refused reply would leave
// the caller waiting for nothing, so every text is made valid first.
void answer(GDBusMethodInvocation* invocation, const Result<std::string>& outcome) {
  if (outcome.ok()) {
    const std::string rewrite = sanitize_utf8(outcome.value());
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(s)", rewrite.c_str()));
  } else {
    const std::string message = sanitize_utf8(outcome.error());
    g_dbus_method_invocation_return_dbus_error(invocation, kTextServiceErrorName,
                                               message.c_str());
  }
}

// Runs `body` on a new detached thread; false when the system cannot start one.
template <class F>
bool start_detached(F&& body) {
  try {
    std::thread(std::forward<F>(body)).detach();
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

// One PolishText call from the moment its text and settings have been accepted until it is
// answered. Every member is used on the main thread only; the worker threads get copies of
// what they need and hand their results back through post_to_main, so the request is also
// destroyed on the main thread.
class PolishTextRequest : public std::enable_shared_from_this<PolishTextRequest> {
 public:
  PolishTextRequest(GDBusMethodInvocation* invocation, const TextServiceLimits& limits,
                    PolishSettings settings, std::string text)
      : invocation_(invocation),
        limits_(limits),
        settings_(std::move(settings)),
        text_(std::move(text)) {}

  // Reads the key off the main thread: the Secret Service is another process, and the main
  // loop must keep serving while it answers.
  void read_key(KeyEntry entry) {
    auto self = shared_from_this();
    const bool optional = key_is_optional(settings_.providerId);
    const bool started = start_detached([self, entry = std::move(entry), optional]() mutable {
      Result<SecretString> key = read_api_key(entry);
      // A provider that needs no key is asked without one when none can be read.
      if (!key.ok() && optional) key = Result<SecretString>(SecretString{});
      Result<std::shared_ptr<SecretString>> delivered =
          key.ok() ? Result<std::shared_ptr<SecretString>>(
                         std::make_shared<SecretString>(std::move(key).value()))
                   : Result<std::shared_ptr<SecretString>>(make_error(kNoKey));
      framework::post_to_main([self = std::move(self), delivered = std::move(delivered)]() {
        self->on_key(delivered);
      });
    });
    if (!started) finish_now(make_error(kInterrupted));
  }

 private:
  void on_key(const Result<std::shared_ptr<SecretString>>& key) {
    if (!key.ok()) return finish_now(make_error(key.error()));

    shown_at_ = Clock::now();
    Result<NativeProgressWindow> panel = NativeProgressWindow::show();
    if (!panel.ok()) return finish_now(make_error(panel.error()));
    panel_.emplace(std::move(panel).value());

    auto self = shared_from_this();
    const bool started = start_detached(
        [self, settings = settings_, key = key.value(), text = text_]() mutable {
          Result<std::string> outcome = make_error(kInterrupted);
          try {
            outcome = polish_with_ai(settings, key->view(), text);
          } catch (...) {
            // The provider call reports its failures as values; anything thrown is a fault
            // that ends this request, not the process.
          }
          key.reset();
          framework::post_to_main([self = std::move(self), outcome = std::move(outcome)]() {
            self->settle(outcome);
          });
        });
    if (!started) return settle(make_error(kInterrupted));

    deadline_source_ = g_timeout_add_full(
        G_PRIORITY_DEFAULT, static_cast<guint>(deadline().count()), on_deadline,
        new std::shared_ptr<PolishTextRequest>(self), forget_request);
  }

  // The service's own deadline, stretched for settings whose answer time-out is longer than the
  // standard one, so the provider's time-out (with its clearer text) always comes first.
  std::chrono::milliseconds deadline() const {
    if (!settings_.timeoutSeconds) return limits_.deadline;
    constexpr auto kMargin = TextServiceLimits{}.deadline - HttpLimits{}.total_timeout;
    return std::max(limits_.deadline,
                    std::chrono::milliseconds(std::chrono::seconds(*settings_.timeoutSeconds)) + kMargin);
  }

  static gboolean on_deadline(gpointer data) {
    auto& self = *static_cast<std::shared_ptr<PolishTextRequest>*>(data);
    // The source ends with this call; settle must not remove it a second time.
    self->deadline_source_ = 0;
    self->settle(make_error(kTimedOut));
    return G_SOURCE_REMOVE;
  }

  static void forget_request(gpointer data) {
    delete static_cast<std::shared_ptr<PolishTextRequest>*>(data);
  }

  // Takes the first outcome, from the provider or from the deadline; whatever comes later is
  // dropped. The panel stays up for the minimum time before the answer goes out.
  void settle(const Result<std::string>& outcome) {
    if (settled_) return;
    settled_ = true;
    if (deadline_source_ != 0) {
      g_source_remove(deadline_source_);
      deadline_source_ = 0;
    }
    auto self = shared_from_this();
    keep_progress_visible(shown_at_, limits_.minimum_panel_time, [self, outcome]() {
      if (self->panel_) self->panel_->hide();
      self->finish_now(outcome);
    });
  }

  void finish_now(const Result<std::string>& outcome) {
    if (!invocation_) return;
    answer(invocation_.release(), outcome);
  }

  GObjectPtr<GDBusMethodInvocation> invocation_;
  TextServiceLimits limits_;
  PolishSettings settings_;
  std::string text_;
  std::optional<NativeProgressWindow> panel_;
  Clock::time_point shown_at_{};
  guint deadline_source_ = 0;
  bool settled_ = false;
};

}  // namespace

void serve_polish_text(framework::AppHandle& app, const TextServiceLimits& limits,
                       GDBusMethodInvocation* invocation, std::string text) {
  // The checks before the key is read answer at once and show no panel.
  if (Status checked = check_selected_text(text); !checked.ok()) {
    return answer(invocation, make_error(checked.error()));
  }
  Result<PolishSettings> settings = copy_settings(app.state<PolishSettingsState>());
  if (!settings.ok()) return answer(invocation, make_error(settings.error()));
  Result<KeyEntry> entry = key_entry(settings.value().providerId);
  if (!entry.ok()) return answer(invocation, make_error(entry.error()));

  auto request = std::make_shared<PolishTextRequest>(invocation, limits,
                                                     std::move(settings).value(), std::move(text));
  request->read_key(std::move(entry).value());
}

}  // namespace tessivo
