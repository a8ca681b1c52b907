import { beforeEach, describe, expect, test } from "vitest";
import { DEFAULT_SYSTEM_PROMPT, PREVIOUS_DEFAULT_SYSTEM_PROMPT } from "../src/prompts";
import {
  buildPolishSettings,
  changeCustomBaseUrl,
  changeCustomTimeout,
  changeSystemPrompt,
  chooseModel,
  chooseProvider,
  loadPreferences,
  loadShortcut,
  loadSystemPrompt,
  type PreferenceStore,
  type Preferences,
} from "../src/preferences";
import { MAX_BASE_URL_CHARS, MAX_MODEL_ID_CHARS, MAX_PROMPT_CHARS } from "../src/limits";

class MapStore implements PreferenceStore {
  readonly values = new Map<string, string>();
  constructor(initial: Record<string, string | undefined> = {}) {
    for (const [key, value] of Object.entries(initial)) if (value !== undefined) this.values.set(key, value);
  }
  getItem(key: string) {
    return this.values.get(key) ?? null;
  }
  setItem(key: string, value: string) {
    this.values.set(key, value);
  }
  snapshot() {
    return Object.fromEntries(this.values);
  }
}

describe("built-in prompts", () => {
  test("have their exact shape", () => {
    expect(DEFAULT_SYSTEM_PROMPT.split("\n")).toHaveLength(18);
    expect(DEFAULT_SYSTEM_PROMPT).toContain("你是\u201cTessivo\u201d的文本");
    expect(DEFAULT_SYSTEM_PROMPT).not.toMatch(/ \n|\n$/);
    expect(PREVIOUS_DEFAULT_SYSTEM_PROMPT.split("\n")).toHaveLength(8);
    expect([...PREVIOUS_DEFAULT_SYSTEM_PROMPT]).toHaveLength(133);
  });
});

describe("loadShortcut", () => {
  // stored: what storage holds before; expected: the shortcut used; stores: what
  // "tessivo.shortcut" holds afterwards (undefined: never written).
  test.each([
    { name: "empty storage", stored: {}, expected: "Alt+KeyJ", stores: "Alt+KeyJ" },
    { name: "a recorded shortcut", stored: { "tessivo.shortcut": "Control+Shift+KeyK" }, expected: "Control+Shift+KeyK", stores: "Control+Shift+KeyK" },
    { name: "retired Alt+L", stored: { "tessivo.shortcut": "Alt+L" }, expected: "Alt+KeyJ", stores: "Alt+KeyJ" },
    { name: "retired Alt+KeyL", stored: { "tessivo.shortcut": "Alt+KeyL" }, expected: "Alt+KeyJ", stores: "Alt+KeyJ" },
    { name: "text no key press makes", stored: { "tessivo.shortcut": "banana" }, expected: "banana", stores: "banana" },
    { name: "older pair Alt and j", stored: { "tessivo.shortcutModifier": "Alt", "tessivo.shortcutKey": "j" }, expected: "Alt+KeyJ", stores: undefined },
    { name: "older pair Control and 5", stored: { "tessivo.shortcutModifier": "Control", "tessivo.shortcutKey": "5" }, expected: "Control+Digit5", stores: undefined },
    { name: "older pair with a named key", stored: { "tessivo.shortcutModifier": "Shift", "tessivo.shortcutKey": "Space" }, expected: "Shift+Space", stores: undefined },
    { name: "older pair beside an empty shortcut", stored: { "tessivo.shortcut": "", "tessivo.shortcutModifier": "Alt", "tessivo.shortcutKey": "K" }, expected: "Alt+KeyK", stores: "" },
    { name: "older pair Alt and l is retired", stored: { "tessivo.shortcutModifier": "Alt", "tessivo.shortcutKey": "l" }, expected: "Alt+KeyJ", stores: "Alt+KeyJ" },
    { name: "only the modifier of the pair", stored: { "tessivo.shortcutModifier": "Alt" }, expected: "Alt+KeyJ", stores: "Alt+KeyJ" },
    { name: "only the key of the pair", stored: { "tessivo.shortcutKey": "k" }, expected: "Alt+KeyJ", stores: "Alt+KeyJ" },
  ])("$name", ({ stored, expected, stores }) => {
    const store = new MapStore(stored);
    expect(loadShortcut(store)).toBe(expected);
    expect(store.values.get("tessivo.shortcut")).toBe(stores);
  });
});

describe("loadSystemPrompt", () => {
  test.each([
    { name: "absent", stored: undefined, expected: DEFAULT_SYSTEM_PROMPT },
    { name: "empty", stored: "", expected: DEFAULT_SYSTEM_PROMPT },
    { name: "the previous default", stored: PREVIOUS_DEFAULT_SYSTEM_PROMPT, expected: DEFAULT_SYSTEM_PROMPT },
    { name: "the previous default plus one character", stored: PREVIOUS_DEFAULT_SYSTEM_PROMPT + "。", expected: PREVIOUS_DEFAULT_SYSTEM_PROMPT + "。" },
    { name: "a user's prompt with spaces around it", stored: "  只改错别字 \n", expected: "  只改错别字 \n" },
    { name: "only white space", stored: " ", expected: " " },
  ])("$name", ({ stored, expected }) => {
    const store = new MapStore(stored === undefined ? {} : { "tessivo.systemPrompt": stored });
    expect(loadSystemPrompt(store)).toBe(expected);
    expect(store.values.get("tessivo.systemPrompt")).toBe(expected);
  });
});

