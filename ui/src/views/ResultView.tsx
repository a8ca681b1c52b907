import { useEffect, useRef, useState } from "preact/hooks";
import { invoke, listen } from "../bridge";
import { MarkedChanges } from "./MarkedChanges";

interface PopupResult {
  text: string;
  inputChars: number;
  outputChars: number;
  // Whether the text can go back to the window it came from; absent or false for a terminal.
  canReplace?: boolean;
  // The text before the rewrite; absent from a native side that does not send it.
  original?: string;
  // Why the text was not pasted over the selection, with the step that allows it; absent when
  // the window was the plan from the start.
  notice?: string;
}

function isPopupResult(value: unknown): value is PopupResult {
  return !!value && typeof value === "object" && typeof (value as PopupResult).text === "string";
}

function isBlank(text: string): boolean {
  return /^\p{White_Space}*$/u.test(text);
}

const COPY = "复制结果";
const REPLACE = "替换原文";

function hideWindow() {
  // Closing never waits and never reports: a window that stays open is its own answer.
  invoke("hide_result_window").catch(() => undefined);
}

export function ResultView() {
  const [result, setResult] = useState<PopupResult | null>(null);
  const [copyLabel, setCopyLabel] = useState(COPY);
  const [replaceLabel, setReplaceLabel] = useState(REPLACE);
  const mounted = useRef(true);

  useEffect(() => {
    mounted.current = true;
    const show = (record: PopupResult) => {
      setResult(record);
      setCopyLabel(COPY);
      setReplaceLabel(REPLACE);
    };
    // A fetch that finds nothing, or only white space, never takes away a result already shown.
    const fetchLatest = () => {
      invoke<unknown>("get_latest_polish_result").then(
        (answer) => {
          if (mounted.current && isPopupResult(answer) && !isBlank(answer.text)) show(answer);
        },
        () => undefined,
      );
    };
    fetchLatest();

    const stopResult = listen<unknown>("polish-result", (payload) => {
      if (isPopupResult(payload)) show(payload);
    });
    const onFocus = () => fetchLatest();
    const onVisibility = () => {
      if (document.visibilityState === "visible") fetchLatest();
    };
    // Escape hides the window when the key comes back up: a window hidden while the key is
    // still down never sees its release, and the web view then loses the first key press of
    // the next showing.
    let escapeDown = false;
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.key === "Escape") escapeDown = true;
    };
    const onKeyUp = (event: KeyboardEvent) => {
      if (event.key === "Escape" && escapeDown) {
        escapeDown = false;
        hideWindow();
      }
    };
    window.addEventListener("focus", onFocus);
    document.addEventListener("visibilitychange", onVisibility);
    window.addEventListener("keydown", onKeyDown, true);
    window.addEventListener("keyup", onKeyUp, true);
    return () => {
      mounted.current = false;
      stopResult();
      window.removeEventListener("focus", onFocus);
      document.removeEventListener("visibilitychange", onVisibility);
      window.removeEventListener("keydown", onKeyDown, true);
      window.removeEventListener("keyup", onKeyUp, true);
    };
  }, []);

  const onCopy = () => {
    if (!result) return;
    invoke("copy_result_text", { text: result.text }).then(
      () => mounted.current && setCopyLabel("已复制"),
      () => mounted.current && setCopyLabel("复制失败"),
    );
  };

  // The native side gives the focus back to the source window, pastes there and hides this
  // window; only a failure leaves it up, saying so.
  const onReplace = () => {
    if (!result || replaceLabel === "正在替换...") return;
    setReplaceLabel("正在替换...");
    invoke("replace_source_text", { text: result.text }).then(
      () => mounted.current && setReplaceLabel(REPLACE),
      () => mounted.current && setReplaceLabel("替换失败"),
    );
  };

  return (
    <main class="result-shell">
      <header class="result-header">
        <div class="brand">
          <p class="eyebrow">Tessivo</p>
          <h1>优化结果</h1>
        </div>
        <button type="button" class="secondary result-close" onClick={hideWindow}>
          关闭
        </button>
      </header>
      {result?.notice ? (
        <p class="result-notice" role="status">
          {result.notice}
        </p>
      ) : null}
      {result ? (
        <textarea class="result-text" aria-label="优化后的文字" readOnly value={result.text} />
      ) : (
        <p class="result-loading">正在准备优化结果...</p>
      )}
      {result && typeof result.original === "string" && result.original !== "" ? (
        <section class="result-changes">
          <span class="result-changes-title">改动</span>
          <MarkedChanges before={result.original} after={result.text} label="改动" />
        </section>
      ) : null}
      {result ? (
        <footer class="result-footer">
          <span class="result-counts">
            {result.inputChars} 字符 → {result.outputChars} 字符
          </span>
          {result.canReplace === true ? (
            <button type="button" class="secondary result-replace" onClick={onReplace}>
              {replaceLabel}
            </button>
          ) : null}
          <button type="button" class="result-copy" onClick={onCopy}>
            {copyLabel}
          </button>
        </footer>
      ) : null}
    </main>
  );
}
