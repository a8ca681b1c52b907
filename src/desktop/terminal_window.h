#pragma once

#include <string_view>

namespace tessivo {

// True when an X window's WM_CLASS (instance and class names) belongs to a terminal emulator.
// The test leans towards "terminal": taking an editor for a terminal only costs a paste in place,
// while taking a terminal for an editor sends Control+C to the program running in it.
bool is_terminal_window_class(std::string_view instance, std::string_view window_class);

}  // namespace tessivo
