// The named actions: each a prompt, optionally with its own provider, model and shortcut. The
// first is the default action, whose prompt, provider, model and shortcut are the page's main
// preferences (what the settings file describes); the others are stored as one list beside them.
import { findModel, findProvider } from "./catalog";
import {
  buildPolishSettings,
  savePreference,
  type PolishSettings,
  type Preferences,
  type PreferenceStore,
  type ResolvedSettings,
} from "./preferences";

export const DEFAULT_ACTION_ID = "polish";
export const DEFAULT_ACTION_NAME = "优化";
/** The argument a fired shortcut carries when it asks for the picker rather than an action. */
export const PICK_ARGUMENT = ":pick";
/** At most this many actions are listed in the picker, one per digit key. */
export const PICKER_SLOTS = 9;

export interface Action {
  id: string;
  name: string;
  /** Empty for the default action, whose prompt is the main preference. */
  prompt: string;
  /** The action's own provider and model; absent means the default ones. */
  providerId?: string;
  modelId?: string;
  /** The action's own global shortcut; empty for none. The default's is the main preference. */
  shortcut: string;
}

const STORE_KEY = "tessivo.actions";

// Presets in the product's voice: each keeps the user's meaning and asks for the bare result,
// so that what comes back can go straight over the selection.
const OUTPUT_RULE = "只输出处理后的文本，不输出解释、标题、前言、引号或 Markdown 包裹。";

export const PRESET_ACTIONS: readonly Action[] = [
  {
    id: "translate-en",
    name: "译成英文",
    prompt: [
      "把用户选中的文字忠实地翻译成自然、地道的英文。",
      "严格保留原意、立场、语气和情绪，不增删信息，不解释，不附带原文。",
      "专有名词、代码、数字和链接保持原样。",
      OUTPUT_RULE,
    ].join("\n"),
    shortcut: "",
  },
  {
    id: "shorter",
    name: "精简",
    prompt: [
      "在不改变原意的前提下，把用户选中的文字改写得更简短。",
      "删去重复、铺垫和可有可无的修饰，保留全部事实、条件、数字和诉求。",
      "保持原来的语言和语气。",
      OUTPUT_RULE,
    ].join("\n"),
    shortcut: "",
  },
  {
    id: "formal",
    name: "更正式",
    prompt: [
      "把用户选中的文字改写成正式、得体、适合工作场合的表达。",
      "保留原意、立场和全部信息，不添加用户没有说过的内容，不夸大也不弱化。",
      "保持原来的语言。",
      OUTPUT_RULE,
    ].join("\n"),
    shortcut: "",
  },
  {
    id: "proofread",
    name: "纠错",
    prompt: [
      "只改正用户选中文字里的错别字、语法错误和标点错误。",
      "不改写句子，不调整结构，不改变用词风格；没有错误时原样输出。",
      OUTPUT_RULE,
    ].join("\n"),
    shortcut: "",
  },
];

function defaultAction(name = DEFAULT_ACTION_NAME): Action {
  return { id: DEFAULT_ACTION_ID, name, prompt: "", shortcut: "" };
}

/** The list a first start shows: the default action, then the presets. */
export function initialActions(): Action[] {
  return [defaultAction(), ...PRESET_ACTIONS.map((action) => ({ ...action }))];
}

const ID_PATTERN = /^[A-Za-z0-9_-]{1,64}$/;

function readAction(value: unknown): Action | null {
  if (!value || typeof value !== "object") return null;
  const record = value as Record<string, unknown>;
  if (typeof record.id !== "string" || !ID_PATTERN.test(record.id)) return null;
  if (typeof record.name !== "string") return null;
  const action: Action = {
    id: record.id,
    name: record.name,
    prompt: typeof record.prompt === "string" ? record.prompt : "",
    shortcut: typeof record.shortcut === "string" ? record.shortcut : "",
  };
  if (typeof record.providerId === "string" && record.providerId !== "") {
    action.providerId = record.providerId;
    if (typeof record.modelId === "string") action.modelId = record.modelId;
  }
  return action;
}

