#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "pipeline/paste_back.h"
#include "pipeline/result_delivery.h"
#include "pipeline/selection_polish.h"
#include "support/fake_app.h"
#include "support/fake_desktop.h"
#include "support/loopback_server.h"

namespace tessivo {
namespace {

using testing::FakeApp;
using testing::FakeDesktop;
using testing::LoopbackServer;

constexpr PolishTimings kFast{std::chrono::milliseconds(1), std::chrono::milliseconds(1)};
// Every provider call of these tests has a deadline well below the test's own time-out.
constexpr HttpLimits kLimits{std::chrono::milliseconds(2000), std::chrono::milliseconds(10000)};

const std::string kUserText = "用户原来复制的内容";
const std::string kSelection = "  选中的文字 needs polish\n";
const std::string kAnswer = "润色后的文字😀";  // 7 scalar values
const std::string kNothingSelected = "没有读取到选中文字。请先框选文本，再按快捷键。";

// Process, editable, terminal, accessible element, top-level window.
const FocusedTarget kEditor{42, true, false, ":1.5 /obj/7", 0x100};
const FocusedTarget kOtherField{42, true, false, ":1.5 /obj/9", 0x100};
const FocusedTarget kOtherApp{43, true, false, ":1.6 /obj/7", 0x200};
const FocusedTarget kReadOnly{42, false, false, ":1.5 /obj/8", 0x100};
const FocusedTarget kTerminal{77, true, true, "", 0x300};
// A program that publishes nothing on the accessibility bus, known only by its window.
const FocusedTarget kBare{42, false, false, "", 0x100};

Result<SecretString> key_found(const KeyEntry&) { return SecretString("sk-test"); }
Result<SecretString> key_missing(const KeyEntry&) {
  return make_error("No matching secret was found");
}

std::string repeat(const std::string& piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

bool is_marker(const std::optional<std::string>& text) {
  return text && text->rfind("__TESSIVO_SELECTION_MARKER_", 0) == 0;
}

bool touched_clipboard(const FakeDesktop& desktop) {
  for (const auto& entry : desktop.log()) {
    if (entry == "open" || entry == "read" || entry == "write") return true;
  }
  return false;
}

// A provider on loopback that answers every request with kAnswer wrapped in white space.
struct Provider {
  LoopbackServer server;
  Provider() {
    server.on_post("/chat/completions", [](const httplib::Request&, httplib::Response& res) {
      nlohmann::json reply;
      reply["choices"][0]["message"]["content"] = "  " + kAnswer + "\n";
      res.set_content(reply.dump(), "application/json");
    });
  }
};

// Everything one shortcut run touches: a scripted desktop whose focused editor copies
// kSelection, a fake application, and settings that point at the loopback provider.
struct Scene {
  FakeApp app;
  FakeDesktop desktop;
  PolishSettings settings;
  ApiKeyReader read_key = key_found;

  // The custom endpoint's settings: a catalog provider goes only to its own host over https,
  // never to the test server on loopback.
  explicit Scene(const Provider& provider)
      : settings{"custom", "openai-chat", provider.server.url(), "model-x", "prompt"} {
    desktop.set_clipboard(kUserText);
    desktop.on_copy(kSelection);
    desktop.set_focus_script({kEditor, kEditor});
  }

  Result<PolishOutcome> run() {
    return polish_current_selection(app, desktop, settings, read_key, kFast, kLimits);
  }

  std::optional<PopupResult> latest() {
    auto latest = get_latest_polish_result(app.result_state());
    return latest ? latest.value() : std::nullopt;
  }
};

// The provider lives as long as the test; each row of a table builds its own Scene.
struct PolishRun : ::testing::Test {
  Provider provider;
};

// Every way a run can fail, with its text and what the user finds on the clipboard afterwards.
// After the marker was written, every failure puts the user's text back (also on the copy, read
// and answer-write failures), so a failed run never costs the user their clipboard.
TEST_F(PolishRun, FailureTable) {
  enum class Clipboard { UserText, Answer };
  struct Case {
    const char* name;
    void (*arrange)(Scene&);
    std::string error;
    Clipboard after;
    bool clipboard_touched;
  };
  const Case cases[] = {
      {"1 invalid provider id", [](Scene& r) { r.settings.providerId = "deep/seek"; },
       "供应商配置无效。", Clipboard::UserText, false},
      {"2 no key saved",
       [](Scene& r) {
         r.settings.providerId = "deepseek";
         r.read_key = key_missing;
       },
       "请先在 App 设置中保存 API Key。", Clipboard::UserText, false},
      {"4 clipboard unavailable", [](Scene& r) { r.desktop.fail_open("no display"); },
       "无法访问剪贴板：no display", Clipboard::UserText, true},
      {"6 marker not written", [](Scene& r) { r.desktop.fail_write(1, "owner lost"); },
       "无法写入剪贴板：owner lost", Clipboard::UserText, true},
      {"6 marker write timed out and landed later",
       [](Scene& r) { r.desktop.fail_write_late(1, "timed out"); }, "无法写入剪贴板：timed out",
       Clipboard::UserText, true},
      {"7 copy not simulated",
       [](Scene& r) { r.desktop.fail_key("c", "首次使用需要开启一次系统辅助功能权限。"); },
       "首次使用需要开启一次系统辅助功能权限。", Clipboard::UserText, true},
      {"9 copy unreadable", [](Scene& r) { r.desktop.fail_read(2, "not text"); },
       "无法读取选中文字：not text", Clipboard::UserText, true},
      {"10 copy ignored, marker still there", [](Scene& r) { r.desktop.ignore_copy(); },
       kNothingSelected, Clipboard::UserText, true},
      {"10 white space only", [](Scene& r) { r.desktop.on_copy(" \n\t\u3000"); },
       kNothingSelected, Clipboard::UserText, true},
      {"11 too long", [](Scene& r) { r.desktop.on_copy(repeat("字", 12001)); },
       "选中文字过长：12001 字符。当前 MVP 上限是 12000 字符。", Clipboard::UserText, true},
      {"12 unsupported protocol", [](Scene& r) { r.settings.protocol = "OpenAI-chat"; },
       "当前模型协议暂不支持。", Clipboard::UserText, true},
      {"16.1 answer not written", [](Scene& r) { r.desktop.fail_write(2, "owner lost"); },
       "无法写入优化结果：owner lost", Clipboard::UserText, true},
      {"16.2 paste not simulated", [](Scene& r) { r.desktop.fail_key("v", "无法创建按键事件。"); },
       "无法创建按键事件。", Clipboard::UserText, true},
      {"17.3 result window not shown",
       [](Scene& r) {
         r.desktop.set_focus_script({kEditor, kOtherApp});
         r.app.fail("show", "result", "window gone");
       },
       "无法打开优化结果窗口：window gone 优化结果已复制到剪贴板。", Clipboard::Answer, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Scene scene(provider);
    c.arrange(scene);
    auto outcome = scene.run();
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error(), c.error);
    EXPECT_EQ(scene.desktop.clipboard(), c.after == Clipboard::Answer ? kAnswer : kUserText);
    EXPECT_EQ(touched_clipboard(scene.desktop), c.clipboard_touched);
    if (!c.clipboard_touched) {
      EXPECT_TRUE(scene.desktop.keys().empty());
    }
  }
}

// A clipboard that cannot be kept whole (too large, say) would be lost to the marker: the run
// stops before writing anything or pressing any key, and says why.
TEST_F(PolishRun, AClipboardThatCannotBeKeptIsLeftAlone) {
  const std::string too_large = "剪贴板里的内容超过 64 MiB，无法暂存；为免丢失，本次没有改动剪贴板。";
  Scene scene(provider);
  scene.desktop.fail_save(too_large);

  auto outcome = scene.run();

  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error(), too_large);
  EXPECT_TRUE(scene.desktop.clipboard_writes().empty());
  EXPECT_TRUE(scene.desktop.keys().empty());
  EXPECT_EQ(scene.desktop.clipboard(), kUserText);
}

TEST_F(PolishRun, DeliveryDecision) {
  struct Case {
    const char* name;
    FocusedTarget before;
    FocusedTarget after;
    std::string delivery;
  };
  const Case cases[] = {
      {"the same editable element twice", kEditor, kEditor, "replaced"},
      {"another field of the same process", kEditor, kOtherField, "popup"},
      {"process changed", kEditor, kOtherApp, "popup"},
      {"read-only before", kReadOnly, kEditor, "popup"},
      {"read-only after", kEditor, kReadOnly, "popup"},
      {"terminal after", kEditor, kTerminal, "popup"},
      {"no accessible, same window twice", kBare, kBare, "replaced"},
      {"tree built on demand: editable element after", kBare, kEditor, "replaced"},
      {"tree built on demand: read-only element after", kBare, kReadOnly, "popup"},
      {"editable element before, none after, same window", kEditor, kBare, "replaced"},
      {"no accessible, another window", kBare, FocusedTarget{42, false, false, "", 0x101}, "popup"},
      {"no accessible, same window id, another process", kBare,
       FocusedTarget{43, false, false, "", 0x100}, "popup"},
      {"no accessible, no process id", FocusedTarget{std::nullopt, false, false, "", 0x100},
       FocusedTarget{std::nullopt, false, false, "", 0x100}, "popup"},
      {"nothing known at all", FocusedTarget{}, FocusedTarget{}, "popup"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Scene scene(provider);
    scene.desktop.set_focus_script({c.before, c.after});

    auto outcome = scene.run();
    ASSERT_TRUE(outcome) << outcome.error();
    EXPECT_EQ(outcome.value(), (PolishOutcome{21, 7, c.delivery}));
    EXPECT_EQ(scene.desktop.clipboard(), kUserText);
    if (c.delivery == "replaced") {
      // Where the bus named nothing on either side, a copy after the paste checks that the
      // selection is gone.
      const bool unnamed = c.before.element.empty() && c.after.element.empty();
      EXPECT_EQ(scene.desktop.keys(), unnamed ? (std::vector<std::string>{"c", "v", "c"})
                                              : (std::vector<std::string>{"c", "v"}));
      // The user's clipboard goes back only once the application has fetched the rewrite.
      const auto log = scene.desktop.log();
      const auto paste_key = std::find(log.begin(), log.end(), "key:v");
      ASSERT_NE(paste_key, log.end());
      EXPECT_EQ(*(paste_key + 1), "await-fetch");
      EXPECT_EQ(log.back(), "write");
      EXPECT_EQ(scene.desktop.pasted(), (std::vector<std::optional<std::string>>{kAnswer}));
      EXPECT_FALSE(scene.latest().has_value());
      EXPECT_TRUE(scene.app.log().empty());
    } else {
      EXPECT_EQ(scene.desktop.keys(), (std::vector<std::string>{"c"}));
      EXPECT_EQ(scene.latest(), (PopupResult{kAnswer, 21, 7, c.before.window, false, kSelection}));
      EXPECT_TRUE(scene.app.visible("result"));
      EXPECT_TRUE(scene.app.focused("result"));
    }
  }
}

// A paste counts as a replacement only with evidence that the selection's place took it: the
// focus right before the key is the capture's (also after the desktop's consent dialog), and
// the target fetched the rewrite after the key. Every other run shows the rewrite in the result
// window, and the status and the window say why.
TEST_F(PolishRun, VerifiedDelivery) {
  const FocusedTarget kDialog{900, true, false, ":1.9 /dialog/1", 0x900};
  const std::string kFocusNotBack = "粘贴前焦点没有回到原文所在的位置，优化结果没有粘贴。";
  using Focus = std::vector<FocusedTarget>;
  // What the target does with Control+V.
  // The last two are fields that publish their text, which is then read back after the key.
  enum Paste { kTakes, kIgnores, kFetchesKeepsSelection, kShowsInField, kFetchedNeverShown };
  struct Case {
    const char* name;
    FocusedTarget target;  // at the capture and after the answer
    Paste paste;
    std::optional<Focus> consent;  // the focus while the desktop asks, and after
    std::string delivery;
    std::string notice;
    std::vector<std::string> keys;
  };
  const Case cases[] = {
      {"fetched, the same focus", kEditor, kTakes, std::nullopt, "replaced", "", {"c", "v"}},
      {"not fetched (read-only text ignores the key)", kEditor, kIgnores, std::nullopt, "popup",
       kPasteUnconfirmed, {"c", "v"}},
      {"consent, the focus comes back after the dialog", kEditor, kTakes,
       Focus{kDialog, kDialog, kEditor}, "replaced", "", {"c", "v"}},
      {"consent, the focus comes back, not fetched", kEditor, kIgnores, Focus{kDialog, kEditor},
       "popup", kPasteUnconfirmed, {"c", "v"}},
      {"consent, the focus stays on the dialog", kEditor, kTakes, Focus{kDialog}, "popup",
       kFocusNotBack, {"c"}},
      {"consent, the user went on to another field", kEditor, kTakes, Focus{kOtherField},
       "popup", kFocusNotBack, {"c"}},
      // A program that publishes nothing: a copy after the paste tells whether the selection
      // is still there.
      {"nothing published, the field took the paste", kBare, kTakes, std::nullopt, "replaced",
       "", {"c", "v", "c"}},
      {"nothing published, page text fetched the clipboard but kept its selection", kBare,
       kFetchesKeepsSelection, std::nullopt, "popup", kPasteUnconfirmed, {"c", "v", "c"}},
      {"nothing published, not fetched", kBare, kIgnores, std::nullopt, "popup",
       kPasteUnconfirmed, {"c", "v"}},
      // A field that publishes its text is its own evidence, whatever fetched the clipboard.
      {"published text shows the rewrite", kEditor, kShowsInField, std::nullopt, "replaced", "",
       {"c", "v"}},
      {"consent, published text shows the rewrite", kEditor, kShowsInField,
       Focus{kDialog, kEditor}, "replaced", "", {"c", "v"}},
      {"fetched, but the field never shows the rewrite (the key came late)", kEditor,
       kFetchedNeverShown, std::nullopt, "popup", kPasteUnconfirmed, {"c", "v"}},
  };
  const auto read_back = std::chrono::milliseconds(150);
  const PolishTimings timings{std::chrono::milliseconds(1), std::chrono::milliseconds(1),
                              std::chrono::milliseconds(50), std::chrono::milliseconds(200),
                              read_back};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Scene scene(provider);
    scene.desktop.set_focus_script({c.target, c.target});
    if (c.paste == kIgnores) scene.desktop.ignore_paste();
    if (c.paste == kFetchesKeepsSelection) scene.desktop.keep_selection_on_paste();
    const bool published = c.paste == kShowsInField || c.paste == kFetchedNeverShown;
    if (published) scene.desktop.publish_field_text(c.paste == kShowsInField);
    if (c.consent) scene.desktop.ask_consent(*c.consent);
    // The page shows its progress window before the run.
    ASSERT_TRUE(scene.app.show_window("progress"));

    auto outcome = polish_current_selection(scene.app, scene.desktop, scene.settings,
                                            scene.read_key, timings, kLimits);
    ASSERT_TRUE(outcome) << outcome.error();
    EXPECT_EQ(outcome.value(), (PolishOutcome{21, 7, c.delivery, c.notice}));
    EXPECT_EQ(scene.desktop.keys(), c.keys);
    EXPECT_EQ(scene.desktop.clipboard(), kUserText);
    if (c.delivery == "replaced") {
      EXPECT_FALSE(scene.latest().has_value());
    } else {
      PopupResult expected{kAnswer, 21, 7, c.target.window, false, kSelection, c.notice};
      EXPECT_EQ(scene.latest(), expected);
      EXPECT_EQ(to_json(expected)["notice"], c.notice);
      EXPECT_TRUE(scene.app.visible("result"));
    }
    const auto log = scene.desktop.log();
    // Where the field is read back, a clipboard fetch is not what decides.
    const bool awaited_fetch = std::find(log.begin(), log.end(), "await-fetch") != log.end();
    EXPECT_EQ(awaited_fetch, !published && c.keys.size() > 1);
    if (c.paste == kFetchedNeverShown) {
      // A late Control+V must paste the rewrite, not the user's old clipboard: that goes back
      // only once the read-back gave up.
      EXPECT_GE(scene.desktop.last_write_time() - scene.desktop.paste_key_time(), read_back);
    }
    // The progress window does not sit over the desktop's dialog, and the page learns why.
    const auto app_log = scene.app.log();
    const bool stepped_aside =
        std::find(app_log.begin(), app_log.end(), "emit:main:polish-consent") != app_log.end();
    EXPECT_EQ(stepped_aside, c.consent.has_value());
    if (c.consent) {
      EXPECT_FALSE(scene.app.visible("progress"));
      EXPECT_LT(std::find(log.begin(), log.end(), "consent") - log.begin(),
                std::find(log.begin(), log.end(), "key:v") - log.begin())
          << "the paste key waits for the answer";
    }
  }
}

// The picker's run: the selection is taken before the picker shows, and the rewrite is pasted
// only when the focus is back in the field it was taken from; a closed picker gives the
// clipboard back without a request.
TEST_F(PolishRun, ASelectionTakenBeforeThePickerGoesBackOnlyWhereItCameFrom) {
  struct Case {
    const char* name;
    FocusedTarget after;
    std::string delivery;
  };
  const Case cases[] = {
      {"the focus is back in the editor", kEditor, "replaced"},
      {"the focus stayed elsewhere", kOtherApp, "popup"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Scene scene(provider);
    scene.desktop.set_focus_script({kEditor, c.after});
    auto taken = take_selection(scene.desktop, kFast);
    ASSERT_TRUE(taken) << taken.error();
    EXPECT_EQ(taken.value()->text, kSelection);

    auto outcome = polish_taken_selection(scene.app, scene.desktop, *taken.value(),
                                          scene.settings, "shorter", kFast, kLimits, key_found);
    ASSERT_TRUE(outcome) << outcome.error();
    EXPECT_EQ(outcome.value().delivery, c.delivery);
    EXPECT_EQ(scene.desktop.clipboard(), kUserText);
    EXPECT_EQ(scene.desktop.keys(), c.delivery == "replaced"
                                        ? (std::vector<std::string>{"c", "v"})
                                        : (std::vector<std::string>{"c"}));
  }

  Scene closed(provider);
  auto taken = take_selection(closed.desktop, kFast);
  ASSERT_TRUE(taken) << taken.error();
  taken.value()->capture.give_back();
  EXPECT_EQ(closed.desktop.clipboard(), kUserText);
  EXPECT_EQ(closed.desktop.keys(), (std::vector<std::string>{"c"}));
}

// The custom endpoint needs no key: without one it is asked with no authentication header,
// where every catalog provider stops before touching the clipboard.
TEST_F(PolishRun, TheCustomEndpointRunsWithoutAKey) {
  Scene scene(provider);
  scene.settings.providerId = "custom";
  scene.read_key = key_missing;
  auto outcome = scene.run();
  ASSERT_TRUE(outcome) << outcome.error();
  EXPECT_EQ(outcome.value(), (PolishOutcome{21, 7, "replaced"}));
  const auto requests = provider.server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_FALSE(requests[0].has_header("authorization"));
}

TEST_F(PolishRun, OutcomeJsonMembersInOrder) {
  Scene scene(provider);
  auto outcome = scene.run();
  ASSERT_TRUE(outcome) << outcome.error();
  EXPECT_EQ(to_json(outcome.value()).dump(),
            R"({"inputChars":21,"outputChars":7,"delivery":"replaced"})");
}

// Chinese characters and an emoji count once each: the limit is about characters, not bytes.
// The selection reaches the provider untrimmed, with the key exactly as read.
TEST_F(PolishRun, SizeLimitCountsScalarValues) {
  const std::string at_limit = repeat("中", 6000) + repeat("😀", 5999) + "x";
  {
    SCOPED_TRACE("12000 characters");
    Scene scene(provider);
    scene.desktop.on_copy(at_limit);
    auto outcome = scene.run();
    ASSERT_TRUE(outcome) << outcome.error();
    EXPECT_EQ(outcome.value().inputChars, 12000u);
    const auto requests = provider.server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests.back().header("authorization"), "Bearer sk-test");
    const auto body = nlohmann::json::parse(requests.back().body, nullptr, false);
    ASSERT_FALSE(body.is_discarded());
    EXPECT_EQ(body["messages"][1]["content"], at_limit);
  }
  {
    SCOPED_TRACE("12001 characters");
    Scene scene(provider);
    scene.desktop.on_copy(at_limit + "😀");
    auto outcome = scene.run();
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error(), "选中文字过长：12001 字符。当前 MVP 上限是 12000 字符。");
    EXPECT_EQ(scene.desktop.clipboard(), kUserText);
    EXPECT_EQ(provider.server.requests().size(), 1u);
  }
}

// When the clipboard held no plain text (an image, say) there is nothing to put back: it keeps
// what the run wrote last.
TEST_F(PolishRun, ClipboardWithoutTextKeepsWhatTheRunLeft) {
  struct Case {
    const char* name;
    FocusedTarget after;
    bool copies;
    std::function<bool(const std::optional<std::string>&)> expected;
  };
  const Case cases[] = {
      {"replaced", kEditor, true, [](const auto& clip) { return clip == kAnswer; }},
      {"popup", kOtherApp, true, [](const auto& clip) { return clip == kSelection; }},
      {"nothing selected", kEditor, false, is_marker},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Scene scene(provider);
    scene.desktop.set_clipboard(std::nullopt);
    if (!c.copies) scene.desktop.ignore_copy();
    scene.desktop.set_focus_script({kEditor, c.after});
    auto outcome = scene.run();
    EXPECT_EQ(outcome.ok(), c.copies);
    const auto clipboard = scene.desktop.clipboard();
    EXPECT_TRUE(c.expected(clipboard)) << clipboard.value_or("<no text>");
  }
}

// A desktop that will not simulate the paste (no consent for remote input) must not cost the
// user the rewrite: it goes to the result window, and the outcome says why.
TEST_F(PolishRun, BlockedPasteShowsTheRewriteWithTheReason) {
  Scene scene(provider);
  scene.desktop.set_focus_script({kEditor, kEditor});
  scene.desktop.block_paste("没有得到远程输入授权。");
  auto outcome = scene.run();
  ASSERT_TRUE(outcome) << outcome.error();
  EXPECT_EQ(outcome.value(), (PolishOutcome{21, 7, "popup", "没有得到远程输入授权。"}));
  EXPECT_EQ(scene.desktop.keys(), (std::vector<std::string>{"c"}));
  // The result window itself says why the text was not pasted.
  EXPECT_EQ(scene.latest(), (PopupResult{kAnswer, 21, 7, kEditor.window, false, kSelection,
                                         "没有得到远程输入授权。"}));
  EXPECT_TRUE(scene.app.visible("result"));
  EXPECT_EQ(scene.desktop.clipboard(), kUserText);
  EXPECT_EQ(to_json(outcome.value())["notice"], "没有得到远程输入授权。");
}

TEST_F(PolishRun, ReplacementLeavesTheEarlierPopupRecord) {
  Scene scene(provider);
  scene.desktop.set_focus_script({kEditor, kOtherApp, kEditor, kEditor});
  auto first = scene.run();
  ASSERT_TRUE(first) << first.error();
  ASSERT_EQ(first.value().delivery, "popup");
  auto second = scene.run();
  ASSERT_TRUE(second) << second.error();
  ASSERT_EQ(second.value().delivery, "replaced");
  EXPECT_EQ(scene.latest(), (PopupResult{kAnswer, 21, 7, kEditor.window, false, kSelection}));
}

// In a terminal Control+C would interrupt the running program and a paste could run a command:
// the selection comes from PRIMARY, no key is pressed, the clipboard is left alone and the
// rewrite goes to the window, even when the terminal reports itself editable.
TEST_F(PolishRun, TerminalReadsPrimaryAndNeverPressesKeys) {
  struct Case {
    const char* name;
    void (*arrange)(Scene&);
    std::string error;  // empty: success
  };
  const Case cases[] = {
      {"selection", [](Scene& s) { s.desktop.set_primary(" ls -la 的输出\n"); }, ""},
      {"primary unreadable", [](Scene& s) { s.desktop.fail_primary("no owner"); },
       "无法读取选中文字：no owner"},
      {"primary blank", [](Scene& s) { s.desktop.set_primary(" \n"); }, kNothingSelected},
      {"primary too long", [](Scene& s) { s.desktop.set_primary(repeat("😀", 12001)); },
       "选中文字过长：12001 字符。当前 MVP 上限是 12000 字符。"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Scene scene(provider);
    scene.desktop.set_focus_script({kTerminal, kTerminal});
    c.arrange(scene);

    auto outcome = scene.run();
    EXPECT_TRUE(scene.desktop.keys().empty());
    EXPECT_FALSE(touched_clipboard(scene.desktop));
    EXPECT_EQ(scene.desktop.clipboard(), kUserText);
    if (!c.error.empty()) {
      ASSERT_FALSE(outcome);
      EXPECT_EQ(outcome.error(), c.error);
      continue;
    }
    ASSERT_TRUE(outcome) << outcome.error();
    EXPECT_EQ(outcome.value(), (PolishOutcome{12, 7, "popup"}));
    // The record remembers the terminal, so the window never offers to paste there.
    EXPECT_EQ(scene.latest(), (PopupResult{kAnswer, 12, 7, kTerminal.window, true, " ls -la 的输出\n"}));
    EXPECT_EQ(to_json(*scene.latest()).value("canReplace", true), false);
  }
}

TEST_F(PolishRun, TerminalWithoutResultWindowLeavesTheAnswerOnTheClipboard) {
  Scene scene(provider);
  scene.desktop.set_focus_script({kTerminal});
  scene.desktop.set_primary("echo hi");
  scene.app.remove_window("result");
  auto outcome = scene.run();
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error(), "找不到优化结果窗口。 优化结果已复制到剪贴板。");
  EXPECT_EQ(scene.desktop.clipboard(), kAnswer);
  EXPECT_TRUE(scene.desktop.keys().empty());
}

}  // namespace
}  // namespace tessivo
