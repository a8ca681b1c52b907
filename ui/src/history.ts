// The history of runs as the page sees it: the "保存历史" preference (the page's own, mirrored to
// the native side, which keeps a copy for the next start) and the entries the native side lists.
import { savePreference, type PreferenceStore } from "./preferences";

export interface HistoryEntry {
  id: number;
  /** Milliseconds since the Unix epoch. */
  time: number;
  action: string;
  providerId: string;
  model: string;
  source: string;
  original: string;
  rewrite: string;
  delivery: string;
  error: string;
}

export interface HistoryPage {
  entries: HistoryEntry[];
  total: number;
}

/** How many entries the view asks for at a time. */
export const PAGE_SIZE = 20;

const SAVE_HISTORY = "saveHistory";

/** On unless the user switched it off. */
export function loadSaveHistory(store: PreferenceStore): boolean {
  try {
    return store.getItem("tessivo." + SAVE_HISTORY) !== "false";
  } catch {
    return true;
  }
}

export function storeSaveHistory(store: PreferenceStore, enabled: boolean): void {
  savePreference(store, SAVE_HISTORY, enabled);
}

function isEntry(value: unknown): value is HistoryEntry {
  if (!value || typeof value !== "object") return false;
  const entry = value as Record<string, unknown>;
  return (
    typeof entry.id === "number" &&
    typeof entry.time === "number" &&
    ["action", "providerId", "model", "source", "original", "rewrite", "delivery", "error"].every(
      (key) => typeof entry[key] === "string",
    )
  );
}

/** The native side's answer to list_history, with anything malformed left out. */
export function parseHistoryPage(value: unknown): HistoryPage {
  const answer = (value ?? {}) as { entries?: unknown; total?: unknown };
  const entries = Array.isArray(answer.entries) ? answer.entries.filter(isEntry) : [];
  const total = typeof answer.total === "number" ? answer.total : entries.length;
  return { entries, total };
}

const DELIVERIES: Record<string, string> = {
  replaced: "已替换原文",
  popup: "结果窗口",
  reply: "已回复调用方",
};

/** How the run ended, in the user's words. */
export function outcomeText(entry: HistoryEntry): string {
  if (entry.error !== "") return "失败";
  return DELIVERIES[entry.delivery] ?? entry.delivery;
}

const pad = (n: number) => String(n).padStart(2, "0");

/** Local date and time to the minute, as "2026-12-16 18:05". */
export function formatTime(ms: number): string {
  const date = new Date(ms);
  return `${date.getFullYear()}-${pad(date.getMonth() + 1)}-${pad(date.getDate())} ${pad(date.getHours())}:${pad(
    date.getMinutes(),
  )}`;
}
