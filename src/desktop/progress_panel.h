#pragma once

#include <memory>

#include <gtk/gtk.h>

#include "common/result.h"

namespace tessivo {

// The small panel that tells the user a text-service request is being worked on. It floats
// above other windows, never takes the focus from the application whose text is being
// rewritten, and lets the mouse pass through to whatever lies below it. Each request shows a
// panel of its own; hiding takes it off the screen and keeps one panel for the next request.
// Main thread only.
class NativeProgressWindow {
 public:
  // Title of the panel's window, also what desktop tools see as its name.
  static constexpr const char* kTitle = "Tessivo正在更改中";
  static constexpr const char* kSubtitle = "正在优化所选文字";
  static constexpr int kWidth = 320;
  static constexpr int kHeight = 94;

  // Builds the panel and puts it on screen, centred. Off the main thread it creates nothing and
  // fails with "加载窗口必须在主线程创建。".
  [[nodiscard]] static Result<NativeProgressWindow> show();

  NativeProgressWindow(NativeProgressWindow&&) noexcept = default;
  NativeProgressWindow& operator=(NativeProgressWindow&&) noexcept = default;
  ~NativeProgressWindow() = default;

  // Stops the spinner and takes the panel off the screen (destroyed, unless it is kept for the
  // next request). Calling it again does nothing.
  void hide();

  bool visible() const { return window_ != nullptr; }

 private:
  struct WidgetDestroyer {
    void operator()(GtkWidget* widget) const;
  };
  using WindowPtr = std::unique_ptr<GtkWidget, WidgetDestroyer>;

  NativeProgressWindow(WindowPtr window, GtkWidget* spinner);

  WindowPtr window_;
  GtkWidget* spinner_ = nullptr;  // a child of window_, alive exactly as long as it
};

}  // namespace tessivo
