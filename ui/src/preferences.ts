// The user's preferences as the front end keeps them: read once when the settings view loads,
// repaired or upgraded on the way, and written back through `savePreference` only.
import { CUSTOM_PROVIDER_ID, findModel, findProvider, type ProviderEntry } from "./catalog";
import { longerThan, MAX_BASE_URL_CHARS, MAX_MODEL_ID_CHARS, MAX_PROMPT_CHARS } from "./limits";
import { DEFAULT_SYSTEM_PROMPT, PREVIOUS_DEFAULT_SYSTEM_PROMPT } from "./prompts";

export interface Preferences {
  providerId: string;
  modelId: string;
  shortcut: string;
  systemPrompt: string;
  /** The custom endpoint's base URL as the user typed it, kept whichever provider is current. */
  customBaseUrl: string;
  /** How long the custom endpoint may take to answer, in seconds. */
  customTimeoutSeconds: number;
}

/** The record the core receives with `sync_polish_settings` and `polish_current_selection`. */
export interface PolishSettings {
  providerId: string;
  protocol: string;
  baseUrl: string;
  model: string;
  systemPrompt: string;
  /** Only the custom endpoint sends its own answer time-out. */
  timeoutSeconds?: number;
}

/** The custom endpoint's answer time-out: the standard 90 s unless the user chose another. */
export const DEFAULT_TIMEOUT_SECONDS = 90;
export const MIN_TIMEOUT_SECONDS = 10;
export const MAX_TIMEOUT_SECONDS = 600;

/** The part of Web Storage the preferences need; tests hand in a plain map. */
export interface PreferenceStore {
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
}

export const DEFAULT_SHORTCUT = "Alt+KeyJ";
const RETIRED_SHORTCUTS: readonly string[] = ["Alt+KeyL", "Alt+L"];
const PREFIX = "tessivo.";

class MemoryStore implements PreferenceStore {
  private readonly values = new Map<string, string>();
  getItem(key: string): string | null {
    return this.values.get(key) ?? null;
  }
  setItem(key: string, value: string): void {
    this.values.set(key, value);
  }
}

/**
 * The page's local storage. Where the web view denies storage (it throws on access), the view
 * still works for this session with a store in memory instead of failing to load at all.
 */
export function browserStore(): PreferenceStore {
  try {
    const storage = window.localStorage;
    if (storage) return storage;
  } catch {
    // Falls through to the in-memory store.
  }
  return new MemoryStore();
}

function read(store: PreferenceStore, name: string): string {
  try {
    return store.getItem(PREFIX + name) ?? "";
  } catch {
    return "";
  }
}

/** The only writer of stored preferences: "tessivo." + name, the value as text. */
export function savePreference(store: PreferenceStore, name: string, value: unknown): void {
  try {
    store.setItem(PREFIX + name, String(value));
  } catch {
    // A full or refused storage keeps the choice for this session; nothing else can be done.
  }
}

/**
 * The model last chosen for this provider, when it still names one of its models. The custom
 * endpoint has no list to check against: its typed model is kept as it is, so no change of the
 * catalog can drop it.
 */
export function preferredModelId(store: PreferenceStore, entry: ProviderEntry): string {
  const stored = read(store, `modelId.${entry.id}`);
  if (entry.custom) return stored;
  return entry.models.some((model) => model.id === stored) ? stored : entry.defaultModel;
}

/** A stored or typed time-out: a whole number of seconds within the bounds, else null. */
export function parseTimeoutSeconds(text: string): number | null {
  if (!/^\s*\d+\s*$/.test(text)) return null;
  const seconds = Number(text);
  return seconds >= MIN_TIMEOUT_SECONDS && seconds <= MAX_TIMEOUT_SECONDS ? seconds : null;
}

// An older version kept the key as typed: one letter or one digit becomes its physical key code.
function keyCodeOf(key: string): string {
  if (/^[A-Za-z]$/.test(key)) return `Key${key.toUpperCase()}`;
  if (/^[0-9]$/.test(key)) return `Digit${key}`;
  return key;
}

export function loadShortcut(store: PreferenceStore): string {
  const stored = read(store, "shortcut");
  if (stored !== "") {
    if (!RETIRED_SHORTCUTS.includes(stored)) return stored;
  } else {
    const modifier = read(store, "shortcutModifier");
    const key = read(store, "shortcutKey");
    if (modifier !== "" && key !== "") {
      const candidate = `${modifier}+${keyCodeOf(key)}`;
      // Deliberately not stored: the older pair is converted again until the user records one.
      if (!RETIRED_SHORTCUTS.includes(candidate)) return candidate;
    }
  }
  savePreference(store, "shortcut", DEFAULT_SHORTCUT);
  return DEFAULT_SHORTCUT;
}

