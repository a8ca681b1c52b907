import { describe, expect, test } from "vitest";
import {
  DEFAULT_ACTION_ID,
  PICK_ARGUMENT,
  PRESET_ACTIONS,
  addAction,
  extraShortcuts,
  loadActions,
  mirrorActions,
  moveAction,
  removeAction,
  resolveAction,
  shortcutOwner,
  shortcutTarget,
  updateAction,
  type Action,
} from "../src/actions";
import { loadPreferences, type Preferences, type PreferenceStore } from "../src/preferences";

class MapStore implements PreferenceStore {
  readonly values = new Map<string, string>();
  constructor(initial: Record<string, string> = {}) {
    for (const [key, value] of Object.entries(initial)) this.values.set(key, value);
  }
  getItem(key: string) {
    return this.values.get(key) ?? null;
  }
  setItem(key: string, value: string) {
    this.values.set(key, value);
  }
}

const prefs = (): Preferences => ({ ...loadPreferences(new MapStore()), systemPrompt: "MAIN PROMPT" });

const translate: Action = { id: "translate-en", name: "译成英文", prompt: "Translate.", shortcut: "Alt+KeyE" };
const formal: Action = {
  id: "formal",
  name: "更正式",
  prompt: "Formal.",
  shortcut: "",
  providerId: "claude",
  modelId: "claude-sonnet-5",
};
const list = (): Action[] => [{ id: DEFAULT_ACTION_ID, name: "优化", prompt: "", shortcut: "" }, translate, formal];

describe("stored actions", () => {
  test("a first start stores the default action and the presets, and later loads keep the user's list", () => {
    const store = new MapStore();
    const first = loadActions(store);
    expect(first.map((a) => a.id)).toEqual([DEFAULT_ACTION_ID, ...PRESET_ACTIONS.map((a) => a.id)]);
    // A user who removed every preset keeps that list: presets are not brought back.
    store.setItem("tessivo.actions", JSON.stringify([first[0]]));
    expect(loadActions(store).map((a) => a.id)).toEqual([DEFAULT_ACTION_ID]);
  });

  test.each([
    ["the default action missing", [translate], [DEFAULT_ACTION_ID, "translate-en"]],
    ["the default action not first", [translate, { id: DEFAULT_ACTION_ID, name: "润色" }], [DEFAULT_ACTION_ID, "translate-en"]],
    ["an id twice", [{ id: DEFAULT_ACTION_ID, name: "x" }, translate, { ...translate, name: "again" }], [DEFAULT_ACTION_ID, "translate-en"]],
    ["records that are not actions", [{ id: DEFAULT_ACTION_ID, name: "x" }, 5, { id: "bad id!", name: "x" }, { id: "n" }], [DEFAULT_ACTION_ID]],
  ])("a damaged list is repaired: %s", (_name, stored, ids) => {
    const store = new MapStore({ "tessivo.actions": JSON.stringify(stored) });
    expect(loadActions(store).map((a) => a.id)).toEqual(ids);
  });

  test("the default action keeps no prompt, provider or shortcut of its own, even when stored with them", () => {
    const store = new MapStore({
      "tessivo.actions": JSON.stringify([{ id: DEFAULT_ACTION_ID, name: "润色", prompt: "p", shortcut: "Alt+KeyQ", providerId: "gpt" }]),
    });
    expect(loadActions(store)).toEqual([{ id: DEFAULT_ACTION_ID, name: "润色", prompt: "", shortcut: "" }]);
  });
});

