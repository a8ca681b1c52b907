#include "pipeline/paste_back.h"

#include <string>
#include <thread>

namespace tessivo {
namespace {

bool same_window(const FocusedTarget& before, const FocusedTarget& after) {
  return before.window != 0 && before.window == after.window && before.pid.has_value() &&
         before.pid == after.pid;
}

// How often the field is read back while the paste is awaited.
constexpr std::chrono::milliseconds kReadBackPoll{40};

bool field_shows_paste_by(Desktop& desktop, std::string_view text,
                          std::chrono::steady_clock::time_point until) {
  while (true) {
    // A look that finds nothing (the focus question came up empty for a moment) is not the
    // answer; only the deadline ends the wait.
    if (desktop.field_shows_paste(text).value_or(false)) return true;
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(kReadBackPoll);
  }
}

}  // namespace

bool paste_back_in_place(const FocusedTarget& before, const FocusedTarget& after) {
  // A pasted line could run as a command in a terminal.
  if (before.terminal || after.terminal) return false;
  const bool named_before = !before.element.empty();
  const bool named_after = !after.element.empty();
  // What the bus did say is believed: a read-only element never takes the paste.
  if ((named_before && !before.editable) || (named_after && !after.editable)) return false;
  if (named_before && named_after) {
    // The element's bus name belongs to one process, so the same element means the same
    // program. Another field of that program (a chat box in another tab) is not the place the
    // text came from.
    return before.element == after.element;
  }
  return same_window(before, after);
}

Result<bool> paste_through_clipboard(Desktop& desktop, std::string_view text,
                                     std::chrono::milliseconds after_paste,
                                     std::chrono::milliseconds fetch_deadline,
                                     std::string_view write_error,
                                     std::chrono::milliseconds read_back_deadline) {
  if (auto written = desktop.write_transient_clipboard_text(text); !written) {
    return make_error(std::string(write_error) + written.error());
  }
  // Whether the field can be read back is asked before the key: afterwards a field that has
  // not answered yet could not be told from one that never answers.
  const bool readable = desktop.field_shows_paste(text).has_value();
  const auto pressed_at = std::chrono::steady_clock::now();
  if (auto pressed = desktop.simulate_command_key("v"); !pressed) {
    return std::move(pressed).take_error();
  }
  if (readable) return field_shows_paste_by(desktop, text, pressed_at + read_back_deadline);
  // The application reads the clipboard some time after the key press; changing it sooner
  // would paste nothing, or the user's old text, instead of the rewrite. A browser that is
  // busy, or pastes for the first time, takes well over the usual pause. A fetch during the
  // pause counts as well: the wait looks back to the moment of the key.
  std::this_thread::sleep_for(after_paste);
  const auto remaining = fetch_deadline > after_paste ? fetch_deadline - after_paste
                                                      : std::chrono::milliseconds(0);
  return desktop.wait_for_clipboard_fetch(pressed_at, remaining);
}

}  // namespace tessivo