describe("loading preferences", () => {
  test("empty storage gives the defaults and stores only shortcut and prompt", () => {
    const store = new MapStore();
    expect(loadPreferences(store)).toEqual({
      providerId: "deepseek",
      modelId: "deepseek-v4-flash",
      shortcut: "Alt+KeyJ",
      systemPrompt: DEFAULT_SYSTEM_PROMPT,
      customBaseUrl: "",
      customTimeoutSeconds: 90,
    });
    expect(store.snapshot()).toEqual({
      "tessivo.shortcut": "Alt+KeyJ",
      "tessivo.systemPrompt": DEFAULT_SYSTEM_PROMPT,
    });
  });

  test.each([
    { name: "an unknown provider id falls back without touching storage", stored: { "tessivo.providerId": "mistral" }, provider: "deepseek", model: "deepseek-v4-flash" },
    { name: "a stale per-provider model gives the default", stored: { "tessivo.providerId": "kimi", "tessivo.modelId.kimi": "kimi-k1" }, provider: "kimi", model: "kimi-k2.6" },
    { name: "an empty per-provider model gives the default", stored: { "tessivo.providerId": "kimi", "tessivo.modelId.kimi": "" }, provider: "kimi", model: "kimi-k2.6" },
    { name: "the chosen per-provider model is kept", stored: { "tessivo.providerId": "qwen", "tessivo.modelId.qwen": "qwen-plus" }, provider: "qwen", model: "qwen-plus" },
    { name: "tessivo.modelId has no effect", stored: { "tessivo.providerId": "gpt", "tessivo.modelId": "gpt-4.1-mini" }, provider: "gpt", model: "gpt-5.4-nano" },
    { name: "another provider's model is not taken", stored: { "tessivo.providerId": "gpt", "tessivo.modelId.gpt": "claude-opus-4-8" }, provider: "gpt", model: "gpt-5.4-nano" },
    // The custom endpoint has no model list, so whatever was typed survives any catalog change.
    { name: "the custom model is kept as typed", stored: { "tessivo.providerId": "custom", "tessivo.modelId.custom": " qwen2.5:7b " }, provider: "custom", model: " qwen2.5:7b " },
    { name: "no custom model yet is empty, not another provider's default", stored: { "tessivo.providerId": "custom" }, provider: "custom", model: "" },
  ])("$name", ({ stored, provider, model }) => {
    const store = new MapStore(stored);
    const prefs = loadPreferences(store);
    expect([prefs.providerId, prefs.modelId]).toEqual([provider, model]);
    expect(store.values.get("tessivo.providerId")).toBe(stored["tessivo.providerId"]);
  });

  test.each([
    { stored: undefined, seconds: 90 },
    { stored: "240", seconds: 240 },
    { stored: "10", seconds: 10 },
    { stored: "600", seconds: 600 },
    { stored: "9", seconds: 90 },
    { stored: "601", seconds: 90 },
    { stored: "12.5", seconds: 90 },
    { stored: "abc", seconds: 90 },
  ])("a stored custom time-out of $stored gives $seconds s", ({ stored, seconds }) => {
    const store = new MapStore({ "tessivo.timeoutSeconds.custom": stored, "tessivo.baseUrl.custom": "http://127.0.0.1:8080/v1" });
    expect(loadPreferences(store)).toMatchObject({ customTimeoutSeconds: seconds, customBaseUrl: "http://127.0.0.1:8080/v1" });
  });
});

