/** The kind of the settings view's status line; also its style class. */
export type StatusState = "idle" | "working" | "ok" | "error";

export interface Status {
  state: StatusState;
  message: string;
}

export const INITIAL_STATUS: Status = {
  state: "idle",
  message: "可在测试框中输入并框选文字，再按快捷键进行测试。",
};