describe("editing the list", () => {
  test("the default action stays first and cannot be removed; the others move and go", () => {
    expect(removeAction(list(), DEFAULT_ACTION_ID).map((a) => a.id)).toEqual([DEFAULT_ACTION_ID, "translate-en", "formal"]);
    expect(moveAction(list(), "translate-en", -1).map((a) => a.id)).toEqual([DEFAULT_ACTION_ID, "translate-en", "formal"]);
    expect(moveAction(list(), DEFAULT_ACTION_ID, 1).map((a) => a.id)).toEqual([DEFAULT_ACTION_ID, "translate-en", "formal"]);
    expect(moveAction(list(), "formal", -1).map((a) => a.id)).toEqual([DEFAULT_ACTION_ID, "formal", "translate-en"]);
    expect(moveAction(list(), "formal", 1).map((a) => a.id)).toEqual([DEFAULT_ACTION_ID, "translate-en", "formal"]);
    expect(removeAction(list(), "translate-en").map((a) => a.id)).toEqual([DEFAULT_ACTION_ID, "formal"]);
  });

  test("a new action gets an id no other action has; following the default provider drops the model", () => {
    const added = addAction(list(), 1000);
    expect(new Set(added.map((a) => a.id)).size).toBe(4);
    const followed = updateAction(list(), "formal", { providerId: undefined, modelId: undefined });
    expect(followed[2]).toEqual({ id: "formal", name: "更正式", prompt: "Formal.", shortcut: "" });
  });
});

describe("running an action", () => {
  test("the default action runs the main settings; another uses its prompt and, when it has them, its provider and model", () => {
    const p = prefs();
    expect(resolveAction(p, list()[0]).settings.systemPrompt).toBe("MAIN PROMPT");
    const followed = resolveAction(p, translate).settings;
    expect(followed).toMatchObject({ providerId: p.providerId, model: p.modelId, systemPrompt: "Translate." });
    const own = resolveAction(p, formal);
    expect(own.settings).toMatchObject({
      providerId: "claude",
      protocol: "anthropic-messages",
      model: "claude-sonnet-5",
      systemPrompt: "Formal.",
    });
    // A model a later catalog no longer lists falls back to the provider's default model.
    expect(resolveAction(p, { ...formal, modelId: "claude-retired" }).settings.model).toBe("claude-haiku-4-5");
  });

  test("the mirrored list names each action, its prompt and its own provider, never the default's prompt", () => {
    const mirrored = mirrorActions(prefs(), list());
    expect(mirrored[0]).toEqual({ id: DEFAULT_ACTION_ID, name: "优化", shortcut: "Alt+KeyJ" });
    expect(mirrored[1]).toEqual({ id: "translate-en", name: "译成英文", systemPrompt: "Translate.", shortcut: "Alt+KeyE" });
    expect(mirrored[2].provider).toEqual({
      providerId: "claude",
      protocol: "anthropic-messages",
      baseUrl: "https://api.anthropic.com/v1",
      model: "claude-sonnet-5",
    });
  });

  test.each([
    ["the main shortcut", { shortcut: "Alt+KeyJ" }, "action:polish"],
    ["an action's own shortcut", { shortcut: "Alt+KeyE" }, "action:translate-en"],
    ["the picker's shortcut", { shortcut: "Alt+Shift+KeyJ" }, "picker"],
    ["an argument naming an action", { shortcut: "Alt+KeyJ", argument: "formal" }, "action:formal"],
    ["the picker's argument", { shortcut: "Alt+KeyJ", argument: PICK_ARGUMENT }, "picker"],
    ["an argument naming no action", { shortcut: "Alt+KeyJ", argument: "nope" }, "unknown:nope"],
  ])("a shortcut event is routed by %s", (_name, event, expected) => {
    const target = shortcutTarget(event, prefs(), list(), "Alt+Shift+KeyJ");
    const shown = target.kind === "action" ? `action:${target.action.id}` : target.kind === "unknown" ? `unknown:${target.id}` : "picker";
    expect(shown).toBe(expected);
  });

  test("extra shortcuts leave out empty and repeated ones; a taken accelerator names its owner", () => {
    const actions = [...list(), { ...translate, id: "again", shortcut: "Alt+KeyE" }];
    expect(extraShortcuts(prefs(), actions, "Alt+Shift+KeyJ")).toEqual(["Alt+KeyE", "Alt+Shift+KeyJ"]);
    expect(shortcutOwner("Alt+KeyJ", prefs(), list(), "", "formal")).toBe("动作“优化”");
    expect(shortcutOwner("Alt+Shift+KeyJ", prefs(), list(), "Alt+Shift+KeyJ", "formal")).toBe("动作选择器");
    expect(shortcutOwner("Alt+KeyE", prefs(), list(), "", "translate-en")).toBeNull();
  });
});