describe("choosing", () => {
  let store: MapStore;
  beforeEach(() => {
    store = new MapStore();
  });

  test("each provider remembers its own model", () => {
    let prefs = loadPreferences(store);
    prefs = chooseProvider(store, prefs, "claude");
    expect(prefs.modelId).toBe("claude-haiku-4-5");
    prefs = chooseModel(store, prefs, "claude-opus-4-8");
    prefs = chooseProvider(store, prefs, "gpt");
    expect(prefs.modelId).toBe("gpt-5.4-nano");
    prefs = chooseProvider(store, prefs, "claude");
    expect(prefs).toMatchObject({ providerId: "claude", modelId: "claude-opus-4-8" });
    expect(store.values.get("tessivo.providerId")).toBe("claude");
    expect(store.values.get("tessivo.modelId")).toBe("claude-opus-4-8");
    // Choosing a provider never writes its per-provider key.
    expect(store.values.has("tessivo.modelId.gpt")).toBe(false);
  });

  test("the custom endpoint keeps its URL, model and time-out while other providers are used", () => {
    let prefs = chooseProvider(store, loadPreferences(store), "custom");
    prefs = changeCustomBaseUrl(store, prefs, "http://localhost:11434/v1");
    prefs = chooseModel(store, prefs, "llama3");
    prefs = changeCustomTimeout(store, prefs, "300");
    expect(changeCustomTimeout(store, prefs, "5")).toBe(prefs);
    prefs = chooseProvider(store, prefs, "kimi");
    expect(prefs.modelId).toBe("kimi-k2.6");
    expect(buildPolishSettings(prefs).settings).not.toHaveProperty("timeoutSeconds");

    prefs = chooseProvider(store, loadPreferences(store), "custom");
    expect(prefs).toMatchObject({ providerId: "custom", modelId: "llama3", customBaseUrl: "http://localhost:11434/v1", customTimeoutSeconds: 300 });
    expect(store.snapshot()).toMatchObject({
      "tessivo.baseUrl.custom": "http://localhost:11434/v1",
      "tessivo.modelId.custom": "llama3",
      "tessivo.timeoutSeconds.custom": "300",
    });
  });

  test("a cleared prompt is stored empty, sent empty, and replaced at the next load", () => {
    let prefs = loadPreferences(store);
    prefs = changeSystemPrompt(store, prefs, "");
    expect(store.values.get("tessivo.systemPrompt")).toBe("");
    expect(buildPolishSettings(prefs).settings.systemPrompt).toBe("");
    expect(loadPreferences(store).systemPrompt).toBe(DEFAULT_SYSTEM_PROMPT);
  });
});

// The settings file holds each field up to its limit; a longer one would be saved and then stop
// the next start, so the page refuses it before anything is stored. Characters are code points:
// an emoji counts once, as the core counts it.
describe("fields the settings file could not hold", () => {
  const change = {
    prompt: (store: MapStore, prefs: Preferences, text: string) => changeSystemPrompt(store, prefs, text),
    model: (store: MapStore, prefs: Preferences, text: string) => chooseModel(store, prefs, text),
    baseUrl: (store: MapStore, prefs: Preferences, text: string) => changeCustomBaseUrl(store, prefs, text),
  };
  test.each([
    ["prompt", MAX_PROMPT_CHARS, "tessivo.systemPrompt"],
    ["model", MAX_MODEL_ID_CHARS, "tessivo.modelId.custom"],
    ["baseUrl", MAX_BASE_URL_CHARS, "tessivo.baseUrl.custom"],
  ] as const)("%s: at most %i characters", (field, limit, key) => {
    const store = new MapStore({ "tessivo.providerId": "custom" });
    const prefs = loadPreferences(store);
    const fits = "😀".repeat(limit);
    const kept = change[field](store, prefs, fits);
    expect(kept).not.toBe(prefs);
    expect(store.values.get(key)).toBe(fits);

    const refused = change[field](store, kept, `${fits}x`);
    expect(refused).toBe(kept);
    expect(store.values.get(key)).toBe(fits);
  });
});

describe("buildPolishSettings", () => {
  test("takes the entry's protocol and URL and the prompt untrimmed", () => {
    const built = buildPolishSettings({
      providerId: "claude",
      modelId: "claude-sonnet-5",
      shortcut: "Alt+KeyJ",
      systemPrompt: "  keep me \n",
      customBaseUrl: "http://127.0.0.1:8080/v1",
      customTimeoutSeconds: 120,
    });
    expect(Object.keys(built.settings).sort()).toEqual(["baseUrl", "model", "protocol", "providerId", "systemPrompt"]);
    expect(built).toMatchObject({
      settings: { providerId: "claude", protocol: "anthropic-messages", model: "claude-sonnet-5", systemPrompt: "  keep me \n" },
      providerName: "Claude",
      modelName: "Sonnet 5",
    });
    expect(built.settings.baseUrl).toMatch(/^https:\/\/[^/]+\/v1$/);
  });

  test("resolves unknown ids the same way the views do", () => {
    const built = buildPolishSettings({
      providerId: "nope",
      modelId: "nope",
      shortcut: "",
      systemPrompt: "",
      customBaseUrl: "",
      customTimeoutSeconds: 90,
    });
    expect(built.settings).toMatchObject({ providerId: "deepseek", model: "deepseek-v4-flash" });
    expect([built.providerName, built.modelName]).toEqual(["DeepSeek", "V4 Flash"]);
  });

  test("the custom endpoint sends the typed URL, model and its own time-out", () => {
    const built = buildPolishSettings({
      providerId: "custom",
      modelId: "qwen2.5:7b",
      shortcut: "",
      systemPrompt: "p",
      customBaseUrl: " http://127.0.0.1:8080/v1 ",
      customTimeoutSeconds: 240,
    });
    expect(built).toEqual({
      settings: {
        providerId: "custom",
        protocol: "openai-chat",
        baseUrl: " http://127.0.0.1:8080/v1 ",
        model: "qwen2.5:7b",
        systemPrompt: "p",
        timeoutSeconds: 240,
      },
      providerName: "自定义",
      modelName: "qwen2.5:7b",
    });
  });
});
