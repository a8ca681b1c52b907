import { describe, expect, test } from "vitest";
import {
  fixLabel,
  parseDesktopStatus,
  remoteInputAllowedText,
  rowText,
  sessionLabel,
  stateLabel,
  shortcutRoute,
  showsDesktopView,
  type DesktopStatus,
} from "../src/desktop_status";

const gnome: DesktopStatus = {
  session: "wayland",
  desktop: "GNOME",
  shortcut: { works: false, via: "gnome-keybinding", fix: "add-keybinding" },
  capture: { works: true, via: "accessibility", fix: null },
  paste: { works: false, via: "remote-desktop", fix: "allow-remote-input" },
  remoteDesktopVersion: 2,
};

describe("parseDesktopStatus", () => {
  test("reads the native record and drops what it does not know", () => {
    const parsed = parseDesktopStatus({
      ...gnome,
      portal: { globalShortcuts: 0, remoteDesktop: 2 },
      shortcut: { works: true, via: "portal", detail: "Alt+J", fix: null },
      paste: { works: false, via: "remote-desktop", fix: "reboot" },
    });
    expect(parsed?.shortcut).toEqual({ works: true, via: "portal", detail: "Alt+J", fix: null });
    expect(parsed?.paste.fix).toBeNull();
    expect(parsed?.remoteDesktopVersion).toBe(2);
    expect(parseDesktopStatus({ ...gnome, portal: undefined })?.remoteDesktopVersion).toBe(0);
  });

  // Version 1 of the RemoteDesktop portal keeps no permission: it asks after every start.
  test.each([
    [2, "已允许远程输入，之后不会再询问。"],
    [1, "已允许远程输入。这个桌面在 Tessivo 每次启动后都会再询问一次。"],
    [0, "已允许远程输入。这个桌面在 Tessivo 每次启动后都会再询问一次。"],
  ])("allowed remote input on version %d reads '%s'", (version, text) => {
    expect(remoteInputAllowedText(version)).toBe(text);
  });

  test.each([null, undefined, "wayland", {}, { ...gnome, capture: null }, { ...gnome, session: 1 },
    { ...gnome, paste: { works: "yes", via: "x", fix: null } }])("%j is no status", (value) => {
    expect(parseDesktopStatus(value)).toBeNull();
  });
});

describe("shortcut route and view", () => {
  test.each([
    ["no status (older native side)", null, "grab", false],
    ["X11", { ...gnome, session: "x11" }, "grab", false],
    ["GNOME 43 keybinding", gnome, "desktop", true],
    ["portal", { ...gnome, shortcut: { works: true, via: "portal", fix: null } }, "portal", true],
    ["compositor command", { ...gnome, shortcut: { works: false, via: "command", fix: "bind-command" } }, "desktop", true],
  ] as const)("%s", (_name, status, route, shown) => {
    expect(shortcutRoute(status as DesktopStatus | null)).toBe(route);
    expect(showsDesktopView(status as DesktopStatus | null)).toBe(shown);
  });
});

describe("texts", () => {
  test.each([
    ["shortcut", { works: true, via: "portal", detail: "Ctrl+Alt+K", fix: null }, "桌面已分配按键：Ctrl+Alt+K"],
    ["shortcut", { works: false, via: "portal", fix: "bind-shortcut" }, "桌面还没有为 Tessivo 分配按键。"],
    ["shortcut", { works: true, via: "gnome-keybinding", detail: "<Alt>j", fix: null }, "GNOME 键盘设置中的 Alt + J 会启动 Tessivo。"],
    ["shortcut", { works: false, via: "gnome-keybinding", detail: "<Super>t", fix: "add-keybinding" },
      "GNOME 键盘设置中的按键已过期（<Super>t），需要更新为 Alt + J。"],
    ["shortcut", { works: false, via: "gnome-keybinding", fix: "add-keybinding" }, "GNOME 键盘设置中还没有 Alt + J。"],
    ["shortcut", { works: false, via: "command", fix: "bind-command" }, "请在桌面的快捷键设置中让 Alt + J 运行 tessivo --polish-selection。"],
    ["capture", { works: false, via: "accessibility", fix: "enable-accessibility" }, "辅助功能未开启，无法读取选中文字。"],
    ["paste", { works: true, via: "remote-desktop", fix: null }, "已允许远程输入，结果会直接粘贴。"],
    ["paste", { works: false, via: "remote-desktop", fix: "allow-remote-input" }, "还没有允许远程输入，结果会显示在结果窗口中。"],
    ["paste", { works: false, via: "none", fix: null }, "这个桌面不提供远程输入，结果会显示在结果窗口中。"],
  ] as const)("%s %j", (row, state, expected) => {
    expect(rowText(row, state, "Alt + J")).toBe(expected);
  });

  test("labels", () => {
    expect(sessionLabel(gnome)).toBe("Wayland · GNOME");
    expect(sessionLabel({ ...gnome, desktop: "" })).toBe("Wayland");
    expect(fixLabel("allow-remote-input")).toBe("允许远程输入");
    expect(fixLabel("bind-command")).toBeNull();
    expect(fixLabel(null)).toBeNull();
    expect(stateLabel({ works: true, via: "portal", fix: null })).toBe("可用");
    expect(stateLabel({ works: false, via: "portal", fix: "bind-shortcut" })).toBe("不可用");
    // Tessivo cannot see the compositor's own bindings: not "unavailable", only to be set there.
    expect(stateLabel({ works: false, via: "command", fix: "bind-command" })).toBe("需在桌面设置");
  });
});
