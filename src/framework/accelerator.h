#pragma once

#include <string>
#include <string_view>

#include "common/result.h"

namespace tessivo::framework {

// Modifier bits of an accelerator, independent of the X server's modifier map.
enum AcceleratorModifier : unsigned {
  kModControl = 1u << 0,
  kModAlt = 1u << 1,
  kModShift = 1u << 2,
  kModSuper = 1u << 3,
};

// A parsed accelerator: modifiers and one X keysym.
struct Accelerator {
  unsigned modifiers = 0;
  unsigned long keysym = 0;

  bool operator==(const Accelerator&) const = default;
};

// Parses "Alt+KeyJ", "Control+Shift+KeyK", "Super+Space": modifier names (Control, Alt, Shift,
// Super; "Command" and "Meta" also mean Super), then exactly one KeyboardEvent.code value, joined
// by plus signs. The error is a finished text naming the accelerator.
Result<Accelerator> parse_accelerator(std::string_view text);

// Refuses an accelerator that would take keys the desktop cannot spare: Control with C, V, X, Z
// or A alone (the editing keys, and the copy this program itself simulates), and Shift with a
// letter alone (every capital letter typed). The error names the accelerator `text`.
Status check_global_shortcut(const Accelerator& accelerator, std::string_view text);

// The one rule for every way a desktop-wide shortcut is bound (the X key grab, the desktop's
// shortcut portal, a desktop key binding, the line for a compositor's configuration): the
// parse, then the refusal above, so that no way accepts what another refuses.
Result<Accelerator> parse_global_shortcut(std::string_view text);

}  // namespace tessivo::framework