/**
 * The stored list, repaired on the way: the default action first (added when missing), no id
 * twice, no record that is not an action. Nothing stored yet gives the presets, which are stored
 * then, so that later versions with other presets never change a list the user has.
 */
export function loadActions(store: PreferenceStore): Action[] {
  let stored: unknown = null;
  try {
    const text = store.getItem(STORE_KEY);
    stored = text === null ? null : JSON.parse(text);
  } catch {
    stored = null;
  }
  if (!Array.isArray(stored)) {
    const initial = initialActions();
    saveActions(store, initial);
    return initial;
  }
  const seen = new Set<string>();
  const actions: Action[] = [];
  for (const item of stored) {
    const action = readAction(item);
    if (!action || seen.has(action.id)) continue;
    seen.add(action.id);
    actions.push(action);
  }
  const index = actions.findIndex((action) => action.id === DEFAULT_ACTION_ID);
  const first = index >= 0 ? actions.splice(index, 1)[0] : defaultAction();
  return [withoutProvider({ ...first, prompt: "", shortcut: "" }), ...actions];
}

function withoutProvider(action: Action): Action {
  const { providerId: _provider, modelId: _model, ...rest } = action;
  return rest;
}

export function saveActions(store: PreferenceStore, actions: readonly Action[]): void {
  try {
    store.setItem(STORE_KEY, JSON.stringify(actions));
  } catch {
    // A full or refused storage keeps the list for this session.
  }
}

/** A fresh id for a new action, unlike every id in the list. */
export function newActionId(actions: readonly Action[], now: number = Date.now()): string {
  let n = now;
  let id = `action-${n.toString(36)}`;
  while (actions.some((action) => action.id === id)) id = `action-${(++n).toString(36)}`;
  return id;
}

export function addAction(actions: readonly Action[], now?: number): Action[] {
  const id = newActionId(actions, now);
  return [...actions, { id, name: `动作 ${actions.length + 1}`, prompt: "", shortcut: "" }];
}

export function updateAction(actions: readonly Action[], id: string, change: Partial<Action>): Action[] {
  return actions.map((action) => {
    if (action.id !== id) return action;
    const next = { ...action, ...change, id: action.id };
    // The default action's prompt, provider and shortcut live in the main preferences.
    if (id === DEFAULT_ACTION_ID) return withoutProvider({ ...next, prompt: "", shortcut: "" });
    return next.providerId ? next : withoutProvider(next);
  });
}

/** Removes an action; the default action stays. */
export function removeAction(actions: readonly Action[], id: string): Action[] {
  if (id === DEFAULT_ACTION_ID) return [...actions];
  return actions.filter((action) => action.id !== id);
}

/** Moves an action up (-1) or down (+1); the default action stays first. */
export function moveAction(actions: readonly Action[], id: string, step: -1 | 1): Action[] {
  const from = actions.findIndex((action) => action.id === id);
  const to = from + step;
  if (from <= 0 || to <= 0 || to >= actions.length) return [...actions];
  const next = [...actions];
  [next[from], next[to]] = [next[to], next[from]];
  return next;
}

export function findAction(actions: readonly Action[], id: string): Action | undefined {
  return actions.find((action) => action.id === id);
}

/** The shortcut an action is run by: the main one for the default action. */
export function actionShortcut(action: Action, prefs: Preferences): string {
  return action.id === DEFAULT_ACTION_ID ? prefs.shortcut : action.shortcut;
}

/**
 * The settings one run of the action uses: the main preferences, with the action's prompt and,
 * when it has them, its own provider and model. A model the catalog no longer lists falls back
 * to the provider's default model, as the main choice does.
 */
export function resolveAction(prefs: Preferences, action: Action): ResolvedSettings {
  if (action.id === DEFAULT_ACTION_ID) return buildPolishSettings(prefs);
  const own = action.providerId !== undefined;
  const providerId = own ? findProvider(action.providerId).id : prefs.providerId;
  const modelId = own ? (action.modelId ?? "") : prefs.modelId;
  const resolved = buildPolishSettings({ ...prefs, providerId, modelId: modelIdFor(providerId, modelId) });
  resolved.settings.systemPrompt = action.prompt;
  return resolved;
}

