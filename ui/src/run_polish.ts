// The trigger flow that runs on each press of the global shortcut.
import type { Preferences, ResolvedSettings } from "./preferences";
import { buildPolishSettings } from "./preferences";
import { errorText } from "./bridge";
import type { StatusState } from "./status";

export interface PolishOutcome {
  inputChars: number;
  outputChars: number;
  delivery: string;
  /** Why a rewrite that could have been pasted went to the result window. */
  notice?: string;
}

export const PAUSE_AFTER_SHOW_MS = 50;
/** While the desktop asks whether Tessivo may type, the run is waiting for the user, not working. */
export const WAITING_FOR_CONSENT = "正在等待你在桌面弹出的对话框中允许远程输入...";
export const MINIMUM_PROGRESS_MS = 700;

export interface PolishRunnerDeps {
  invoke: <T>(command: string, args?: Record<string, unknown>) => Promise<T>;
  /** Read at the moment of the run, so a press always uses the latest choice. */
  preferences: () => Preferences;
  setStatus: (state: StatusState, message: string) => void;
  /** Subscribes to a native event for the length of one run; answers the unsubscriber. */
  listen?: <T>(name: string, handler: (payload: T) => void) => () => void;
  now?: () => number;
  sleep?: (ms: number) => Promise<void>;
}

/** An action other than the default one: its id and name, and the settings it runs with. */
export interface RunAction {
  id: string;
  name: string;
  resolved: ResolvedSettings;
}

export interface PolishRunner {
  /** Runs the default action, or `action` when given. */
  run(action?: RunAction): Promise<void>;
  readonly busy: boolean;
}

const defaultSleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

export function createPolishRunner(deps: PolishRunnerDeps): PolishRunner {
  const now = deps.now ?? (() => performance.now());
  const sleep = deps.sleep ?? defaultSleep;
  let busy = false;

  async function run(action?: RunAction): Promise<void> {
    // One run at a time: a press while busy is dropped without a word.
    if (busy) return;
    busy = true;
    try {
      deps.setStatus("working", "正在读取选区并优化...");

      let shownAt: number | null = null;
      try {
        await deps.invoke("show_progress_window");
        shownAt = now();
        // Gives the progress window a moment to appear before the selection is copied.
        await sleep(PAUSE_AFTER_SHOW_MS);
      } catch {
        // Without the window the polish still runs, only without the minimum display time.
      }

      const { settings, providerName, modelName } = action?.resolved ?? buildPolishSettings(deps.preferences());
      // The native side hides the progress window before the desktop's dialog opens and says so
      // here; the run's answer replaces this status when the user has answered.
      const stopConsent = deps.listen?.("polish-consent", () => {
        deps.setStatus("working", WAITING_FOR_CONSENT);
      });
      try {
        const outcome = await deps.invoke<PolishOutcome>(
          "polish_current_selection",
          action ? { settings, actionId: action.id } : { settings },
        );
        const counts = `${outcome.inputChars} 字符 -> ${outcome.outputChars} 字符。`;
        const named = action ? `“${action.name}”` : "";
        const done =
          outcome.delivery === "popup"
            ? `${named}已用 ${providerName} / ${modelName} 优化，并在结果窗口展示：${counts}`
            : `${named}已用 ${providerName} / ${modelName} 原位替换：${counts}`;
        deps.setStatus("ok", outcome.notice ? `${done}${outcome.notice}` : done);
      } catch (error) {
        deps.setStatus("error", errorText(error));
      } finally {
        stopConsent?.();
      }

      // The window stays up for a minimum from the moment it answered, so a fast failure does
      // not flash it; the pause above counts toward that minimum.
      if (shownAt !== null) {
        const remaining = MINIMUM_PROGRESS_MS - (now() - shownAt);
        if (remaining > 0) await sleep(remaining);
      }
      try {
        await deps.invoke("hide_progress_window");
      } catch {
        // Nothing to tell the user; the next run shows and hides it again.
      }
    } finally {
      busy = false;
    }
  }

  return {
    run,
    get busy() {
      return busy;
    },
  };
}