export function loadSystemPrompt(store: PreferenceStore): string {
  const stored = read(store, "systemPrompt");
  if (stored === "" || stored === PREVIOUS_DEFAULT_SYSTEM_PROMPT) {
    savePreference(store, "systemPrompt", DEFAULT_SYSTEM_PROMPT);
    return DEFAULT_SYSTEM_PROMPT;
  }
  return stored;
}

export function loadPreferences(store: PreferenceStore): Preferences {
  // An unknown stored provider id falls back to the first entry but stays in storage as it was.
  const entry = findProvider(read(store, "providerId"));
  return {
    providerId: entry.id,
    modelId: preferredModelId(store, entry),
    shortcut: loadShortcut(store),
    systemPrompt: loadSystemPrompt(store),
    customBaseUrl: read(store, `baseUrl.${CUSTOM_PROVIDER_ID}`),
    customTimeoutSeconds:
      parseTimeoutSeconds(read(store, `timeoutSeconds.${CUSTOM_PROVIDER_ID}`)) ?? DEFAULT_TIMEOUT_SECONDS,
  };
}

export function chooseProvider(store: PreferenceStore, prefs: Preferences, providerId: string): Preferences {
  const modelId = preferredModelId(store, findProvider(providerId));
  savePreference(store, "providerId", providerId);
  savePreference(store, "modelId", modelId);
  return { ...prefs, providerId, modelId };
}

/** A model id longer than the settings file holds changes nothing (the caller says why). */
export function chooseModel(store: PreferenceStore, prefs: Preferences, modelId: string): Preferences {
  if (longerThan(modelId, MAX_MODEL_ID_CHARS)) return prefs;
  savePreference(store, "modelId", modelId);
  savePreference(store, `modelId.${prefs.providerId}`, modelId);
  return { ...prefs, modelId };
}

/**
 * The custom endpoint's base URL, kept as typed; the core trims and checks it. One longer than
 * the settings file holds changes nothing.
 */
export function changeCustomBaseUrl(store: PreferenceStore, prefs: Preferences, customBaseUrl: string): Preferences {
  if (longerThan(customBaseUrl, MAX_BASE_URL_CHARS)) return prefs;
  savePreference(store, `baseUrl.${CUSTOM_PROVIDER_ID}`, customBaseUrl);
  return { ...prefs, customBaseUrl };
}

/** The custom endpoint's answer time-out; a value outside the bounds changes nothing. */
export function changeCustomTimeout(store: PreferenceStore, prefs: Preferences, text: string): Preferences {
  const seconds = parseTimeoutSeconds(text);
  if (seconds === null) return prefs;
  savePreference(store, `timeoutSeconds.${CUSTOM_PROVIDER_ID}`, seconds);
  return { ...prefs, customTimeoutSeconds: seconds };
}

/** A prompt longer than the settings file holds changes nothing (the caller says why). */
export function changeSystemPrompt(store: PreferenceStore, prefs: Preferences, systemPrompt: string): Preferences {
  if (longerThan(systemPrompt, MAX_PROMPT_CHARS)) return prefs;
  savePreference(store, "systemPrompt", systemPrompt);
  return { ...prefs, systemPrompt };
}

export function changeShortcut(store: PreferenceStore, prefs: Preferences, shortcut: string): Preferences {
  savePreference(store, "shortcut", shortcut);
  return { ...prefs, shortcut };
}

export interface ResolvedSettings {
  settings: PolishSettings;
  providerName: string;
  modelName: string;
}

/** Builds the core's record from the preferences; the prompt goes as it is, not trimmed. */
export function buildPolishSettings(prefs: Preferences): ResolvedSettings {
  const entry = findProvider(prefs.providerId);
  const model = findModel(entry, prefs.modelId);
  const settings: PolishSettings = {
    providerId: entry.id,
    protocol: entry.protocol,
    baseUrl: entry.custom ? prefs.customBaseUrl : entry.baseUrl,
    model: model.id,
    systemPrompt: prefs.systemPrompt,
  };
  if (entry.custom) settings.timeoutSeconds = prefs.customTimeoutSeconds;
  return { settings, providerName: entry.name, modelName: model.name };
}
