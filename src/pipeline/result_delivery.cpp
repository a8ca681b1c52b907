#include "pipeline/result_delivery.h"

#include <utility>

#include "common/names.h"
#include "common/text.h"

namespace tessivo {
namespace {

using names::kProgressWindow;
using names::kResultWindow;
constexpr std::string_view kResultEvent = "polish-result";

}  // namespace

Status show_polish_result(framework::AppHandle& app, ResultState& state, PopupResult result) {
  {
    // The lock covers only the copy: window work below goes through the main thread, which
    // may itself be waiting to read this record.
    auto access = state.lock();
    if (access.damaged()) return make_error("无法保存优化结果。");
    access.value() = result;
  }

  if (!app.has_window(kResultWindow)) return make_error(names::kResultWindowMissing);
  // The progress window has done its work once a result is there; it must not sit over it.
  if (app.has_window(kProgressWindow)) (void)app.hide_window(kProgressWindow);

  // The record is pushed once while the window is still hidden and once after it is up, so a
  // page that was not listening yet at the first push still receives it; the page treats a
  // repeated record as the same one.
  const framework::Json payload = to_json(result);
  (void)app.emit_to(kResultWindow, kResultEvent, payload);
  (void)app.center_window(kResultWindow);
  if (auto shown = app.show_window(kResultWindow); !shown) {
    return make_error("无法打开优化结果窗口：" + shown.error());
  }
  if (auto focused = app.focus_window(kResultWindow); !focused) {
    return make_error("无法聚焦优化结果窗口：" + focused.error());
  }
  (void)app.emit_to(kResultWindow, kResultEvent, payload);
  return {};
}

Result<std::optional<PopupResult>> get_latest_polish_result(ResultState& state) {
  auto access = state.lock();
  if (access.damaged()) return make_error("无法读取最近的优化结果。");
  return std::optional<PopupResult>(access.value());
}

Status copy_result_text(Desktop& desktop, std::string_view text) {
  if (trim_unicode(text).empty()) return make_error("没有可复制的优化结果。");
  if (auto opened = desktop.open_clipboard(); !opened) {
    return make_error("无法访问剪贴板：" + opened.error());
  }
  // The page's text goes on the clipboard exactly as shown, white space included.
  if (auto written = desktop.write_clipboard_text(text); !written) {
    return make_error("无法复制优化结果：" + written.error());
  }
  return {};
}

}  // namespace tessivo
