import { useEffect, useRef, useState } from "preact/hooks";
import { errorText, invoke } from "../../bridge";
import {
  formatTime,
  loadSaveHistory,
  outcomeText,
  PAGE_SIZE,
  parseHistoryPage,
  storeSaveHistory,
  type HistoryEntry,
} from "../../history";
import type { PreferenceStore } from "../../preferences";
import type { StatusState } from "../../status";
import { MarkedChanges } from "../MarkedChanges";

// How long "清除历史" waits for the second click that confirms it.
const CONFIRM_MS = 4000;

function isBlank(text: string): boolean {
  return /^\p{White_Space}*$/u.test(text);
}

interface Props {
  store: PreferenceStore;
  setStatus: (state: StatusState, message: string) => void;
}

/**
 * The "历史" view: every run, newest first, with its changes marked and both sides ready to
 * copy; the "保存历史" switch and "清除历史". The list is read when the view is opened.
 */
export function History({ store, setStatus }: Props) {
  const [enabled, setEnabled] = useState(() => loadSaveHistory(store));
  const [open, setOpen] = useState(false);
  const [entries, setEntries] = useState<HistoryEntry[]>([]);
  const [total, setTotal] = useState(0);
  const [loading, setLoading] = useState(false);
  const [confirming, setConfirming] = useState(false);
  const mounted = useRef(true);
  const request = useRef(0);
  const openRef = useRef(false);
  const confirmTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const shown = useRef<HistoryEntry[]>([]);

  // Reads a page: from the start again (`append` false) or the next one after those shown. Only
  // the latest request's answer is shown.
  const load = (append: boolean) => {
    const current = ++request.current;
    const offset = append ? shown.current.length : 0;
    setLoading(true);
    invoke("list_history", { offset, limit: PAGE_SIZE })
      .then(
        (answer) => {
          if (!mounted.current || current !== request.current) return;
          const page = parseHistoryPage(answer);
          const next = append ? [...shown.current, ...page.entries] : page.entries;
          shown.current = next;
          setEntries(next);
          setTotal(page.total);
        },
        (error) => setStatus("error", errorText(error)),
      )
      .finally(() => mounted.current && current === request.current && setLoading(false));
  };

  useEffect(() => {
    mounted.current = true;
    // The native side records from its own copy of the choice, which it also keeps for the
    // next start; the page's choice is the one that counts.
    // Sent once the settings view has sent its own load requests, whose order the native side
    // relies on (this view's effect runs before its parent's).
    queueMicrotask(() => {
      invoke("set_history_enabled", { enabled: loadSaveHistory(store) }).catch(() => undefined);
    });
    // Runs made while the window was away show when it comes back.
    const onFocus = () => openRef.current && load(false);
    window.addEventListener("focus", onFocus);
    return () => {
      mounted.current = false;
      window.removeEventListener("focus", onFocus);
      if (confirmTimer.current !== null) clearTimeout(confirmTimer.current);
    };
  }, []);

  const onToggle = (event: Event) => {
    const isOpen = (event.currentTarget as HTMLDetailsElement).open;
    openRef.current = isOpen;
    setOpen(isOpen);
    if (isOpen) load(false);
  };

  const onSwitch = (wanted: boolean) => {
    setEnabled(wanted);
    storeSaveHistory(store, wanted);
    invoke("set_history_enabled", { enabled: wanted }).then(
      () => setStatus("ok", wanted ? "已开启保存历史。" : "已关闭保存历史，之后的改写不再记录。"),
      (error) => setStatus("error", errorText(error)),
    );
  };

  const onClear = () => {
    if (!confirming) {
      setConfirming(true);
      confirmTimer.current = setTimeout(() => mounted.current && setConfirming(false), CONFIRM_MS);
      return;
    }
    if (confirmTimer.current !== null) clearTimeout(confirmTimer.current);
    setConfirming(false);
    invoke("clear_history").then(
      () => {
        if (!mounted.current) return;
        setStatus("ok", "历史已清除。");
        load(false);
      },
      (error) => setStatus("error", errorText(error)),
    );
  };

  const onDelete = (id: number) => {
    invoke("delete_history_entry", { id }).then(
      () => mounted.current && load(false),
      (error) => setStatus("error", errorText(error)),
    );
  };

  const onCopy = (text: string, what: string) => {
    invoke("copy_result_text", { text }).then(
      () => setStatus("ok", `${what}已复制。`),
      (error) => setStatus("error", errorText(error)),
    );
  };

  return (
    <details class="setting-block history-details" onToggle={onToggle}>
      <summary class="section-title">
        <h2>历史</h2>
        <span class="hint">{open && total > 0 ? `${total} 条` : ""}</span>
      </summary>
      <div class="history-controls">
        <label class="login-switch">
          <input
            type="checkbox"
            role="switch"
            class="login-switch-input history-switch"
            checked={enabled}
            onChange={(event) => onSwitch(event.currentTarget.checked)}
          />
          <span>保存历史</span>
        </label>
        <button type="button" class="secondary history-clear" onClick={onClear}>
          {confirming ? "再点一次确认清除" : "清除历史"}
        </button>
      </div>
      {entries.length === 0 ? (
        <p class="history-empty">{loading ? "正在读取历史..." : enabled ? "还没有历史记录。" : "保存历史已关闭。"}</p>
      ) : (
        <ol class="history-list">
          {entries.map((entry) => (
            <li key={entry.id} class="history-entry">
              <div class="history-meta">
                <time>{formatTime(entry.time)}</time>
                <span>{entry.action}</span>
                <span>{[entry.providerId, entry.model].filter((part) => part !== "").join(" · ")}</span>
                {entry.source !== "" ? <span class="history-source">{entry.source}</span> : null}
                <span class={entry.error !== "" ? "history-outcome failed" : "history-outcome"}>
                  {outcomeText(entry)}
                </span>
              </div>
              {entry.error !== "" ? <p class="history-error">{entry.error}</p> : null}
              {entry.rewrite !== "" ? (
                <MarkedChanges before={entry.original} after={entry.rewrite} label="改动" />
              ) : entry.original !== "" ? (
                <p class="marked-changes">{entry.original}</p>
              ) : null}
              <div class="history-actions">
                <button
                  type="button"
                  class="secondary history-copy-original"
                  disabled={isBlank(entry.original)}
                  onClick={() => onCopy(entry.original, "原文")}
                >
                  复制原文
                </button>
                <button
                  type="button"
                  class="secondary history-copy-rewrite"
                  disabled={isBlank(entry.rewrite)}
                  onClick={() => onCopy(entry.rewrite, "改写")}
                >
                  复制改写
                </button>
                <button type="button" class="secondary history-delete" onClick={() => onDelete(entry.id)}>
                  删除
                </button>
              </div>
            </li>
          ))}
        </ol>
      )}
      {entries.length < total ? (
        <button type="button" class="secondary history-more" disabled={loading} onClick={() => load(true)}>
          加载更多
        </button>
      ) : null}
    </details>
  );
}
