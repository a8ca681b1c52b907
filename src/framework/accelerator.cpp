/*
 * Turns accelerator text such as "Alt+KeyJ" into a modifier mask and one X keysym, and refuses
 * combinations that would swallow ordinary typing or editing. Parsing splits the text at plus
 * signs, matches the parts before the last against the modifier table and hands the last to
 * key_from_code. parse_global_shortcut chains that parse with check_global_shortcut and returns
 * the first error it meets. The X server is not asked: keysyms come from header constants.
 */
#include "framework/accelerator.h"
#include "framework/texts.h"

#include <X11/keysym.h>

#include <array>
#include <utility>
#include <vector>

namespace tessivo::framework {
namespace {

constexpr unsigned long kNoKey = 0;  // X11's NoSymbol

struct NamedKey {
  std::string_view code;
  unsigned long keysym;
};

// KeyboardEvent.code names of the keys a shortcut may use, with the keysym of the key in that
// position on a US layout. Letters and digits are computed in key_from_code.
constexpr std::array kNamedKeys{
    NamedKey{"Space", XK_space},
    NamedKey{"Enter", XK_Return},
    NamedKey{"Tab", XK_Tab},
    NamedKey{"Backspace", XK_BackSpace},
    NamedKey{"Delete", XK_Delete},
    NamedKey{"Insert", XK_Insert},
    NamedKey{"Escape", XK_Escape},
    NamedKey{"Home", XK_Home},
    NamedKey{"End", XK_End},
    NamedKey{"PageUp", XK_Page_Up},
    NamedKey{"PageDown", XK_Page_Down},
    NamedKey{"ArrowUp", XK_Up},
    NamedKey{"ArrowDown", XK_Down},
    NamedKey{"ArrowLeft", XK_Left},
    NamedKey{"ArrowRight", XK_Right},
    NamedKey{"Minus", XK_minus},
    NamedKey{"Equal", XK_equal},
    NamedKey{"BracketLeft", XK_bracketleft},
    NamedKey{"BracketRight", XK_bracketright},
    NamedKey{"Backslash", XK_backslash},
    NamedKey{"Semicolon", XK_semicolon},
    NamedKey{"Quote", XK_apostrophe},
    NamedKey{"Backquote", XK_grave},
    NamedKey{"Comma", XK_comma},
    NamedKey{"Period", XK_period},
    NamedKey{"Slash", XK_slash},
    NamedKey{"NumpadAdd", XK_KP_Add},
    NamedKey{"NumpadSubtract", XK_KP_Subtract},
    NamedKey{"NumpadMultiply", XK_KP_Multiply},
    NamedKey{"NumpadDivide", XK_KP_Divide},
    NamedKey{"NumpadDecimal", XK_KP_Decimal},
    NamedKey{"NumpadEnter", XK_KP_Enter},
};

// Names are compared exactly, including case. Three of them share the Super bit, which is why the
// parser detects repeats by bit and not by name.
constexpr std::array<std::pair<std::string_view, unsigned>, 6> kModifierNames{{
    {"Control", kModControl},
    {"Alt", kModAlt},
    {"Shift", kModShift},
    {"Super", kModSuper},
    {"Command", kModSuper},
    {"Meta", kModSuper},
}};

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Computes letters, digits and function keys as offsets into contiguous keysym ranges: "KeyJ"
// gives XK_a + 9, which is XK_j. Letters come out as lowercase keysyms, and check_global_shortcut
// relies on that in its XK_a to XK_z test. An unknown code gives kNoKey.
unsigned long key_from_code(std::string_view code) {
  if (code.size() == 4 && code.substr(0, 3) == "Key" && code[3] >= 'A' && code[3] <= 'Z') {
    return XK_a + static_cast<unsigned long>(code[3] - 'A');
  }
  if (code.size() == 6 && code.substr(0, 5) == "Digit" && is_digit(code[5])) {
    return XK_0 + static_cast<unsigned long>(code[5] - '0');
  }
  if (code.size() == 7 && code.substr(0, 6) == "Numpad" && is_digit(code[6])) {
    return XK_KP_0 + static_cast<unsigned long>(code[6] - '0');
  }
  if ((code.size() == 2 || code.size() == 3) && code[0] == 'F' && is_digit(code[1]) &&
      (code.size() == 2 || is_digit(code[2]))) {
    // The condition above leaves only one or two digits here, so stoi can neither throw nor
    // overflow.
    const int number = std::stoi(std::string(code.substr(1)));
    // "F12" becomes XK_F1 + 11. "F0" and "F25" are out of range, and the leading-zero test refuses
    // "F05", which would otherwise pass as F5.
    if (number >= 1 && number <= 24 && code[1] != '0') {
      return XK_F1 + static_cast<unsigned long>(number - 1);
    }
    return kNoKey;
  }
  for (const auto& key : kNamedKeys) {
    if (key.code == code) return key.keysym;
  }
  return kNoKey;
}

// Keeps empty parts, so "Alt+" yields "Alt" and an empty key name that key_from_code refuses. Even
// empty text yields one part. The views point into `text` and must not outlive it.
std::vector<std::string_view> split_plus(std::string_view text) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t plus = text.find('+', start);
    parts.push_back(text.substr(start, plus == std::string_view::npos ? text.npos : plus - start));
    if (plus == std::string_view::npos) break;
    start = plus + 1;
  }
  return parts;
}

}  // namespace

Result<Accelerator> parse_accelerator(std::string_view text) {
  const auto invalid = [&] { return make_error(texts().unknown_accelerator + std::string(text)); };
  const auto parts = split_plus(text);
  // A key without any modifier is a single part and ends here.
  if (parts.size() < 2) return invalid();

  Accelerator accelerator;
  // For "Control+Shift+KeyK" the loop runs twice, building 1 | 4 = 5, and leaves "KeyK" for
  // key_from_code.
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    unsigned bit = 0;
    for (const auto& [name, mask] : kModifierNames) {
      if (parts[i] == name) bit = mask;
    }
    // An unknown name or the same modifier twice ("Super+Command+KeyA") is not an accelerator.
    if (bit == 0 || (accelerator.modifiers & bit) != 0) return invalid();
    accelerator.modifiers |= bit;
  }
  accelerator.keysym = key_from_code(parts.back());
  if (accelerator.keysym == kNoKey) return invalid();
  return accelerator;
}

Status check_global_shortcut(const Accelerator& accelerator, std::string_view text) {
  const bool letter = accelerator.keysym >= XK_a && accelerator.keysym <= XK_z;
  // Equality instead of a bit test, so only Control by itself is refused: Control+Shift+KeyC has
  // mask 5 and passes.
  if (accelerator.modifiers == kModControl) {
    for (const unsigned long editing : {XK_c, XK_v, XK_x, XK_z, XK_a}) {
      if (accelerator.keysym == editing) {
        return make_error(texts().shortcut_blocks_editing + std::string(text));
      }
    }
  }
  if (accelerator.modifiers == kModShift && letter) {
    return make_error(texts().shortcut_blocks_capitals + std::string(text));
  }
  return {};
}

Result<Accelerator> parse_global_shortcut(std::string_view text) {
  auto parsed = parse_accelerator(text);
  if (!parsed) return parsed;
  if (auto usable = check_global_shortcut(parsed.value(), text); !usable) {
    return std::move(usable).take_error();
  }
  return parsed;
}

}  // namespace tessivo::framework
