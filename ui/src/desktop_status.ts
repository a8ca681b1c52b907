// The state of the current desktop session as the native side reports it, and what the
// settings page makes of it: which way the shortcut goes, and one line and one action per row.

export type Fix =
  | "add-keybinding"
  | "bind-shortcut"
  | "bind-command"
  | "enable-accessibility"
  | "allow-remote-input";

export interface StatusRow {
  works: boolean;
  via: string;
  detail?: string;
  fix: Fix | null;
}

export interface DesktopStatus {
  session: string;
  desktop: string;
  shortcut: StatusRow;
  capture: StatusRow;
  paste: StatusRow;
  /**
   * The desktop's RemoteDesktop portal version, 0 when there is none: from version 2 on the
   * desktop keeps the permission (it asks once), version 1 asks again after every start.
   */
  remoteDesktopVersion: number;
}

const FIXES = new Set<string>([
  "add-keybinding",
  "bind-shortcut",
  "bind-command",
  "enable-accessibility",
  "allow-remote-input",
]);

function parseRow(value: unknown): StatusRow | null {
  if (!value || typeof value !== "object") return null;
  const row = value as Record<string, unknown>;
  if (typeof row.works !== "boolean" || typeof row.via !== "string") return null;
  const fix = typeof row.fix === "string" && FIXES.has(row.fix) ? (row.fix as Fix) : null;
  const detail = typeof row.detail === "string" && row.detail !== "" ? row.detail : undefined;
  return { works: row.works, via: row.via, fix, ...(detail ? { detail } : {}) };
}

/** The native answer, or null when it is missing or not of this shape (an older native side). */
export function parseDesktopStatus(value: unknown): DesktopStatus | null {
  if (!value || typeof value !== "object") return null;
  const record = value as Record<string, unknown>;
  const shortcut = parseRow(record.shortcut);
  const capture = parseRow(record.capture);
  const paste = parseRow(record.paste);
  if (typeof record.session !== "string" || !shortcut || !capture || !paste) return null;
  const desktop = typeof record.desktop === "string" ? record.desktop : "";
  const portal = record.portal as Record<string, unknown> | undefined;
  const remoteDesktopVersion =
    portal && typeof portal.remoteDesktop === "number" ? portal.remoteDesktop : 0;
  return { session: record.session, desktop, shortcut, capture, paste, remoteDesktopVersion };
}

/** What the page says once remote input was allowed, true to the portal's version. */
export function remoteInputAllowedText(version: number): string {
  return version >= 2
    ? "已允许远程输入，之后不会再询问。"
    : "已允许远程输入。这个桌面在 Tessivo 每次启动后都会再询问一次。";
}

/**
 * How the page's shortcut reaches the program: the framework's X key grab, the desktop's
 * shortcut portal, or the desktop's own key settings running the command (no grab at all: in a
 * Wayland session a grab would fire only over XWayland windows).
 */
export type ShortcutRoute = "grab" | "portal" | "desktop";

export function shortcutRoute(status: DesktopStatus | null): ShortcutRoute {
  if (!status || status.session !== "wayland") return "grab";
  return status.shortcut.via === "portal" ? "portal" : "desktop";
}

/** Whether the view is shown: only where something differs from an X11 session. */
export function showsDesktopView(status: DesktopStatus | null): status is DesktopStatus {
  return status !== null && status.session === "wayland";
}

export const COMMAND_LINE = "tessivo --polish-selection";

export function sessionLabel(status: DesktopStatus): string {
  const session = status.session === "wayland" ? "Wayland" : status.session === "x11" ? "X11" : "未知会话";
  return status.desktop ? `${session} · ${status.desktop}` : session;
}

/** One line per row, in the page's words; `shortcut` is the page's shortcut as shown. */
export function rowText(row: "shortcut" | "capture" | "paste", state: StatusRow, shortcut: string): string {
  switch (row) {
    case "shortcut":
      if (state.via === "portal") {
        return state.works ? `桌面已分配按键：${state.detail ?? shortcut}` : "桌面还没有为 Tessivo 分配按键。";
      }
      if (state.via === "gnome-keybinding") {
        return state.works
          ? `GNOME 键盘设置中的 ${shortcut} 会启动 Tessivo。`
          : state.detail
            ? `GNOME 键盘设置中的按键已过期（${state.detail}），需要更新为 ${shortcut}。`
            : `GNOME 键盘设置中还没有 ${shortcut}。`;
      }
      if (state.via === "command") return `请在桌面的快捷键设置中让 ${shortcut} 运行 ${COMMAND_LINE}。`;
      return `已监听 ${shortcut}`;
    case "capture":
      return state.works ? "通过辅助功能读取选中文字。" : "辅助功能未开启，无法读取选中文字。";
    case "paste":
      if (state.via === "none") return "这个桌面不提供远程输入，结果会显示在结果窗口中。";
      if (state.via === "remote-desktop") {
        return state.works ? "已允许远程输入，结果会直接粘贴。" : "还没有允许远程输入，结果会显示在结果窗口中。";
      }
      return "结果会直接粘贴。";
  }
}

/**
 * The row's state in one word. A key bound in the desktop's own settings is out of Tessivo's
 * sight: it is not known to be missing, only that it has to be set there.
 */
export function stateLabel(state: StatusRow): string {
  if (state.works) return "可用";
  return state.via === "command" ? "需在桌面设置" : "不可用";
}

/** The button of a fix; bind-command has none (the user binds the command in the desktop). */
export function fixLabel(fix: Fix | null): string | null {
  switch (fix) {
    case "add-keybinding":
      return "添加快捷键";
    case "bind-shortcut":
      return "重新绑定";
    case "enable-accessibility":
      return "开启辅助功能";
    case "allow-remote-input":
      return "允许远程输入";
    default:
      return null;
  }
}
