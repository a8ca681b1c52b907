#include "desktop/progress_panel.h"

#include <cairo.h>

#include <utility>

#include "framework/main_thread.h"

namespace tessivo {
namespace {

// One element of the panel, in GTK's coordinates (origin at the top left of the panel).
struct Frame {
  int x;
  int y;
  int width;
  int height;
};

// The layout was drawn with the origin at the bottom left; GTK counts from the top, so each
// element's top edge is the panel height minus its bottom edge and its height.
constexpr Frame from_bottom_left(int x, int y, int width, int height) {
  return Frame{x, NativeProgressWindow::kHeight - y - height, width, height};
}

constexpr Frame kSpinnerFrame = from_bottom_left(20, 32, 28, 28);
constexpr Frame kTitleFrame = from_bottom_left(64, 48, 232, 22);
constexpr Frame kSubtitleFrame = from_bottom_left(64, 25, 232, 18);

constexpr const char* kTitleCss = "label { font-weight: bold; font-size: 14px; color: #000000; }";
// The secondary text colour of a light desktop theme: black at half strength on white.
constexpr const char* kSubtitleCss = "label { font-size: 12px; color: rgba(0, 0, 0, 0.5); }";
constexpr const char* kSpinnerCss = "spinner { color: #000000; }";

void style(GtkWidget* widget, const char* css) {
  GtkCssProvider* provider = gtk_css_provider_new();
  gtk_css_provider_load_from_data(provider, css, -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(widget),
                                 GTK_STYLE_PROVIDER(provider),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(provider);
}

void place(GtkWidget* fixed, GtkWidget* child, const Frame& frame) {
  gtk_widget_set_size_request(child, frame.width, frame.height);
  gtk_fixed_put(GTK_FIXED(fixed), child, frame.x, frame.y);
}

GtkWidget* make_label(const char* text, const char* css) {
  GtkWidget* label = gtk_label_new(text);
  gtk_label_set_xalign(GTK_LABEL(label), 0.0f);
  gtk_label_set_yalign(GTK_LABEL(label), 0.5f);
  gtk_label_set_ellipsize(GTK_LABEL(label), PANGO_ELLIPSIZE_END);
  style(label, css);
  return label;
}

// Paints the white face and the one-pixel black border under the children, so the look does
// not depend on the desktop's theme.
gboolean draw_face(GtkWidget* window, cairo_t* cr, gpointer) {
  const double width = gtk_widget_get_allocated_width(window);
  const double height = gtk_widget_get_allocated_height(window);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_set_line_width(cr, 1);
  cairo_rectangle(cr, 0.5, 0.5, width - 1, height - 1);
  cairo_stroke(cr);
  return FALSE;
}

// Makes the panel transparent to the mouse: with an empty input shape every click and
// movement goes to the window below, so the panel can never be activated by a click either.
void ignore_mouse(GtkWidget* window) {
  cairo_region_t* nothing = cairo_region_create();
  gtk_widget_input_shape_combine_region(window, nothing);
  cairo_region_destroy(nothing);
}

// The panel of the last request, hidden and kept for the next one. Building a panel (its
// widgets, their style sheets, the X window) takes several milliseconds, which a request would
// otherwise wait for before its provider is asked. Main thread only.
struct SparePanel {
  GtkWidget* window = nullptr;
  GtkWidget* spinner = nullptr;
};
SparePanel g_spare;

}  // namespace

void NativeProgressWindow::WidgetDestroyer::operator()(GtkWidget* widget) const {
  if (widget) gtk_widget_destroy(widget);
}

NativeProgressWindow::NativeProgressWindow(WindowPtr window, GtkWidget* spinner)
    : window_(std::move(window)), spinner_(spinner) {}

Result<NativeProgressWindow> NativeProgressWindow::show() {
  if (!framework::on_main_thread()) return make_error("加载窗口必须在主线程创建。");

  if (g_spare.window) {
    SparePanel spare = std::exchange(g_spare, SparePanel{});
    gtk_spinner_start(GTK_SPINNER(spare.spinner));
    // GTK places a window anew each time it is mapped, so the panel comes up centred again.
    gtk_widget_show_all(spare.window);
    gdk_display_flush(gtk_widget_get_display(spare.window));
    return NativeProgressWindow(WindowPtr(spare.window), spare.spinner);
  }

  GtkWidget* raw = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  WindowPtr window(raw);
  GtkWindow* gtk_window = GTK_WINDOW(raw);
  gtk_window_set_title(gtk_window, kTitle);
  gtk_window_set_decorated(gtk_window, FALSE);
  gtk_window_set_resizable(gtk_window, FALSE);
  gtk_widget_set_size_request(raw, kWidth, kHeight);
  gtk_window_set_default_size(gtk_window, kWidth, kHeight);
  gtk_window_set_position(gtk_window, GTK_WIN_POS_CENTER);
  // The user is working in another application: the panel must neither take the keyboard
  // focus when it appears nor accept it later, and it stays out of task lists.
  gtk_window_set_type_hint(gtk_window, GDK_WINDOW_TYPE_HINT_NOTIFICATION);
  gtk_window_set_accept_focus(gtk_window, FALSE);
  gtk_window_set_focus_on_map(gtk_window, FALSE);
  gtk_window_set_keep_above(gtk_window, TRUE);
  gtk_window_set_skip_taskbar_hint(gtk_window, TRUE);
  gtk_window_set_skip_pager_hint(gtk_window, TRUE);
  gtk_widget_set_app_paintable(raw, TRUE);
  g_signal_connect(raw, "draw", G_CALLBACK(draw_face), nullptr);

  GtkWidget* fixed = gtk_fixed_new();
  gtk_widget_set_size_request(fixed, kWidth, kHeight);
  gtk_container_add(GTK_CONTAINER(raw), fixed);

  GtkWidget* spinner = gtk_spinner_new();
  style(spinner, kSpinnerCss);
  place(fixed, spinner, kSpinnerFrame);
  place(fixed, make_label(kTitle, kTitleCss), kTitleFrame);
  place(fixed, make_label(kSubtitle, kSubtitleCss), kSubtitleFrame);
  gtk_spinner_start(GTK_SPINNER(spinner));

  gtk_widget_realize(raw);
  ignore_mouse(raw);
  gtk_widget_show_all(raw);
  // Send the map request now rather than when the loop next flushes, so the panel appears
  // before the slow work it announces begins.
  gdk_display_flush(gtk_widget_get_display(raw));

  return NativeProgressWindow(std::move(window), spinner);
}

void NativeProgressWindow::hide() {
  if (!window_) return;
  gtk_spinner_stop(GTK_SPINNER(spinner_));
  if (!g_spare.window) {
    // Put away for the next request rather than destroyed.
    gtk_widget_hide(window_.get());
    g_spare = SparePanel{window_.release(), spinner_};
  }
  spinner_ = nullptr;
  window_.reset();
}

namespace {

gboolean run_once(gpointer data) {
  (*static_cast<std::function<void()>*>(data))();
  return G_SOURCE_REMOVE;
}

void delete_task(gpointer data) { delete static_cast<std::function<void()>*>(data); }

}  // namespace

}  // namespace tessivo
