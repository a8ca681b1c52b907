#include "services/text_service_request.h"

#include <memory>
#include <optional>
#include <utility>

#include "common/handles.h"
#include "common/names.h"
#include "common/process_name.h"
#include "common/text.h"
#include "desktop/progress_panel.h"
#include "framework/main_thread.h"
#include "pipeline/rewrite_core.h"
#include "pipeline/rewrite_turns.h"
#include "storage/actions.h"
#include "storage/polish_settings.h"

namespace tessivo {
namespace {

constexpr const char* kSettingsDamaged = "无法读取Tessivo设置。";
constexpr const char* kNoSettings = "请先打开Tessivo并完成模型设置。";
constexpr const char* kInterrupted = "Tessivo任务意外中断，请重试。";
constexpr const char* kBusy = "Tessivo正在处理其他请求，请稍后重试。";

// How long a worker waits for the main loop to put the panel up before it gives up.
constexpr std::chrono::milliseconds kPanelWait{5000};

RewriteTexts service_texts() {
  return RewriteTexts{
      .nothing_selected = "没有读取到选中文字。",
      .limit_sentence = "当前上限是 ",
      .no_key = "请先在Tessivo中保存 API Key。",
      .timed_out = "Tessivo等待超时，请检查网络后重试。",
      .interrupted = kInterrupted,
  };
}

// Copies the settings out of the shared state and lets go of the lock at once: nothing slow
// may happen while it is held.
Result<PolishSettings> copy_settings(PolishSettingsState& state) {
  auto access = state.lock();
  if (access.damaged()) return make_error(kSettingsDamaged);
  if (!access.value()) return make_error(kNoSettings);
  return *access.value();
}

// The caller as the history names it: its unique bus name and, when the bus says, its process
// name, such as "D-Bus :1.42 (tessivo-polish)". Asked on the worker once the run has ended
// (the caller waits for its answer, so it is still there), with a short time-out.
std::string describe_caller(GDBusConnection* bus, const std::string& sender) {
  if (sender.empty()) return "D-Bus";
  std::string described = "D-Bus " + sender;
  if (!bus) return described;
  GError* raw = nullptr;
  GVariantPtr reply(g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
      "GetConnectionUnixProcessID", g_variant_new("(s)", sender.c_str()), G_VARIANT_TYPE("(u)"),
      G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, &raw));
  GErrorPtr error = adopt(raw);
  if (!reply) return described;
  guint32 pid = 0;
  g_variant_get(reply.get(), "(u)", &pid);
  const std::string name = process_name(pid);
  return name.empty() ? described : described + " (" + name + ")";
}

// The settings of the action: the default settings with what the action changes. The action is
// looked up again here, as the page may have changed the list while the call waited its turn.
Result<PolishSettings> action_settings(PolishSettingsState& settings, ActionsState& actions,
                                       const std::string& action_id) {
  auto base = copy_settings(settings);
  if (!base) return base;
  const ActionList list = copy_actions(actions);
  const ActionRecord* action = find_action(list, action_id);
  if (!action) return make_error(unknown_action_text(action_id));
  return settings_for_action(base.value(), *action);
}

// The text the caller handed in.
class HandedInText final : public TextSource {
 public:
  HandedInText(std::string text, std::shared_ptr<GDBusConnection> bus, std::string sender)
      : text_(std::move(text)), bus_(std::move(bus)), sender_(std::move(sender)) {}
  const std::string* handed_in() const override { return &text_; }
  Result<std::string> take(const RewriteTexts&) override { return text_; }
  std::string origin() const override { return describe_caller(bus_.get(), sender_); }

 private:
  std::string text_;
  std::shared_ptr<GDBusConnection> bus_;
  std::string sender_;
};

// The rewrite goes back to the caller as the call's answer, which the adapter sends once the
// core is done; nothing is delivered anywhere else.
class ReplyToCaller final : public Delivery {
 public:
  Status deliver(const Rewrite&) override {
    delivered_ = true;
    return {};
  }
  std::string kind() const override { return delivered_ ? "reply" : ""; }

 private:
  bool delivered_ = false;
};

// The native panel, made and destroyed on the main thread only. The posted hide runs after the
// posted show, as the main loop runs posted work in order, so a panel is never left up.
class NativePanel final : public ProgressDisplay {
 public:
  explicit NativePanel(std::chrono::milliseconds minimum) : minimum_(minimum) {}

