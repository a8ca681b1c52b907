/*
 * Keeps one tray menu for the life of the object and shows it through an indicator that comes and
 * goes with the watcher on the session bus. The constructor builds the menu before it starts the
 * watch, whose callbacks later create or drop the indicator around that same menu. A click runs a
 * std::function reached through a raw pointer into `actions_` or `entries_`, so an item has to be
 * destroyed before the function behind it.
 */
#include "desktop/tray/status_icon.h"

#include <libayatana-appindicator/app-indicator.h>

namespace tessivo {
namespace {

constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kIconId = "com.corvane.tessivo";
constexpr const char* kIconName = "com.corvane.tessivo";

// Key names as the settings page shows them, joined without spaces to fit a menu entry.
std::string key_display_name(std::string_view part) {
  if (part == "Control") return "Ctrl";
  if (part == "Command" || part == "Super") return "Windows";
  // The exact length lets one character through after the prefix: "KeyJ" becomes "J", while a
  // longer name that also starts with "Key" stays whole.
  if (part.size() == 4 && part.substr(0, 3) == "Key") return std::string(part.substr(3));
  if (part.size() == 6 && part.substr(0, 5) == "Digit") return std::string(part.substr(5));
  return std::string(part);
}

// `action` is not copied: the item keeps the pointer and reads the function at each click, so it
// must stay at the same address while the item exists. With an empty function a click does
// nothing.
GtkWidget* add_item(GtkWidget* menu, const char* label, std::function<void()>* action) {
  GtkWidget* item = gtk_menu_item_new_with_label(label);
  g_signal_connect(item, "activate", G_CALLBACK(+[](GtkMenuItem*, gpointer data) {
                     auto* run = static_cast<std::function<void()>*>(data);
                     if (*run) (*run)();
                   }),
                   action);
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
  return item;
}

}  // namespace

std::string polish_menu_label(std::string_view accelerator) {
  return action_menu_label("优化所选文字", accelerator);
}

// Cuts the accelerator at each '+' and renames the parts one by one: "Control+Shift+Digit1" yields
// "Ctrl", "Shift" and "1", so " (Ctrl+Shift+1)" follows the name.
std::string action_menu_label(std::string_view name, std::string_view accelerator) {
  std::string label(name);
  if (accelerator.empty()) return label;
  std::string keys;
  std::size_t start = 0;
  while (start <= accelerator.size()) {
    const std::size_t plus = accelerator.find('+', start);
    const std::size_t end = plus == std::string_view::npos ? accelerator.size() : plus;
    if (!keys.empty()) keys += '+';
    keys += key_display_name(accelerator.substr(start, end - start));
    if (plus == std::string_view::npos) break;
    start = plus + 1;
  }
  return label + " (" + keys + ")";
}

StatusIcon::StatusIcon(Actions actions) : actions_(std::move(actions)) {
  menu_ = gtk_menu_new();
  // Turns the floating reference into our own, so that dropping an indicator does not free the
  // menu.
  g_object_ref_sink(menu_);
  add_item(menu_, "设置…", &actions_.show_settings);
  polish_item_ = add_item(menu_, polish_menu_label("").c_str(), &actions_.polish_selection);
  quit_item_ = add_item(menu_, "退出", &actions_.quit);
  gtk_widget_show_all(menu_);

  watch_ = g_bus_watch_name(G_BUS_TYPE_SESSION, kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
                            on_watcher_appeared, on_watcher_vanished, this, nullptr);
}

StatusIcon::~StatusIcon() {
  // The watch ends first because its callbacks use this object; the indicator then goes before the
  // menu it shows.
  if (watch_) g_bus_unwatch_name(watch_);
  g_clear_object(&indicator_);
  if (menu_) {
    gtk_widget_destroy(menu_);
    g_object_unref(menu_);
  }
}

void StatusIcon::set_shortcut(std::string_view accelerator) {
  gtk_menu_item_set_label(GTK_MENU_ITEM(polish_item_), polish_menu_label(accelerator).c_str());
}

void StatusIcon::set_actions(std::vector<ActionEntry> entries) {
  // The items go before `entries_` is cleared, since their click handlers point into it.
  for (GtkWidget* item : action_items_) gtk_widget_destroy(item);
  action_items_.clear();
  entries_.clear();
  // Entries moved into place with gtk_menu_reorder_child still reached the panel at the end of
  // the menu, so "退出" is made again after the actions to stay last.
  gtk_widget_destroy(quit_item_);
  for (ActionEntry& entry : entries) {
    entries_.push_back(std::make_unique<ActionEntry>(std::move(entry)));
    GtkWidget* item = add_item(menu_, entries_.back()->label.c_str(), &entries_.back()->run);
    gtk_widget_show(item);
    action_items_.push_back(item);
  }
  quit_item_ = add_item(menu_, "退出", &actions_.quit);
  gtk_widget_show(quit_item_);
}

void StatusIcon::on_watcher_appeared(GDBusConnection*, const gchar*, const gchar*, gpointer data) {
  auto* self = static_cast<StatusIcon*>(data);
  if (self->indicator_) return;
  AppIndicator* indicator =
      app_indicator_new(kIconId, kIconName, APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
  app_indicator_set_title(indicator, "Tessivo");
  app_indicator_set_menu(indicator, GTK_MENU(self->menu_));
  app_indicator_set_status(indicator, APP_INDICATOR_STATUS_ACTIVE);
  self->indicator_ = G_OBJECT(indicator);
}

void StatusIcon::on_watcher_vanished(GDBusConnection*, const gchar*, gpointer data) {
  // Left alive, the library would put up an old-style tray icon in place of the item.
  g_clear_object(&static_cast<StatusIcon*>(data)->indicator_);
}

}  // namespace tessivo
