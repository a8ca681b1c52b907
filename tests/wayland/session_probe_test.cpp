// The session planned from its environment and probe, and what sway's tree says about the
// focused window.
#include <gtest/gtest.h>

#include "desktop/session_plan.h"
#include "desktop/wlroots/sway_ipc.h"

namespace tessivo {
namespace {

// A Wayland session that also names an X display, as one with XWayland does. Tests that need a
// session without XWayland clear x11_display afterwards.
SessionEnvironment wayland_env(const char* desktop) {
  SessionEnvironment environment;
  environment.session_type = "wayland";
  environment.wayland_display = "wayland-1";
  environment.x11_display = ":1";
  environment.current_desktop = desktop;
  return environment;
}

// Runs plan_session over whole sessions and checks the chosen backend, trigger and paste roads,
// and how many limits the plan lists. The wording of the limits is not checked, only their count.
TEST(SessionPlan, EachSessionGetsTheRoadsItsProtocolsAllow) {
  SessionEnvironment x11;
  x11.session_type = "x11";
  x11.x11_display = ":0";
  x11.current_desktop = "XFCE";
  // These values are positional, so reordering the members of SessionFacts would silently change
  // what the rows below describe.
  SessionFacts sway{true, 2, false, true, true};
  SessionFacts sway_v1 = sway;
  // The same compositor with an older data-control and no primary selection: backend, trigger and
  // paste stay as in the sway row, and the plan gains one limit.
  sway_v1.data_control_wlr_version = 1;
  sway_v1.primary_selection = false;
  SessionFacts kwin{true, 2, false, false, true};
  SessionEnvironment no_xwayland = wayland_env("weston");
  // With no X display the weston plan keeps its backend and roads, but its limits go from 1 to 2.
  no_xwayland.x11_display.clear();
  struct Case {
    const char* name;
    SessionEnvironment environment;
    SessionFacts facts;
    DesktopBackend backend;
    TriggerRoad trigger;
    PasteRoad paste;
    std::size_t limits;
  };
  // The GNOME, first KDE and weston rows all pass default facts, so the desktop name alone
  // separates the portal plans from the plain kX11 one. The second KDE row shows the facts matter
  // too: with data-control the backend becomes kDataControlWithPortalKeys, while trigger and paste
  // stay on the portal roads.
  const Case cases[] = {
      {"X11", x11, {}, DesktopBackend::kX11, TriggerRoad::kX11KeyGrab, PasteRoad::kXTest, 0},
      {"sway", wayland_env("sway"), sway, DesktopBackend::kWlroots,
       TriggerRoad::kCompositorBinding, PasteRoad::kVirtualKeyboard, 0},
      {"data-control without primary", wayland_env("sway"), sway_v1, DesktopBackend::kWlroots,
       TriggerRoad::kCompositorBinding, PasteRoad::kVirtualKeyboard, 1},
      {"GNOME", wayland_env("ubuntu:GNOME"), {}, DesktopBackend::kX11WithPortalKeys,
       TriggerRoad::kDesktopPortal, PasteRoad::kRemoteDesktop, 1},
      {"KDE", wayland_env("KDE"), {}, DesktopBackend::kX11WithPortalKeys,
       TriggerRoad::kDesktopPortal, PasteRoad::kRemoteDesktop, 1},
      // KWin offers data-control but no virtual keyboard.
      {"KDE with data-control", wayland_env("KDE"), kwin, DesktopBackend::kDataControlWithPortalKeys,
       TriggerRoad::kDesktopPortal, PasteRoad::kRemoteDesktop, 1},
      {"a compositor without the protocols or portals", wayland_env("weston"), {},
       DesktopBackend::kX11, TriggerRoad::kCompositorBinding, PasteRoad::kXTest, 1},
      {"and without XWayland", no_xwayland, {}, DesktopBackend::kX11,
       TriggerRoad::kCompositorBinding, PasteRoad::kXTest, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const SessionPlan plan = plan_session(c.environment, c.facts);
    EXPECT_EQ(plan.backend, c.backend);
    EXPECT_EQ(plan.trigger, c.trigger);
    EXPECT_EQ(plan.paste, c.paste);
    EXPECT_EQ(plan.limits.size(), c.limits);
    // Comparing two conditions for equality checks both directions: a kX11 backend must capture
    // through the clipboard, and no other backend may. The X11 row and both weston rows take the
    // true side.
    EXPECT_EQ(plan.capture == CaptureRoad::kClipboard, plan.backend == DesktopBackend::kX11);
    EXPECT_EQ(plan.clipboard == ClipboardRoad::kDataControl,
              plan.backend == DesktopBackend::kWlroots ||
                  plan.backend == DesktopBackend::kDataControlWithPortalKeys);
    // No session of Wayland takes the X key grab: it would fire only over XWayland windows.
    EXPECT_EQ(plan.trigger == TriggerRoad::kX11KeyGrab, !plan.wayland());
  }
}

// XDG_SESSION_TYPE and WAYLAND_DISPLAY may disagree (a compositor started by hand in an X11
// login, a login manager that sets no type); a named Wayland display decides.
TEST(SessionPlan, ANamedWaylandDisplayDecidesTheSessionType) {
  struct Case {
    const char* type;
    const char* wayland_display;
    const char* x11_display;
    SessionType expected;
  };
  // The first three rows name a Wayland display and are Wayland whatever the type says. Without
  // one the type comes next: "wayland" wins even though ":0" is set, and "x11" needs no display at
  // all. With an empty type, ":0" is enough for kX11; "tty" with no display stays kUnknown.
  const Case cases[] = {
      {"x11", "wayland-1", ":0", SessionType::kWayland},
      {"", "wayland-0", "", SessionType::kWayland},
      {"tty", "wayland-0", ":0", SessionType::kWayland},
      {"wayland", "", ":0", SessionType::kWayland},
      {"x11", "", ":0", SessionType::kX11},
      {"x11", "", "", SessionType::kX11},
      {"", "", ":0", SessionType::kX11},
      {"tty", "", "", SessionType::kUnknown},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " / " + c.wayland_display + " / " + c.x11_display);
    SessionEnvironment environment;
    environment.session_type = c.type;
    environment.wayland_display = c.wayland_display;
    environment.x11_display = c.x11_display;
    EXPECT_EQ(session_type_of(environment), c.expected);
    // The plan must report the same type as session_type_of, even with default facts.
    EXPECT_EQ(plan_session(environment, {}).session, c.expected);
  }
}

TEST(SessionPlan, CompositorFamilyAndDesktopNameFromTheEnvironment) {
  struct Case {
    const char* current_desktop;
    bool sway_socket;
    bool hyprland;
    bool data_control;
    Compositor family;
    const char* name;
  };
  // The sway socket identifies sway when the desktop name is empty, yet the reported name stays
  // empty because it is not filled in from the family. "river" and "weston" are told apart by
  // data-control: with it an otherwise unlisted name counts as kWlroots, without it as kOther.
  // "ubuntu:GNOME" is reported as just "GNOME".
  const Case cases[] = {
      {"sway", false, false, true, Compositor::kSway, "sway"},
      {"", true, false, true, Compositor::kSway, ""},
      {"Hyprland", false, true, true, Compositor::kHyprland, "Hyprland"},
      {"ubuntu:GNOME", false, false, false, Compositor::kGnome, "GNOME"},
      {"KDE", false, false, false, Compositor::kKde, "KDE"},
      {"river", false, false, true, Compositor::kWlroots, "river"},
      {"weston", false, false, false, Compositor::kOther, "weston"},
      {"", false, false, false, Compositor::kNone, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.current_desktop);
    SessionEnvironment environment = wayland_env(c.current_desktop);
    environment.sway_socket = c.sway_socket;
    environment.hyprland = c.hyprland;
    EXPECT_EQ(compositor_family(environment, c.data_control), c.family);
    SessionFacts facts;
    // compositor_family takes data-control as an argument while plan_session reads it from the
    // facts. Both get the row's value, so the two must arrive at the same family.
    facts.data_control_wlr = c.data_control;
    const SessionPlan plan = plan_session(environment, facts);
    EXPECT_EQ(plan.compositor, c.family);
    EXPECT_EQ(plan.desktop_name, c.name);
  }
}

// The log line and the status command keep the texts the page and the session checks read.
TEST(SessionPlan, TextsOfTheRoadsForTheLogAndThePage) {
  SessionFacts sway{true, 2, false, true, true};
  const SessionPlan plan = plan_session(wayland_env("sway"), sway);
  // Searching for a substring leaves describe() free to add text around this part, but the wording
  // and order inside it are fixed.
  EXPECT_NE(describe(plan).find("session wayland (sway): backend wlroots, trigger "
                                "compositor-binding, capture accessibility, then clipboard"),
            std::string::npos);
  const auto json = to_json(plan);
  EXPECT_EQ(json["sessionType"], "wayland");
  EXPECT_EQ(json["compositor"], "sway");
  EXPECT_EQ(json["trigger"], "compositor-binding");
  EXPECT_EQ(json["backend"], "wlroots");
  EXPECT_EQ(json["paste"], "virtual-keyboard");
  EXPECT_EQ(to_json(plan_session(wayland_env("GNOME"), {}))["backend"], "x11+portal");
}

// The focused window sits in "floating_nodes" beside a tiled one, so a search through "nodes"
// alone would miss it. The output has no "focused" key, which must count as not focused. The
// differing pids, 10 and 11, show which window was picked.
TEST(SwayTree, TheFocusedWindowIsFoundAmongTiledAndFloatingWindows) {
  const char* tree = R"({"type":"root","focused":false,"nodes":[{"type":"output","nodes":[
    {"type":"workspace","focused":false,"nodes":[
      {"type":"con","focused":false,"app_id":"mousepad","pid":10}],
     "floating_nodes":[{"type":"floating_con","focused":true,"app_id":null,"pid":11,
      "window_properties":{"class":"XTerm","instance":"xterm"}}]}]}]})";
  auto window = wayland_desktop::focused_window_in_tree(tree);
  ASSERT_TRUE(window);
  // An X11 window has a null app_id, which must come out as an empty string; its class and
  // instance come from window_properties instead.
  EXPECT_EQ(window->app_id, "");
  EXPECT_EQ(window->x_class, "XTerm");
  EXPECT_EQ(window->x_instance, "xterm");
  EXPECT_EQ(window->pid, 11);

  // An empty workspace with the focus, and a reply that is not a tree, name no window.
  EXPECT_FALSE(wayland_desktop::focused_window_in_tree(
      R"({"type":"root","nodes":[{"type":"workspace","focused":true,"nodes":[]}]})"));
  // Text that does not parse must give an empty result; an exception escaping here would fail the
  // test.
  EXPECT_FALSE(wayland_desktop::focused_window_in_tree("not json"));
}

}  // namespace
}  // namespace tessivo
