// Accelerator strings: how they are shown, and how one key press becomes one while recording.

/**
 * Whether the page runs on macOS, where the Command key and Option names apply. A web view on
 * another system may borrow a macOS-like user agent for site compatibility, so the platform
 * string has the last word.
 */
export function isMacPlatform(userAgent: string, platform: string): boolean {
  return userAgent.includes("Mac") && !/Linux|X11/i.test(platform);
}

export function detectMac(): boolean {
  return isMacPlatform(navigator.userAgent, navigator.platform ?? "");
}

function displayName(part: string, mac: boolean): string {
  switch (part) {
    case "Alt":
      return mac ? "Option" : "Alt";
    case "Command":
      return mac ? "Command" : "Windows";
    case "Super":
      return "Windows";
    case "Control":
      return "Ctrl";
    default: {
      const letterOrDigit = /^(?:Key([A-Za-z])|Digit([0-9]))$/.exec(part);
      return letterOrDigit ? (letterOrDigit[1] ?? letterOrDigit[2]) : part;
    }
  }
}

/** "Alt+KeyJ" → "Alt + J" (or "Option + J" on macOS). */
export function formatShortcut(accelerator: string, mac: boolean): string {
  return accelerator
    .split("+")
    .map((part) => displayName(part, mac))
    .join(" + ");
}

/** The fields of a keydown event the recorder reads. */
export interface KeyPress {
  key: string;
  code: string;
  metaKey: boolean;
  altKey: boolean;
  ctrlKey: boolean;
  shiftKey: boolean;
}

export type RecordedKey =
  | { kind: "none" }
  | { kind: "error"; message: string }
  | { kind: "shortcut"; accelerator: string };

const MODIFIER_KEYS = new Set(["Meta", "Alt", "Control", "Shift"]);
const NAMED_KEYS = new Set([
  "Backspace", "Delete", "Enter", "Tab", "ArrowUp", "ArrowDown", "ArrowLeft", "ArrowRight", "Space",
]);

export const MODIFIER_MESSAGE_MAC = "请至少按住一个修饰键，例如 Option、Command 或 Shift。";
export const MODIFIER_MESSAGE = "请至少按住一个修饰键，例如 Alt、Ctrl 或 Windows。";

// Letters and digits are taken by physical position, so a shortcut recorded on any layout (or
// with Shift turning 5 into %) names the same key the shortcut service will grab.
function mainKey(press: KeyPress): string | null {
  if (MODIFIER_KEYS.has(press.key)) return null;
  if (/^(?:Key[A-Z]|Digit[0-9])$/.test(press.code)) return press.code;
  if (NAMED_KEYS.has(press.code)) return press.code;
  if (NAMED_KEYS.has(press.key)) return press.key;
  return null;
}

/** One key press while recording. Escape is the recorder's own business and never reaches here. */
export function shortcutFromKeyEvent(press: KeyPress, mac: boolean): RecordedKey {
  const key = mainKey(press);
  if (key === null) return { kind: "none" };
  const modifiers: string[] = [];
  if (press.metaKey) modifiers.push(mac ? "Command" : "Super");
  if (press.altKey) modifiers.push("Alt");
  if (press.ctrlKey) modifiers.push("Control");
  if (press.shiftKey) modifiers.push("Shift");
  if (modifiers.length === 0) {
    return { kind: "error", message: mac ? MODIFIER_MESSAGE_MAC : MODIFIER_MESSAGE };
  }
  const accelerator = [...modifiers, key].join("+");
  const refusal = refusedShortcutMessage(accelerator, mac);
  if (refusal !== null) return { kind: "error", message: refusal };
  return { kind: "shortcut", accelerator };
}

// Control with these keys is how every application copies, pastes, cuts, undoes and selects
// all; the copy Tessivo simulates itself would trigger the shortcut too.
const EDITING_SHORTCUTS = new Set(["Control+KeyC", "Control+KeyV", "Control+KeyX", "Control+KeyZ", "Control+KeyA"]);

/** Why an accelerator cannot be a global shortcut, or null when it can. The core refuses the same ones. */
export function refusedShortcutMessage(accelerator: string, mac: boolean): string | null {
  const shown = formatShortcut(accelerator, mac);
  if (EDITING_SHORTCUTS.has(accelerator)) {
    return `${shown} 是复制、粘贴等编辑操作的快捷键，不能用作Tessivo快捷键。`;
  }
  if (/^Shift\+Key[A-Z]$/.test(accelerator)) {
    return `${shown} 会在每次输入大写字母时触发，请再加一个修饰键，例如 Alt 或 Ctrl。`;
  }
  return null;
}
