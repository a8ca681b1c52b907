#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <gio/gio.h>
#include <gtk/gtk.h>

namespace tessivo {

// The text of the menu entry that polishes the selection: "优化所选文字 (Alt+J)" for the
// accelerator "Alt+KeyJ", named as the settings page names keys, or "优化所选文字" when no
// shortcut is registered.
std::string polish_menu_label(std::string_view accelerator);

// The text of an action's menu entry: its name, with its shortcut as above when it has one.
std::string action_menu_label(std::string_view name, std::string_view accelerator);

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

  // One more action besides the default one: its entry follows the polish entry.
  struct ActionEntry {
    std::string label;
    std::function<void()> run;
  };
  // Replaces the entries of the other actions.
  void set_actions(std::vector<ActionEntry> entries);

 private:
  static void on_watcher_appeared(GDBusConnection*, const gchar*, const gchar*, gpointer self);
  static void on_watcher_vanished(GDBusConnection*, const gchar*, gpointer self);

  Actions actions_;
  GtkWidget* menu_ = nullptr;  // owned: one reference, kept across icons
  GtkWidget* polish_item_ = nullptr;
  GtkWidget* quit_item_ = nullptr;
  // The other actions' entries and what they run; the menu's signals point into `entries_`,
  // whose elements do not move (each is allocated on its own).
  std::vector<GtkWidget*> action_items_;
  std::vector<std::unique_ptr<ActionEntry>> entries_;
  GObject* indicator_ = nullptr;
  guint watch_ = 0;
};

}  // namespace tessivo