  Status show() override {
    return framework::call_on_main(
        [panel = panel_]() -> Status {
          auto shown = NativeProgressWindow::show();
          if (!shown) return std::move(shown).take_error();
          panel->emplace(std::move(shown).value());
          return {};
        },
        kPanelWait, kInterrupted);
  }

  void hide() override {
    framework::post_to_main([panel = panel_] {
      if (*panel) (*panel)->hide();
    });
  }

  std::chrono::milliseconds minimum_time() const override { return minimum_; }

  ~NativePanel() override {
    // The last reference must go on the main thread, where the panel lives.
    framework::post_to_main([panel = std::move(panel_)] {});
  }

 private:
  std::chrono::milliseconds minimum_;
  std::shared_ptr<std::optional<NativeProgressWindow>> panel_ =
      std::make_shared<std::optional<NativeProgressWindow>>();
};

// Answers a call. D-Bus refuses strings that are not UTF-8, and a refused reply would leave
// the caller waiting for nothing, so every text is made valid first.
void answer(GDBusMethodInvocation* invocation, const Result<std::string>& outcome) {
  if (outcome.ok()) {
    const std::string rewrite = sanitize_utf8(outcome.value());
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(s)", rewrite.c_str()));
  } else {
    const std::string message = sanitize_utf8(outcome.error());
    g_dbus_method_invocation_return_dbus_error(invocation, names::kErrorName, message.c_str());
  }
}

// The service's way through the core. Blocks its worker thread.
Result<std::string> rewrite_handed_in_text(PolishSettingsState& settings, ActionsState& actions,
                                           const TextServiceLimits& limits, std::string text,
                                           const std::string& action_id,
                                           std::shared_ptr<GDBusConnection> bus,
                                           std::string sender) {
  NativePanel panel(limits.minimum_panel_time);
  RewriteWay way;
  way.texts = service_texts();
  way.action_id = action_id;
  way.settings = [&settings, &actions, &action_id] {
    return action_settings(settings, actions, action_id);
  };
  way.read_key = read_key_from_credential_store;
  way.deadline = limits.deadline;
  way.progress = &panel;

  HandedInText source(std::move(text), std::move(bus), std::move(sender));
  ReplyToCaller delivery;
  auto rewrite = run_rewrite(way, source, delivery);
  if (!rewrite) return std::move(rewrite).take_error();
  return std::move(rewrite).value().text;
}

}  // namespace

void serve_polish_text(framework::AppHandle& app, const TextServiceLimits& limits,
                       GDBusMethodInvocation* invocation, std::string text,
                       std::string action_id) {
  PolishSettingsState* settings = &app.state<PolishSettingsState>();
  ActionsState* actions = &app.state<ActionsState>();
  // A caller that names an action the list does not have learns so at once, not after waiting
  // for its turn.
  if (!find_action(copy_actions(*actions), action_id)) {
    answer(invocation, make_error(unknown_action_text(action_id)));
    return;
  }
  const char* sender = g_dbus_method_invocation_get_sender(invocation);
  std::shared_ptr<GDBusConnection> bus(
      G_DBUS_CONNECTION(g_object_ref(g_dbus_method_invocation_get_connection(invocation))),
      g_object_unref);
  // One rewrite, and so one panel, at a time: the call waits for its turn or, when the line is
  // full, is answered at once. Its deadline counts from when its rewrite begins.
  auto start = [settings, actions, limits, invocation, text = std::move(text),
                action_id = std::move(action_id), bus,
                sender = std::string(sender ? sender : "")]() mutable {
    framework::run_on_worker([settings, actions, limits, invocation, text = std::move(text),
                              action_id = std::move(action_id), bus,
                              sender = std::move(sender)]() mutable {
      Result<std::string> outcome = make_error(kInterrupted);
      try {
        outcome = rewrite_handed_in_text(*settings, *actions, limits, std::move(text), action_id,
                                         std::move(bus), std::move(sender));
      } catch (...) {
        // Every step reports its failures as values; anything thrown is a fault that ends this
        // call, not the process.
      }
      framework::post_to_main(
          [invocation, outcome = std::move(outcome)] { answer(invocation, outcome); });
      rewrite_turns().finish();
    });
  };
  if (!rewrite_turns().request(std::move(start))) answer(invocation, make_error(kBusy));
}

}  // namespace tessivo
