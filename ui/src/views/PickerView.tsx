import { useEffect, useRef, useState } from "preact/hooks";
import { errorText, invoke, listen } from "../bridge";
import { PICKER_SLOTS, loadActions, resolveAction, type Action } from "../actions";
import { browserStore, loadPreferences } from "../preferences";
import { pickerKey } from "../picker";
import { MINIMUM_PROGRESS_MS } from "../run_polish";

const store = browserStore();

// The list as the settings page keeps it, read again each time the picker opens: both pages
// share one local storage.
function currentActions(): Action[] {
  return loadActions(store).slice(0, PICKER_SLOTS);
}

export function PickerView() {
  const [actions, setActions] = useState<Action[]>(currentActions);
  const [highlighted, setHighlightedState] = useState(0);
  const [problem, setProblem] = useState<string | null>(null);
  const highlightedRef = useRef(0);
  const actionsRef = useRef(actions);
  // Set while a choice is being carried out, so that the blur it causes does not cancel it.
  const busy = useRef(false);
  const listRef = useRef<HTMLOListElement | null>(null);

  const setHighlighted = (index: number) => {
    highlightedRef.current = index;
    setHighlightedState(index);
  };

  const cancel = () => {
    if (busy.current) return;
    busy.current = true;
    invoke("cancel_action_picker")
      .catch(() => undefined)
      .finally(() => {
        busy.current = false;
      });
  };

  const run = async (index: number) => {
    const action = actionsRef.current[index];
    if (!action || busy.current) return;
    busy.current = true;
    const started = performance.now();
    let shown = false;
    try {
      await invoke("show_progress_window");
      shown = true;
    } catch {
      // The run goes on without the progress window.
    }
    try {
      const resolved = resolveAction(loadPreferences(store), action);
      await invoke("choose_picked_action", { settings: resolved.settings, actionId: action.id });
    } catch (error) {
      // The picker is hidden by now; the settings page's status is where failures are read,
      // and the progress window goes away as usual.
      setProblem(errorText(error));
    }
    if (shown) {
      const remaining = MINIMUM_PROGRESS_MS - (performance.now() - started);
      if (remaining > 0) await new Promise((resolve) => setTimeout(resolve, remaining));
      invoke("hide_progress_window").catch(() => undefined);
    }
    busy.current = false;
  };

  useEffect(() => {
    const stopOpened = listen("action-picker:opened", () => {
      const fresh = currentActions();
      actionsRef.current = fresh;
      setActions(fresh);
      setHighlighted(0);
      setProblem(null);
      busy.current = false;
      listRef.current?.focus();
    });
    const onKeyDown = (event: KeyboardEvent) => {
      const decided = pickerKey(event.key, highlightedRef.current, actionsRef.current.length);
      if (decided.kind === "none") return;
      event.preventDefault();
      if (decided.kind === "cancel") cancel();
      if (decided.kind === "move") setHighlighted(decided.index);
      if (decided.kind === "run") void run(decided.index);
    };
    // Clicking elsewhere closes the picker, as a menu does.
    const onBlur = () => cancel();
    window.addEventListener("keydown", onKeyDown, true);
    window.addEventListener("blur", onBlur);
    return () => {
      stopOpened();
      window.removeEventListener("keydown", onKeyDown, true);
      window.removeEventListener("blur", onBlur);
    };
  }, []);

  return (
    <div class="picker-shell">
      <p class="picker-title">选择动作</p>
      <ol class="picker-list" role="listbox" aria-label="动作" tabIndex={0} ref={listRef}>
        {actions.map((action, index) => (
          <li
            key={action.id}
            role="option"
            aria-selected={index === highlighted}
            class={index === highlighted ? "picker-item highlighted" : "picker-item"}
            onMouseEnter={() => setHighlighted(index)}
            onClick={() => void run(index)}
          >
            <span class="picker-number">{index + 1}</span>
            <span class="picker-name">{action.name || "（未命名）"}</span>
          </li>
        ))}
      </ol>
      <p class="picker-hint">{problem ?? "数字键直接选择 · ↑↓ 与回车 · Esc 取消"}</p>
    </div>
  );
}
