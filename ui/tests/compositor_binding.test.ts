import { describe, expect, test } from "vitest";
import { needsCompositorBinding, swayBindingLine, swayKeyCombo } from "../src/compositor_binding";

describe("sway binding line", () => {
  test.each([
    ["Alt+KeyJ", "Mod1+j"],
    ["Control+Shift+KeyP", "Ctrl+Shift+p"],
    ["Command+Digit5", "Mod4+5"],
    ["Alt+Space", "Mod1+space"],
    ["Control+ArrowUp", "Ctrl+Up"],
    ["Alt+F9", "Mod1+F9"],
  ])("%s is bound as %s", (accelerator, combo) => {
    expect(swayKeyCombo(accelerator)).toBe(combo);
  });

  test("the line runs the polish command", () => {
    expect(swayBindingLine("Alt+KeyJ")).toBe("bindsym Mod1+j exec tessivo --polish-selection");
  });

  // The native side names the installed program; without its answer the plain name stands.
  test.each([
    ["'/opt/my apps/tessivo' --polish-selection", "bindsym Mod1+j exec '/opt/my apps/tessivo' --polish-selection"],
    [undefined, "bindsym Mod1+j exec tessivo --polish-selection"],
    ["", "bindsym Mod1+j exec tessivo --polish-selection"],
    [42, "bindsym Mod1+j exec tessivo --polish-selection"],
  ])("runs %j", (command, line) => {
    expect(swayBindingLine("Alt+KeyJ", command)).toBe(line);
  });

  test.each([
    [{ trigger: "compositor-binding", compositor: "sway" }, true],
    [{ trigger: "x11-key-grab", compositor: "" }, false],
    [{ trigger: "compositor-binding", compositor: "hyprland" }, false],
    [null, false],
  ])("session %j needs a binding: %s", (session, expected) => {
    expect(needsCompositorBinding(session)).toBe(expected);
  });
});
