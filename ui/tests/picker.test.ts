import { describe, expect, test } from "vitest";
import { pickerKey } from "../src/picker";

describe("the picker's keys", () => {
  test.each([
    ["a digit runs its action", "3", 0, 5, { kind: "run", index: 2 }],
    ["a digit beyond the list does nothing", "7", 0, 5, { kind: "none" }],
    ["zero is not an action", "0", 0, 5, { kind: "none" }],
    ["Enter runs the highlighted action", "Enter", 4, 5, { kind: "run", index: 4 }],
    ["down moves on and wraps", "ArrowDown", 4, 5, { kind: "move", index: 0 }],
    ["up moves back and wraps", "ArrowUp", 0, 5, { kind: "move", index: 4 }],
    ["Escape cancels", "Escape", 2, 5, { kind: "cancel" }],
    ["Escape cancels an empty list", "Escape", 0, 0, { kind: "cancel" }],
    ["Enter on an empty list does nothing", "Enter", 0, 0, { kind: "none" }],
    ["a letter does nothing", "a", 1, 5, { kind: "none" }],
  ])("%s", (_name, key, highlighted, count, expected) => {
    expect(pickerKey(key, highlighted, count)).toEqual(expected);
  });
});
