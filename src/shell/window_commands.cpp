/*
 * Shows and hides windows by label through the app handle. The three functions that return a
 * Status first check that their window exists, so a missing window and a failed show or hide give
 * different errors. The close rule turns a close request into a hide for two of the windows.
 */
#include "shell/window_commands.h"

#include <string>

#include "common/names.h"

namespace tessivo {

using names::kMainWindow;
using names::kProgressWindow;
using names::kResultWindow;

Status show_progress_window(framework::AppHandle& app) {
  if (!app.has_window(kProgressWindow)) return make_error(names::kProgressWindowMissing);
  // Centring is a nicety; a window that cannot be centred is still worth showing.
  (void)app.center_window(kProgressWindow);
  if (auto shown = app.show_window(kProgressWindow); !shown) {
    return make_error("无法显示Tessivo进度：" + shown.error());
  }
  return {};
}

Status hide_progress_window(framework::AppHandle& app) {
  if (!app.has_window(kProgressWindow)) return make_error(names::kProgressWindowMissing);
  if (auto hidden = app.hide_window(kProgressWindow); !hidden) {
    return make_error("无法关闭Tessivo进度：" + hidden.error());
  }
  return {};
}

Status hide_result_window(framework::AppHandle& app) {
  if (!app.has_window(kResultWindow)) return make_error(names::kResultWindowMissing);
  if (auto hidden = app.hide_window(kResultWindow); !hidden) {
    return make_error("无法关闭优化结果窗口：" + hidden.error());
  }
  return {};
}

bool hide_on_close_rule(framework::AppHandle& app, std::string_view label) {
  // Any other label, the progress window's included, answers false and nothing is hidden.
  if (label != kResultWindow && label != kMainWindow) return false;
  (void)app.hide_window(label);
  // True even when the hide failed, since its result is dropped: the close is still prevented.
  return true;
}

}  // namespace tessivo
