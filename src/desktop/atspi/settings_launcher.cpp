/*
 * Turns the running desktop's name list and a table of commands into one started settings program.
 * The launcher orders the table by whether an entry matches the desktop, then spawns entries in
 * that order until one starts. The table is a parameter, so another list takes the same path.
 */
#include "desktop/atspi/settings_launcher.h"

#include <glib.h>

#include <algorithm>

#include "common/handles.h"

namespace tessivo::atspi {
namespace {

bool belongs_to(const SettingsProgram& program, const std::string& current_desktop) {
  // XDG_CURRENT_DESKTOP is a colon-separated list such as "ubuntu:GNOME".
  GStrv names = g_strsplit(current_desktop.c_str(), ":", -1);
  bool match = false;
  // Names are compared whole and case-sensitively; an empty string splits into no names and so
  // matches nothing.
  for (GStrv name = names; name && *name && !match; ++name) {
    match = std::find(program.desktops.begin(), program.desktops.end(), *name) !=
            program.desktops.end();
  }
  g_strfreev(names);
  return match;
}

}  // namespace

const std::vector<SettingsProgram>& accessibility_settings_programs() {
  static const std::vector<SettingsProgram> programs = {
      {{"gnome-control-center", "universal-access"}, {"GNOME", "Unity"}},
      {{"xfce4-accessibility-settings"}, {"XFCE"}},
      {{"systemsettings", "kcm_access"}, {"KDE"}},
      {{"systemsettings5", "kcm_access"}, {"KDE"}},
      {{"mate-at-properties"}, {"MATE"}},
      {{"cinnamon-settings", "universal-access"}, {"X-Cinnamon", "Cinnamon"}},
      {{"budgie-control-center", "universal-access"}, {"Budgie"}},
  };
  return programs;
}

Status launch_accessibility_settings(const std::vector<SettingsProgram>& programs,
                                     const std::string& current_desktop) {
  // Two passes keep the table's order within each group: with "ubuntu:GNOME", gnome-control-center
  // comes first, then the rest from xfce4-accessibility-settings on.
  std::vector<const SettingsProgram*> order;
  for (const auto& program : programs) {
    if (belongs_to(program, current_desktop)) order.push_back(&program);
  }
  for (const auto& program : programs) {
    if (!belongs_to(program, current_desktop)) order.push_back(&program);
  }

  std::string first_failure;
  for (const SettingsProgram* program : order) {
    std::vector<char*> argv;
    // The pointers borrow the strings held by `programs`, which must stay unchanged until the
    // spawn returns.
    for (const auto& arg : program->argv) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    GError* raw = nullptr;
    // Not reaped by us: GLib detaches the child, and the settings window outlives the command.
    const gboolean started =
        g_spawn_async(nullptr, argv.data(), nullptr,
                      static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDOUT_TO_DEV_NULL |
                                               G_SPAWN_STDERR_TO_DEV_NULL),
                      nullptr, nullptr, nullptr, &raw);
    GErrorPtr error = adopt(raw);
    // Started means only that the program could be executed; one that exits with an error
    // afterwards still ends the search.
    if (started) return {};
    if (first_failure.empty() && error) first_failure = error->message;
  }
  // An empty `programs` gets here without any spawn error to report.
  if (first_failure.empty()) first_failure = "没有可用的设置程序";
  return make_error("无法打开系统设置：" + first_failure);
}

}  // namespace tessivo::atspi
