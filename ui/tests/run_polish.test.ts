import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { WAITING_FOR_CONSENT, createPolishRunner } from "../src/run_polish";
import type { Preferences } from "../src/preferences";

type Answer = { value?: unknown; error?: unknown; afterMs?: number };

// A scripted native side: each command answers as told, after an optional delay on the fake clock.
function fakeNative(answers: Record<string, Answer>) {
  const calls: { command: string; args?: Record<string, unknown>; at: number }[] = [];
  const invoke = <T>(command: string, args?: Record<string, unknown>): Promise<T> => {
    calls.push({ command, args, at: Date.now() });
    const answer = answers[command] ?? {};
    return new Promise<T>((resolve, reject) => {
      setTimeout(() => ("error" in answer ? reject(answer.error) : resolve(answer.value as T)), answer.afterMs ?? 0);
    });
  };
  return { invoke, calls };
}

const PREFS: Preferences = {
  providerId: "kimi",
  modelId: "kimi-k2.7-code",
  shortcut: "Alt+KeyJ",
  systemPrompt: "p",
  customBaseUrl: "http://127.0.0.1:8080/v1",
  customTimeoutSeconds: 90,
};

function setup(answers: Record<string, Answer>, prefs: () => Preferences = () => PREFS) {
  const native = fakeNative(answers);
  const statuses: [string, string][] = [];
  const runner = createPolishRunner({
    invoke: native.invoke,
    preferences: prefs,
    setStatus: (state, message) => statuses.push([state, message]),
    now: () => Date.now(),
  });
  return { runner, statuses, calls: native.calls };
}

const OUTCOME = { inputChars: 12, outputChars: 9, delivery: "popup" };

