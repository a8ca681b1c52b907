/*
 * Checks how a set of desktop facts turns into the status record's shortcut, capture and paste
 * rows. Each table case starts from one GNOME on Wayland baseline, edits the facts it is about,
 * and compares what the rows say about working, road and fix. A second test reads the values
 * beside them: session, desktop, portal versions and the assigned trigger.
 */
#include "shell/desktop_status.h"

#include <gtest/gtest.h>

namespace tessivo {
namespace {

using framework::Json;
using portal::RemoteInputProblem;

// Keybinding, token, trigger and remote session are left at the struct's defaults, which the
// "nothing set up yet" case takes to mean absent. A value added here reaches the cases that do not
// overwrite it.
DesktopFacts gnome43() {
  DesktopFacts facts;
  facts.session = SessionType::kWayland;
  facts.desktop = "GNOME";
  facts.compositor = Compositor::kGnome;
  facts.paste = PasteRoad::kRemoteDesktop;
  // Global shortcuts version first, remote desktop second, as the record's portal object shows
  // below. With 0 in first place the baseline's shortcut goes through a GNOME keybinding; {1, 2}
  // moves it to the portal.
  facts.portal = {0, 2};
  facts.accessibility_on = true;
  facts.gnome_keybindings = true;
  facts.wanted_binding = "<Alt>j";
  return facts;
}

// (works, via, fix) of one row; fix "" stands for null.
struct Row {
  bool works;
  std::string via;
  std::string fix;
  bool operator==(const Row&) const = default;
};

// Only fix may be null; a works or via of another JSON type makes get throw, which fails the test.
// Null and an empty fix compare alike here.
Row row_of(const Json& json) {
  return {json["works"].get<bool>(), json["via"].get<std::string>(),
          json["fix"].is_null() ? "" : json["fix"].get<std::string>()};
}

TEST(DesktopStatus, EachRowSaysWhetherItWorksAndTheOneFix) {
  struct Case {
    const char* name;
    // A plain function pointer, so the lambdas below cannot capture. Each edits the baseline in
    // place, and the X11 one wipes it first with f = {}.
    void (*arrange)(DesktopFacts&);
    Row shortcut, capture, paste;
  };
  const Case cases[] = {
      {"X11 session",
       [](DesktopFacts& f) { f = {}; f.session = SessionType::kX11; f.desktop = "XFCE"; },
       {true, "x11", ""}, {false, "accessibility", "enable-accessibility"}, {true, "xtest", ""}},
      {"GNOME 43, nothing set up yet", [](DesktopFacts&) {},
       {false, "gnome-keybinding", "add-keybinding"}, {true, "accessibility", ""},
       {false, "remote-desktop", "allow-remote-input"}},
      {"GNOME 43, keybinding for an older shortcut",
       [](DesktopFacts& f) { f.gnome_binding = "<Super>t"; },
       {false, "gnome-keybinding", "add-keybinding"}, {true, "accessibility", ""},
       {false, "remote-desktop", "allow-remote-input"}},
      {"GNOME 43, keybinding current and consent stored",
       [](DesktopFacts& f) { f.gnome_binding = "<Alt>j"; f.remote_token = true; },
       {true, "gnome-keybinding", ""}, {true, "accessibility", ""}, {true, "remote-desktop", ""}},
      {"stored consent the desktop then refused",
       [](DesktopFacts& f) { f.remote_token = true; f.remote_problem = RemoteInputProblem::kDenied; },
       {false, "gnome-keybinding", "add-keybinding"}, {true, "accessibility", ""},
       {false, "remote-desktop", "allow-remote-input"}},
      {"KDE with both portals, trigger assigned, session running",
       [](DesktopFacts& f) {
         f.desktop = "KDE"; f.compositor = Compositor::kKde; f.portal = {1, 2};
         f.gnome_keybindings = false;
         // No token is stored in this case: the running remote session is enough for the paste row
         // to work.
         f.assigned_trigger = "Alt+J"; f.remote_running = true; f.accessibility_on = false;
       },
       {true, "portal", ""}, {false, "accessibility", "enable-accessibility"},
       {true, "remote-desktop", ""}},
      {"portal shortcut left without a key",
       [](DesktopFacts& f) { f.portal = {1, 2}; },
       {false, "portal", "bind-shortcut"}, {true, "accessibility", ""},
       {false, "remote-desktop", "allow-remote-input"}},
      {"a compositor with no portals nor virtual keyboard",
       [](DesktopFacts& f) {
         // gnome_keybindings stays true from the baseline, yet the row says "command", so that
         // flag alone does not choose the keybinding road.
         f.desktop = "weston"; f.compositor = Compositor::kOther; f.paste = PasteRoad::kXTest;
         f.portal = {0, 0};
       },
       {false, "command", "bind-command"}, {true, "accessibility", ""}, {false, "none", ""}},
      {"a portal's keyboard where the session sends keys through XWayland instead",
       [](DesktopFacts& f) {
         // Remote desktop version 2 is offered, but the paste row follows the paste road: kXTest
         // on Wayland gives "none" with no fix to suggest.
         f.desktop = "Hyprland"; f.compositor = Compositor::kHyprland; f.paste = PasteRoad::kXTest;
         f.portal = {1, 2}; f.assigned_trigger = "Alt+J";
       },
       {true, "portal", ""}, {true, "accessibility", ""}, {false, "none", ""}},
      {"sway: its own binding runs the command, its virtual keyboard pastes",
       [](DesktopFacts& f) {
         f.desktop = "sway"; f.compositor = Compositor::kSway;
         f.paste = PasteRoad::kVirtualKeyboard; f.portal = {0, 0};
       },
       {false, "command", "bind-command"}, {true, "accessibility", ""}, {true, "virtual-keyboard", ""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DesktopFacts facts = gnome43();
    c.arrange(facts);
    const Json json = desktop_status_json(facts);
    EXPECT_EQ(row_of(json["shortcut"]), c.shortcut);
    EXPECT_EQ(row_of(json["capture"]), c.capture);
    EXPECT_EQ(row_of(json["paste"]), c.paste);
  }
}

TEST(DesktopStatus, RecordCarriesTheSessionPortalsAndAssignedTrigger) {
  DesktopFacts facts = gnome43();
  facts.session = SessionType::kUnknown;
  facts.desktop = "";
  EXPECT_EQ(desktop_status_json(facts)["session"], "unknown");

  facts = gnome43();
  facts.desktop = "KDE";
  facts.portal = {1, 2};
  facts.assigned_trigger = "Ctrl+Alt+K";
  const Json json = desktop_status_json(facts);
  EXPECT_EQ(json["session"], "wayland");
  EXPECT_EQ(json["desktop"], "KDE");
  // The extra parentheses keep the macro from splitting its arguments at the commas inside the
  // braces.
  EXPECT_EQ(json["portal"], (Json{{"globalShortcuts", 1}, {"remoteDesktop", 2}}));
  EXPECT_EQ(json["shortcut"]["detail"], "Ctrl+Alt+K");
}

}  // namespace
}  // namespace tessivo