function modelIdFor(providerId: string, modelId: string): string {
  const entry = findProvider(providerId);
  return entry.custom ? modelId : findModel(entry, modelId).id;
}

/** One action as the native side keeps it in the actions file. */
export interface MirroredAction {
  id: string;
  name: string;
  systemPrompt?: string;
  provider?: Omit<PolishSettings, "systemPrompt">;
  shortcut?: string;
}

/** The list the page mirrors to the native side, for the text service, the tray and the command line. */
export function mirrorActions(prefs: Preferences, actions: readonly Action[]): MirroredAction[] {
  return actions.map((action) => {
    const mirrored: MirroredAction = { id: action.id, name: action.name };
    const shortcut = actionShortcut(action, prefs);
    if (shortcut !== "") mirrored.shortcut = shortcut;
    if (action.id === DEFAULT_ACTION_ID) return mirrored;
    mirrored.systemPrompt = action.prompt;
    if (action.providerId !== undefined) {
      const { systemPrompt: _prompt, ...provider } = resolveAction(prefs, action).settings;
      mirrored.provider = provider;
    }
    return mirrored;
  });
}

/** What a fired shortcut asks for: an action to run, the picker, or nothing the page knows. */
export type ShortcutTarget = { kind: "action"; action: Action } | { kind: "picker" } | { kind: "unknown"; id: string };

/**
 * The target of a shortcut event: its argument (from the command line or the tray) when it has
 * one, else the action whose shortcut was pressed; the main shortcut runs the default action.
 */
export function shortcutTarget(
  event: { shortcut?: string; argument?: string },
  prefs: Preferences,
  actions: readonly Action[],
  pickerShortcut: string,
): ShortcutTarget {
  const byDefault = (): ShortcutTarget => ({ kind: "action", action: actions[0] ?? defaultAction() });
  if (typeof event.argument === "string" && event.argument !== "") {
    if (event.argument === PICK_ARGUMENT) return { kind: "picker" };
    const action = findAction(actions, event.argument);
    return action ? { kind: "action", action } : { kind: "unknown", id: event.argument };
  }
  const pressed = event.shortcut ?? "";
  if (pressed === "" || pressed === prefs.shortcut) return byDefault();
  if (pickerShortcut !== "" && pressed === pickerShortcut) return { kind: "picker" };
  const action = actions.find((candidate) => candidate.id !== DEFAULT_ACTION_ID && candidate.shortcut === pressed);
  return action ? { kind: "action", action } : byDefault();
}

/** Every shortcut besides the main one: the actions' own, then the picker's; none twice. */
export function extraShortcuts(prefs: Preferences, actions: readonly Action[], pickerShortcut: string): string[] {
  const taken = new Set([prefs.shortcut]);
  const extra: string[] = [];
  for (const accelerator of [...actions.slice(1).map((action) => action.shortcut), pickerShortcut]) {
    if (accelerator === "" || taken.has(accelerator)) continue;
    taken.add(accelerator);
    extra.push(accelerator);
  }
  return extra;
}

/** Who already uses this accelerator (a name to show), or null when it is free. */
export function shortcutOwner(
  accelerator: string,
  prefs: Preferences,
  actions: readonly Action[],
  pickerShortcut: string,
  except: string,
): string | null {
  for (const action of actions) {
    if (action.id === except) continue;
    if (actionShortcut(action, prefs) === accelerator) return `动作“${action.name}”`;
  }
  if (except !== PICK_ARGUMENT && pickerShortcut === accelerator) return "动作选择器";
  return null;
}

export const DEFAULT_PICKER_SHORTCUT = "Alt+Shift+KeyJ";

/** The picker's shortcut: the stored one, the default when none was ever stored, empty when turned off. */
export function loadPickerShortcut(store: PreferenceStore): string {
  let stored: string | null = null;
  try {
    stored = store.getItem("tessivo.pickerShortcut");
  } catch {
    stored = null;
  }
  if (stored === null) {
    savePreference(store, "pickerShortcut", DEFAULT_PICKER_SHORTCUT);
    return DEFAULT_PICKER_SHORTCUT;
  }
  return stored;
}
