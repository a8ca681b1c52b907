import { useState } from "preact/hooks";
import { errorText, invoke } from "../../bridge";
import { fixLabel, remoteInputAllowedText, rowText, sessionLabel, stateLabel, type DesktopStatus, type Fix } from "../../desktop_status";
import type { StatusState } from "../../status";

interface KeybindingPlan {
  name: string;
  command: string;
  binding: string;
}

interface Props {
  status: DesktopStatus;
  /** The page's accelerator ("Alt+KeyJ") and how it is shown. */
  accelerator: string;
  shortcutText: string;
  /** Asks the native side again after an action. */
  refresh: () => void;
  setStatus: (state: StatusState, message: string) => void;
}

const ROWS = [
  ["shortcut", "快捷键"],
  ["capture", "读取选区"],
  ["paste", "自动粘贴"],
] as const;

/** What works in the current session, each row with the one action that fixes it. */
export function ThisDesktop({ status, accelerator, shortcutText, refresh, setStatus }: Props) {
  const [plan, setPlan] = useState<KeybindingPlan | null>(null);
  const [busy, setBusy] = useState(false);

  const act = (command: string, args: Record<string, unknown>, done: string) => {
    setBusy(true);
    invoke(command, args)
      .then(
        () => setStatus("ok", done),
        (error) => setStatus("error", errorText(error)),
      )
      .finally(() => {
        setBusy(false);
        refresh();
      });
  };

  const onFix = (fix: Fix) => {
    switch (fix) {
      case "add-keybinding":
        // The user sees exactly what goes into the desktop's settings before anything is written.
        invoke<KeybindingPlan>("plan_gnome_keybinding", { accelerator }).then(
          (answer) => setPlan(answer),
          (error) => setStatus("error", errorText(error)),
        );
        return;
      case "bind-shortcut":
        act("bind_portal_shortcut", { accelerator }, "已请桌面重新绑定快捷键。");
        return;
      case "enable-accessibility":
        act("request_accessibility_permission", {}, "已请求开启辅助功能。");
        return;
      case "allow-remote-input":
        setStatus("working", "请在桌面弹出的对话框中允许 Tessivo 使用键盘输入。");
        act("allow_remote_input", {}, remoteInputAllowedText(status.remoteDesktopVersion));
        return;
      case "bind-command":
        return;
    }
  };

  const onConfirmPlan = () => {
    setPlan(null);
    act("add_gnome_keybinding", { accelerator }, "已在 GNOME 键盘设置中添加快捷键。");
  };

  const keybindingPresent = status.shortcut.via === "gnome-keybinding" && status.shortcut.detail !== undefined;

  return (
    <section class="setting-block this-desktop">
      <div class="section-title">
        <h2>本桌面</h2>
        <span class="hint">{sessionLabel(status)}</span>
      </div>
      <ul class="desktop-rows">
        {ROWS.map(([key, label]) => {
          const row = status[key];
          const action = row.works ? null : fixLabel(row.fix);
          return (
            <li class={row.works ? "desktop-row works" : "desktop-row broken"} data-row={key} key={key}>
              <span class="desktop-row-label">{label}</span>
              <span class="desktop-row-state">{stateLabel(row)}</span>
              <span class="desktop-row-text">{rowText(key, row, shortcutText)}</span>
              {action && row.fix ? (
                <button type="button" class="desktop-fix" disabled={busy} onClick={() => onFix(row.fix as Fix)}>
                  {action}
                </button>
              ) : null}
            </li>
          );
        })}
      </ul>
      {plan ? (
        <div class="keybinding-plan" role="dialog" aria-label="将添加的快捷键">
          <p>将在 GNOME 键盘设置中添加：</p>
          <dl class="provider-meta">
            <dt>名称</dt>
            <dd>{plan.name}</dd>
            <dt>按键</dt>
            <dd>{plan.binding}</dd>
            <dt>命令</dt>
            <dd>{plan.command}</dd>
          </dl>
          <div class="key-row">
            <button type="button" class="key-save plan-confirm" onClick={onConfirmPlan}>
              确认添加
            </button>
            <button type="button" class="plan-cancel" onClick={() => setPlan(null)}>
              取消
            </button>
          </div>
        </div>
      ) : null}
      {keybindingPresent && !plan ? (
        <button
          type="button"
          class="desktop-remove"
          disabled={busy}
          onClick={() => act("remove_gnome_keybinding", {}, "已从 GNOME 键盘设置中移除快捷键。")}
        >
          移除快捷键
        </button>
      ) : null}
    </section>
  );
}
