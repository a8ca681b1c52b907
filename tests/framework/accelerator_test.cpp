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
  for (const char* text : {"", "KeyJ", "Alt+", "Alt+J", "Alt+L", "alt+KeyJ", "Alt+Keyj",
                           "Alt+KeyJ+KeyK", "Hyper+KeyJ", "Super+Command+KeyJ", "Alt+F0",
                           "Alt+F25", "Alt + KeyJ", "Alt++KeyJ"}) {
    SCOPED_TRACE(text);
    auto parsed = parse_accelerator(text);
    ASSERT_FALSE(parsed);
    EXPECT_EQ(parsed.error(), std::string("无法识别快捷键：") + text);
  }
}

}  // namespace
}  // namespace tessivo::framework
