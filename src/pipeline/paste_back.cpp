#include "pipeline/paste_back.h"

namespace tessivo {
namespace {

bool same_window(const FocusedTarget& before, const FocusedTarget& after) {
  return before.window != 0 && before.window == after.window && before.pid.has_value() &&
         before.pid == after.pid;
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

}  // namespace tessivo
