#include "pipeline/source_replace.h"

#include <optional>
#include <string>

#include "common/names.h"
#include "common/text.h"
#include "pipeline/paste_back.h"

namespace tessivo {
namespace {

using names::kResultWindow;

constexpr std::chrono::milliseconds kFetchDeadline{3000};

Error replace_failed(const std::string& reason) { return make_error("无法替换原文：" + reason); }

}  // namespace

Status replace_source_text(framework::AppHandle& app, Desktop& desktop, ResultState& state,
                           std::string_view text, std::chrono::milliseconds after_paste) {
  if (trim_unicode(text).empty()) return make_error("没有可替换的优化结果。");
  PopupResult source;
  {
    auto access = state.lock();
    if (access.damaged()) return make_error("无法读取最近的优化结果。");
    if (access.value()) source = *access.value();
  }
  // A pasted line could run as a command in a terminal, whatever the user asks.
  if (!source.can_replace_source()) return replace_failed("原文来自终端或未知窗口。");

  if (auto activated = desktop.activate_window(source.sourceWindow); !activated) {
    return replace_failed(activated.error());
  }
  // The window manager may have put another window in front meanwhile; the paste goes only to
  // the window the selection came from.
  const FocusedTarget now = desktop.focused_target();
  if (now.terminal || now.window != source.sourceWindow) {
    return replace_failed("原文所在的窗口没有取得焦点。");
  }

  if (auto opened = desktop.open_clipboard(); !opened) {
    return replace_failed("无法访问剪贴板：" + opened.error());
  }
  // The user's clipboard is kept whole and comes back after the paste, unless they copy
  // something else meanwhile; one that cannot be kept is not overwritten.
  ClipboardLoan clipboard(desktop);
  if (Status kept = clipboard.keep(); !kept) return replace_failed(kept.error());
  // As after the shortcut's paste: the clipboard goes back once the field shows the rewrite
  // (where it publishes its text) or the application has fetched it.
  auto pasted =
      paste_through_clipboard(desktop, text, after_paste, kFetchDeadline, "无法写入剪贴板：");
  clipboard.give_back();
  if (!pasted) return replace_failed(pasted.error());
  // A window that ignored the key (read-only text, a field that lost the focus) never asked for
  // the clipboard; the rewrite then stays in view instead of being taken away unseen.
  if (!pasted.value()) return replace_failed("没有确认原文处收到了粘贴。");
  (void)app.hide_window(kResultWindow);
  return {};
}

}  // namespace tessivo
