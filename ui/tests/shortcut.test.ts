import { describe, expect, test } from "vitest";
import {
  MODIFIER_MESSAGE,
  MODIFIER_MESSAGE_MAC,
  formatShortcut,
  isMacPlatform,
  shortcutFromKeyEvent,
  type KeyPress,
} from "../src/shortcut";

describe("formatShortcut", () => {
  test.each([
    ["Alt+KeyJ", "Option + J", "Alt + J"],
    ["Command+Shift+Digit5", "Command + Shift + 5", "Windows + Shift + 5"],
    ["Super+Alt+Control+Shift+KeyK", "Windows + Option + Ctrl + Shift + K", "Windows + Alt + Ctrl + Shift + K"],
    ["Control+Space", "Ctrl + Space", "Ctrl + Space"],
    ["Alt+ArrowUp", "Option + ArrowUp", "Alt + ArrowUp"],
    ["Alt+L", "Option + L", "Alt + L"],
    ["Alt+F5", "Option + F5", "Alt + F5"],
    ["Alt+KeyAB", "Option + KeyAB", "Alt + KeyAB"],
    ["banana", "banana", "banana"],
  ])("%s shows as '%s' on macOS and '%s' elsewhere", (accelerator, mac, elsewhere) => {
    expect(formatShortcut(accelerator, true)).toBe(mac);
    expect(formatShortcut(accelerator, false)).toBe(elsewhere);
  });
});

describe("isMacPlatform", () => {
  test.each([
    ["Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15", "MacIntel", true],
    ["Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15", "Linux x86_64", false],
    // A web view that borrows a macOS user agent still runs on Linux.
    ["Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15) AppleWebKit/605.1.15", "Linux x86_64", false],
  ])("%s on %s → %s", (userAgent, platform, expected) => {
    expect(isMacPlatform(userAgent, platform)).toBe(expected);
  });
});

function press(key: string, code: string, mods: Partial<KeyPress> = {}): KeyPress {
  return { key, code, metaKey: false, altKey: false, ctrlKey: false, shiftKey: false, ...mods };
}

const ALL = { metaKey: true, altKey: true, ctrlKey: true, shiftKey: true };

describe("shortcutFromKeyEvent", () => {
  test.each([
    { name: "Alt with J", event: press("j", "KeyJ", { altKey: true }), linux: "Alt+KeyJ", mac: "Alt+KeyJ" },
    { name: "every modifier in fixed order", event: press("J", "KeyJ", ALL), linux: "Super+Alt+Control+Shift+KeyJ", mac: "Command+Alt+Control+Shift+KeyJ" },
    { name: "a non-US layout takes the physical key", event: press("z", "KeyY", { ctrlKey: true }), linux: "Control+KeyY", mac: "Control+KeyY" },
    { name: "Shift with 5 stays Digit5", event: press("%", "Digit5", { shiftKey: true }), linux: "Shift+Digit5", mac: "Shift+Digit5" },
    { name: "Option typing a symbol keeps the letter", event: press("∆", "KeyJ", { altKey: true }), linux: "Alt+KeyJ", mac: "Alt+KeyJ" },
    { name: "Space by code", event: press(" ", "Space", { ctrlKey: true }), linux: "Control+Space", mac: "Control+Space" },
    { name: "keypad Enter by key value", event: press("Enter", "NumpadEnter", { altKey: true }), linux: "Alt+Enter", mac: "Alt+Enter" },
    { name: "an arrow", event: press("ArrowLeft", "ArrowLeft", { metaKey: true }), linux: "Super+ArrowLeft", mac: "Command+ArrowLeft" },
  ])("$name", ({ event, linux, mac }) => {
    expect(shortcutFromKeyEvent(event, false)).toEqual({ kind: "shortcut", accelerator: linux });
    expect(shortcutFromKeyEvent(event, true)).toEqual({ kind: "shortcut", accelerator: mac });
  });

  test.each([
    { name: "Shift alone", event: press("Shift", "ShiftLeft", { shiftKey: true }) },
    { name: "Super alone", event: press("Meta", "MetaLeft", { metaKey: true }) },
    { name: "Alt alone", event: press("Alt", "AltLeft", { altKey: true }) },
    { name: "Control alone", event: press("Control", "ControlRight", { ctrlKey: true }) },
    { name: "a function key", event: press("F5", "F5", { altKey: true }) },
    { name: "punctuation", event: press(",", "Comma", { altKey: true }) },
    { name: "a keypad digit", event: press("5", "Numpad5", { altKey: true }) },
  ])("$name gives nothing", ({ event }) => {
    expect(shortcutFromKeyEvent(event, false)).toEqual({ kind: "none" });
  });

  test.each([
    { event: press("c", "KeyC", { ctrlKey: true }), message: "Ctrl + C 是复制、粘贴等编辑操作的快捷键，不能用作Tessivo快捷键。" },
    { event: press("v", "KeyV", { ctrlKey: true }), message: "Ctrl + V 是复制、粘贴等编辑操作的快捷键，不能用作Tessivo快捷键。" },
    { event: press("x", "KeyX", { ctrlKey: true }), message: "Ctrl + X 是复制、粘贴等编辑操作的快捷键，不能用作Tessivo快捷键。" },
    { event: press("z", "KeyZ", { ctrlKey: true }), message: "Ctrl + Z 是复制、粘贴等编辑操作的快捷键，不能用作Tessivo快捷键。" },
    { event: press("a", "KeyA", { ctrlKey: true }), message: "Ctrl + A 是复制、粘贴等编辑操作的快捷键，不能用作Tessivo快捷键。" },
    { event: press("Q", "KeyQ", { shiftKey: true }), message: "Shift + Q 会在每次输入大写字母时触发，请再加一个修饰键，例如 Alt 或 Ctrl。" },
  ])("refused with: $message", ({ event, message }) => {
    expect(shortcutFromKeyEvent(event, false)).toEqual({ kind: "error", message });
  });

  test.each([
    press("C", "KeyC", { ctrlKey: true, shiftKey: true }),
    press("c", "KeyC", { ctrlKey: true, altKey: true }),
    press("!", "Digit1", { shiftKey: true }),
    press("A", "KeyA", { shiftKey: true, altKey: true }),
  ])("editing keys and Shift with another modifier stay usable: $code", (event) => {
    expect(shortcutFromKeyEvent(event, false).kind).toBe("shortcut");
  });

  test("a main key without a modifier asks for one, worded for the platform", () => {
    expect(shortcutFromKeyEvent(press("j", "KeyJ"), false)).toEqual({ kind: "error", message: MODIFIER_MESSAGE });
    expect(shortcutFromKeyEvent(press("j", "KeyJ"), true)).toEqual({ kind: "error", message: MODIFIER_MESSAGE_MAC });
    expect(MODIFIER_MESSAGE).toBe("请至少按住一个修饰键，例如 Alt、Ctrl 或 Windows。");
  });
});
