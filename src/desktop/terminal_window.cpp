#include "desktop/terminal_window.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <fstream>
#include <iterator>
#include <string>

namespace tessivo {
namespace {

// WM_CLASS names of terminal emulators whose names do not already say "term" or "terminal".
constexpr std::array<std::string_view, 27> kTerminalNames = {
    "rxvt",       "urxvt",       "kitty",        "alacritty",          "konsole",
    "tilix",      "terminator",  "st",           "st-256color",        "foot",
    "footclient", "terminology", "sakura",       "guake",              "tilda",
    "yakuake",    "kgx",         "org.gnome.console", "org.gnome.ptyxis", "ptyxis",
    "contour",    "rio",         "ghostty",      "com.mitchellh.ghostty", "blackbox",
    "com.raggesilver.blackbox",  "hyper",
};

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

bool names_a_terminal(std::string_view raw) {
  if (raw.empty()) return false;
  const std::string name = lower(raw);
  // xterm, uxterm, wezterm, aterm, mlterm, eterm and the like end in "term"; gnome-terminal,
  // xfce4-terminal, mate-terminal, lxterminal, qterminal and others contain "terminal"; the
  // rxvt family carries variants such as "rxvt-unicode".
  if (name.ends_with("term") || name.find("terminal") != std::string::npos) return true;
  if (name.starts_with("rxvt") || name.starts_with("urxvt")) return true;
  if (name.find("wezterm") != std::string::npos) return true;
  return std::find(kTerminalNames.begin(), kTerminalNames.end(), name) != kTerminalNames.end();
}

std::string read_proc_file(std::int32_t pid, const char* name) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/" + name, std::ios::binary);
  if (!file) return {};
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

}  // namespace

bool is_terminal_window_class(std::string_view instance, std::string_view window_class) {
  return names_a_terminal(instance) || names_a_terminal(window_class);
}

bool is_terminal_process(std::int32_t pid) {
  if (pid <= 0) return false;
  std::string comm = read_proc_file(pid, "comm");
  while (!comm.empty() && comm.back() == '\n') comm.pop_back();
  if (names_a_terminal(comm)) return true;
  // The name in comm is cut at 15 bytes ("org.gnome.Console" would not match); the command
  // line holds the whole name of the file that was started.
  const std::string cmdline = read_proc_file(pid, "cmdline");
  const std::string first = cmdline.substr(0, cmdline.find('\0'));
  const auto slash = first.rfind('/');
  return names_a_terminal(slash == std::string::npos ? first : first.substr(slash + 1));
}

}  // namespace tessivo
