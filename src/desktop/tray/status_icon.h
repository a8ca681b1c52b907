#pragma once

#include <functional>
#include <string>
#include <string_view>

#include <gio/gio.h>
#include <gtk/gtk.h>

namespace tessivo {

// The text of the menu entry that polishes the selection: "优化所选文字 (Alt+J)" for the
// accelerator "Alt+KeyJ", named as the settings page names keys, or "优化所选文字" when no
// shortcut is registered.
std::string polish_menu_label(std::string_view accelerator);

// The tray icon: a StatusNotifierItem with a menu of three entries, "设置…", the polish entry
// and "退出". It exists only while a StatusNotifierWatcher owns its name on the session bus:
// the icon is made when the watcher appears (a panel may start after Tessivo at login) and
// dropped when it goes, so that no other kind of tray icon is ever put up in its place.
// Main thread only.
class StatusIcon {
 public:
  struct Actions {
    std::function<void()> show_settings;
    std::function<void()> polish_selection;
    std::function<void()> quit;
  };

  explicit StatusIcon(Actions actions);
  ~StatusIcon();
  StatusIcon(const StatusIcon&) = delete;
  StatusIcon& operator=(const StatusIcon&) = delete;

  // Shows the registered accelerator (empty for none) in the polish entry.
  void set_shortcut(std::string_view accelerator);

 private:
  static void on_watcher_appeared(GDBusConnection*, const gchar*, const gchar*, gpointer self);
  static void on_watcher_vanished(GDBusConnection*, const gchar*, gpointer self);

  Actions actions_;
  GtkWidget* menu_ = nullptr;  // owned: one reference, kept across icons
  GtkWidget* polish_item_ = nullptr;
  GObject* indicator_ = nullptr;
  guint watch_ = 0;
};

}  // namespace tessivo
