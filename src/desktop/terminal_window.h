#pragma once

#include <cstdint>
#include <string_view>

namespace tessivo {

// True when an X window's WM_CLASS (instance and class names) belongs to a terminal emulator.
// The test leans towards "terminal": taking an editor for a terminal only costs a paste in place,
// while taking a terminal for an editor sends Control+C to the program running in it.
bool is_terminal_window_class(std::string_view instance, std::string_view window_class);

// True when the process's name (/proc/PID/comm) or the file it was started from (the first word
// of /proc/PID/cmdline, without its folder) names a terminal emulator by the same list. Wayland
// terminals publish no window class to Tessivo, and many nothing on the accessibility bus; their
// process is then the one thing the desktop's answers lead to. False when the process is gone.
bool is_terminal_process(std::int32_t pid);

}  // namespace tessivo
