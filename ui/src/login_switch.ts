// The "登录时启动" switch: the native side keeps the choice as an autostart entry, and every
// answer it gives is the state read back from that entry, so the page never guesses.

export interface LoginSwitchDeps {
  invoke: (command: string, args?: Record<string, unknown>) => Promise<unknown>;
  /** The state to show: true/false as read back, null while nothing is known. */
  onState: (enabled: boolean | null, busy: boolean) => void;
  onError: (text: string) => void;
  errorText: (error: unknown) => string;
}

export interface LoginSwitch {
  /** Asks for the entry's state again (on load and whenever the window regains focus). */
  refresh(): void;
  /** Writes or removes the entry, then shows what was read back. */
  change(enabled: boolean): void;
}

function enabledOf(answer: unknown): boolean | null {
  if (answer && typeof answer === "object" && "enabled" in answer) {
    const enabled = (answer as { enabled: unknown }).enabled;
    if (typeof enabled === "boolean") return enabled;
  }
  return null;
}

export function createLoginSwitch(deps: LoginSwitchDeps): LoginSwitch {
  let generation = 0;
  let shown: boolean | null = null;
  let busy = false;
  const show = (enabled: boolean | null) => {
    shown = enabled;
    deps.onState(shown, busy);
  };

  const refresh = () => {
    // Only the newest request may set the switch: a read that set out before a change would
    // otherwise put back the state the user just left.
    const mine = ++generation;
    deps.invoke("get_launch_at_login").then(
      (answer) => mine === generation && show(enabledOf(answer)),
      () => mine === generation && show(null),
    );
  };

  return {
    refresh,
    change(enabled) {
      if (busy) return;
      const mine = ++generation;
      busy = true;
      deps.onState(shown, busy);
      deps.invoke("set_launch_at_login", { enabled }).then(
        (answer) => {
          busy = false;
          if (mine === generation) show(enabledOf(answer));
          else deps.onState(shown, busy);
        },
        (error) => {
          busy = false;
          deps.onError(deps.errorText(error));
          // Whatever was or was not written, the entry itself says what the desktop will do.
          refresh();
        },
      );
    },
  };
}
