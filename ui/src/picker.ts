// The action picker's keyboard: a digit runs the action with that number, the arrows move the
// highlight, Enter runs the highlighted action, Escape closes the picker.

export type PickerKey =
  | { kind: "run"; index: number }
  | { kind: "move"; index: number }
  | { kind: "cancel" }
  | { kind: "none" };

export function pickerKey(key: string, highlighted: number, count: number): PickerKey {
  if (count === 0) return key === "Escape" ? { kind: "cancel" } : { kind: "none" };
  if (key === "Escape") return { kind: "cancel" };
  if (key === "Enter" || key === " ") return { kind: "run", index: Math.min(Math.max(highlighted, 0), count - 1) };
  if (/^[1-9]$/.test(key)) {
    const index = Number(key) - 1;
    return index < count ? { kind: "run", index } : { kind: "none" };
  }
  if (key === "ArrowDown" || key === "Tab") return { kind: "move", index: (highlighted + 1) % count };
  if (key === "ArrowUp") return { kind: "move", index: (highlighted - 1 + count) % count };
  if (key === "Home") return { kind: "move", index: 0 };
  if (key === "End") return { kind: "move", index: count - 1 };
  return { kind: "none" };
}