describe("runPolish", () => {
  beforeEach(() => {
    vi.useFakeTimers({ now: 0 });
  });
  afterEach(() => {
    vi.useRealTimers();
  });

  test("pauses 50 ms after showing, then keeps the window up 700 ms from when it answered", async () => {
    const { runner, calls, statuses } = setup({
      show_progress_window: { value: null, afterMs: 30 },
      polish_current_selection: { value: OUTCOME, afterMs: 100 },
    });
    const done = runner.run();
    expect(statuses).toEqual([["working", "正在读取选区并优化..."]]);
    await vi.runAllTimersAsync();
    await done;
    expect(calls.map((c) => [c.command, c.at])).toEqual([
      ["show_progress_window", 0],
      ["polish_current_selection", 80],
      ["hide_progress_window", 730],
    ]);
    expect(calls[1].args).toEqual({
      settings: expect.objectContaining({ providerId: "kimi", model: "kimi-k2.7-code", systemPrompt: "p" }),
    });
    expect(statuses.at(-1)).toEqual(["ok", "已用 Kimi / K2.7 Code 优化，并在结果窗口展示：12 字符 -> 9 字符。"]);
    expect(runner.busy).toBe(false);
  });

  test("a polish longer than the minimum hides at once", async () => {
    const { runner, calls } = setup({
      polish_current_selection: { value: { ...OUTCOME, delivery: "replaced" }, afterMs: 2000 },
    });
    const done = runner.run();
    await vi.runAllTimersAsync();
    await done;
    expect(calls.at(-1)).toMatchObject({ command: "hide_progress_window", at: 2050 });
  });

  test.each([
    ["replaced", PREFS, "已用 Kimi / K2.7 Code 原位替换：3 字符 -> 4 字符。"],
    ["something-new", PREFS, "已用 Kimi / K2.7 Code 原位替换：3 字符 -> 4 字符。"],
    ["popup", PREFS, "已用 Kimi / K2.7 Code 优化，并在结果窗口展示：3 字符 -> 4 字符。"],
    ["replaced", { ...PREFS, providerId: "custom", modelId: "qwen2.5:7b" }, "已用 自定义 / qwen2.5:7b 原位替换：3 字符 -> 4 字符。"],
    // A rewrite the desktop would not let us paste says why after the counts.
    ["popup", PREFS, "已用 Kimi / K2.7 Code 优化，并在结果窗口展示：3 字符 -> 4 字符。没有得到远程输入授权。", "没有得到远程输入授权。"],
  ] as const)("delivery %s with %o is reported as '%s'", async (delivery, prefs, message, notice?: string) => {
    const { runner, statuses } = setup(
      {
        polish_current_selection: {
          value: { inputChars: 3, outputChars: 4, delivery, ...(notice ? { notice } : {}) },
        },
      },
      () => prefs,
    );
    const done = runner.run();
    await vi.runAllTimersAsync();
    await done;
    expect(statuses.at(-1)).toEqual(["ok", message]);
  });

  test("while the desktop asks for consent the status says the run waits for the user", async () => {
    const native = fakeNative({ polish_current_selection: { value: OUTCOME, afterMs: 500 } });
    const statuses: [string, string][] = [];
    const handlers = new Map<string, (payload: unknown) => void>();
    const runner = createPolishRunner({
      invoke: native.invoke,
      preferences: () => PREFS,
      setStatus: (state, message) => statuses.push([state, message]),
      listen: <T,>(name: string, handler: (payload: T) => void) => {
        handlers.set(name, handler as (payload: unknown) => void);
        return () => handlers.delete(name);
      },
      now: () => Date.now(),
    });
    const done = runner.run();
    await vi.advanceTimersByTimeAsync(100);
    handlers.get("polish-consent")?.({ waiting: true });
    expect(statuses.at(-1)).toEqual(["working", WAITING_FOR_CONSENT]);
    await vi.runAllTimersAsync();
    await done;
    expect(statuses.at(-1)?.[0]).toBe("ok");
    expect(handlers.has("polish-consent")).toBe(false);
  });

  test("a failing polish shows the core's text and still honours the minimum", async () => {
    const { runner, calls, statuses } = setup({ polish_current_selection: { error: "请先选中需要优化的文字。" } });
    const done = runner.run();
    await vi.runAllTimersAsync();
    await done;
    expect(statuses.at(-1)).toEqual(["error", "请先选中需要优化的文字。"]);
    expect(calls.at(-1)).toMatchObject({ command: "hide_progress_window", at: 700 });
  });

  test("when showing fails the polish runs at once and hiding has no minimum", async () => {
    const { runner, calls, statuses } = setup({
      show_progress_window: { error: "找不到Tessivo进度窗口。" },
      polish_current_selection: { value: OUTCOME, afterMs: 10 },
      hide_progress_window: { error: "无法关闭Tessivo进度：gone" },
    });
    const done = runner.run();
    await vi.runAllTimersAsync();
    await done;
    expect(calls.map((c) => [c.command, c.at])).toEqual([
      ["show_progress_window", 0],
      ["polish_current_selection", 0],
      ["hide_progress_window", 10],
    ]);
    expect(statuses.at(-1)?.[0]).toBe("ok");
    expect(runner.busy).toBe(false);
  });

  test("a second press while busy is dropped without a message; the next one after runs", async () => {
    const { runner, calls, statuses } = setup({ polish_current_selection: { value: OUTCOME, afterMs: 300 } });
    const first = runner.run();
    expect(runner.busy).toBe(true);
    await vi.advanceTimersByTimeAsync(100);
    await runner.run();
    await vi.runAllTimersAsync();
    await first;
    expect(calls.filter((c) => c.command === "polish_current_selection")).toHaveLength(1);
    expect(statuses.filter(([state]) => state === "working")).toHaveLength(1);

    const again = runner.run();
    await vi.runAllTimersAsync();
    await again;
    expect(calls.filter((c) => c.command === "polish_current_selection")).toHaveLength(2);
  });

  test("reads the live preferences at each press", async () => {
    let prefs = PREFS;
    const { runner, calls, statuses } = setup({ polish_current_selection: { value: OUTCOME } }, () => prefs);
    const first = runner.run();
    await vi.runAllTimersAsync();
    await first;
    prefs = { ...PREFS, modelId: "kimi-k2.6" };
    const second = runner.run();
    await vi.runAllTimersAsync();
    await second;
    const models = calls
      .filter((c) => c.command === "polish_current_selection")
      .map((c) => (c.args?.settings as { model: string }).model);
    expect(models).toEqual(["kimi-k2.7-code", "kimi-k2.6"]);
    expect(statuses.at(-1)?.[1]).toContain("Kimi / K2.6 ");
  });
  test("an action runs with its own settings and names itself to the core and in the status", async () => {
    const { runner, calls, statuses } = setup({ polish_current_selection: { value: { ...OUTCOME, delivery: "replaced" } } });
    const settings = { providerId: "gpt", protocol: "openai-chat", baseUrl: "https://x/v1", model: "m", systemPrompt: "Translate." };
    const done = runner.run({ id: "translate-en", name: "译成英文", resolved: { settings, providerName: "GPT", modelName: "M" } });
    await vi.runAllTimersAsync();
    await done;
    expect(calls.find((c) => c.command === "polish_current_selection")?.args).toEqual({ settings, actionId: "translate-en" });
    expect(statuses.at(-1)).toEqual(["ok", "“译成英文”已用 GPT / M 原位替换：12 字符 -> 9 字符。"]);
  });
});
