/*
 * Checks two steps of shortcut handling. parse_accelerator turns text such as "Alt+KeyJ" into a
 * modifier mask and an X11 keysym, or into an error that quotes the text. check_global_shortcut
 * then takes the parsed value together with its text and refuses combinations that would get in
 * the way of ordinary typing and editing. The tables hold one text per row, and the trace names
 * the row that failed.
 */
#include "framework/accelerator.h"

#include <X11/keysym.h>
#include <gtest/gtest.h>

namespace tessivo::framework {
namespace {

TEST(Accelerator, ParsesEveryFormTheRecorderProduces) {
  struct Case {
    const char* text;
    unsigned modifiers;
    unsigned long keysym;
  };
  const Case cases[] = {
      {"Alt+KeyJ", kModAlt, XK_j},
      {"Command+Alt+Control+Shift+KeyJ", kModSuper | kModAlt | kModControl | kModShift, XK_j},
      {"Super+Digit0", kModSuper, XK_0},
      {"Meta+Digit9", kModSuper, XK_9},
      {"Control+Space", kModControl, XK_space},
      {"Shift+Enter", kModShift, XK_Return},
      {"Alt+Tab", kModAlt, XK_Tab},
      {"Alt+Backspace", kModAlt, XK_BackSpace},
      {"Alt+Delete", kModAlt, XK_Delete},
      {"Control+ArrowUp", kModControl, XK_Up},
      {"Control+ArrowLeft", kModControl, XK_Left},
      {"Alt+F12", kModAlt, XK_F12},
      {"Control+Slash", kModControl, XK_slash},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto parsed = parse_accelerator(c.text);
    ASSERT_TRUE(parsed) << parsed.error();
    EXPECT_EQ(parsed.value().modifiers, c.modifiers);
    EXPECT_EQ(parsed.value().keysym, c.keysym);
  }
}

TEST(Accelerator, RefusesTextsNoKeyPressProduces) {
  // A bare key without a modifier is refused, names are case-sensitive, and "Super+Command" fails
  // because both words stand for the same modifier. Spaces around the plus are not trimmed.
  for (const char* text : {"", "KeyJ", "Alt+", "Alt+J", "Alt+L", "alt+KeyJ", "Alt+Keyj",
                           "Alt+KeyJ+KeyK", "Hyper+KeyJ", "Super+Command+KeyJ", "Alt+F0",
                           "Alt+F25", "Alt + KeyJ", "Alt++KeyJ"}) {
    SCOPED_TRACE(text);
    auto parsed = parse_accelerator(text);
    ASSERT_FALSE(parsed);
    EXPECT_EQ(parsed.error(), std::string("无法识别快捷键：") + text);
  }
}

// Control with an editing key would swallow the copy this program simulates; Shift with a letter
// would fire on every capital letter. Other modifiers with the same keys stay usable.
TEST(Accelerator, RefusesShortcutsTheDesktopCannotSpare) {
  const std::pair<const char*, const char*> refused[] = {
      {"Control+KeyC", "快捷键会拦截复制、粘贴等编辑操作：Control+KeyC"},
      {"Control+KeyV", "快捷键会拦截复制、粘贴等编辑操作：Control+KeyV"},
      {"Control+KeyX", "快捷键会拦截复制、粘贴等编辑操作：Control+KeyX"},
      {"Control+KeyZ", "快捷键会拦截复制、粘贴等编辑操作：Control+KeyZ"},
      {"Control+KeyA", "快捷键会拦截复制、粘贴等编辑操作：Control+KeyA"},
      {"Shift+KeyQ", "快捷键会拦截大写字母的输入：Shift+KeyQ"},
  };
  for (const auto& [text, error] : refused) {
    SCOPED_TRACE(text);
    // value() is taken without a check, so each text in this table and the next must parse. The
    // refusal tested here comes from the second step alone.
    const auto checked = check_global_shortcut(parse_accelerator(text).value(), text);
    ASSERT_FALSE(checked);
    EXPECT_EQ(checked.error(), error);
  }
  for (const char* text : {"Control+Shift+KeyC", "Alt+KeyC", "Control+KeyJ", "Shift+Digit1",
                           "Shift+Space", "Control+Alt+KeyV", "Alt+Shift+KeyA"}) {
    SCOPED_TRACE(text);
    EXPECT_TRUE(check_global_shortcut(parse_accelerator(text).value(), text));
  }
}

}  // namespace
}  // namespace tessivo::framework
