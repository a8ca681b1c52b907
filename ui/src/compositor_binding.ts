// The line a sway user adds to the compositor's configuration so that the shortcut runs Tessivo:
// under Wayland no program may grab a key for itself, so the compositor runs the command.

const MODIFIERS: Record<string, string> = {
  Alt: "Mod1",
  Control: "Ctrl",
  Shift: "Shift",
  Command: "Mod4",
  Super: "Mod4",
};

const NAMED_KEYS: Record<string, string> = {
  Space: "space",
  Enter: "Return",
  Backspace: "BackSpace",
  Delete: "Delete",
  Tab: "Tab",
  ArrowUp: "Up",
  ArrowDown: "Down",
  ArrowLeft: "Left",
  ArrowRight: "Right",
};

/** "Alt+KeyJ" → "Mod1+j": the accelerator in sway's key names. */
export function swayKeyCombo(accelerator: string): string {
  return accelerator
    .split("+")
    .map((part) => {
      if (part in MODIFIERS) return MODIFIERS[part];
      if (part in NAMED_KEYS) return NAMED_KEYS[part];
      const letterOrDigit = /^(?:Key([A-Za-z])|Digit([0-9]))$/.exec(part);
      if (letterOrDigit) return (letterOrDigit[1] ?? letterOrDigit[2]).toLowerCase();
      return part;
    })
    .join("+");
}

export const POLISH_COMMAND = "tessivo --polish-selection";

/**
 * The whole configuration line for the current shortcut. `command` is the one the native side
 * reports (the installed program, never a path an upgrade deleted); the plain name without it.
 */
export function swayBindingLine(accelerator: string, command: unknown = POLISH_COMMAND): string {
  const run = typeof command === "string" && command !== "" ? command : POLISH_COMMAND;
  return `bindsym ${swayKeyCombo(accelerator)} exec ${run}`;
}

/** What the native side reports of the session, as far as the page needs it. */
export interface SessionInfo {
  compositor?: unknown;
  trigger?: unknown;
  polishCommand?: unknown;
}

/** True where the shortcut only works once the user has bound it in the compositor. */
export function needsCompositorBinding(session: SessionInfo | null | undefined): boolean {
  return session?.trigger === "compositor-binding" && session?.compositor === "sway";
}
