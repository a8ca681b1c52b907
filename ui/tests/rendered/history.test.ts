import { describe, expect, test } from "vitest";
import { useViews, type OpenView } from "./harness";

const WAIT = { timeout: 5_000, interval: 25 };

const open = useViews({ width: 520, height: 760 });

const ok = (value: unknown) => ({ ok: true as const, value });
const entry = (over: Record<string, unknown>) => ({
  id: 1,
  time: Date.UTC(2026, 11, 16, 9, 30),
  action: "polish",
  providerId: "deepseek",
  model: "deepseek-chat",
  source: "mousepad",
  original: "",
  rewrite: "",
  delivery: "",
  error: "",
  ...over,
});
const ENTRIES = [
  entry({ id: 3, original: "我们今天去公园", rewrite: "我们明天去公园", delivery: "replaced" }),
  entry({ id: 2, original: "the quick fox", rewrite: "the slow fox", delivery: "popup", source: "" }),
  entry({ id: 1, original: "too long", error: "请先在 App 设置中保存 API Key。" }),
];

async function openHistory(v: OpenView) {
  await v.page.locator(".history-details summary").click();
  await expect.poll(async () => (await v.calls("list_history")).length, WAIT).toBeGreaterThan(0);
}

describe("history view", () => {
  test("lists the runs newest first with their changes marked, and copies either side", async () => {
    const v = await open({ replies: { list_history: ok({ total: 3, entries: ENTRIES }) } });
    await openHistory(v);
    expect((await v.calls("list_history"))[0].args).toEqual({ offset: 0, limit: 20 });
    const items = v.page.locator(".history-entry");
    await expect.poll(() => items.count(), WAIT).toBe(3);

    const first = items.nth(0);
    expect(await first.locator("del").allInnerTexts()).toEqual(["今"]);
    expect(await first.locator("ins").allInnerTexts()).toEqual(["明"]);
    expect(await first.locator(".history-outcome").innerText()).toBe("已替换原文");
    expect(await first.locator(".history-source").innerText()).toBe("mousepad");
    const second = items.nth(1);
    expect(await second.locator("del").allInnerTexts()).toEqual(["quick"]);
    expect(await second.locator("ins").allInnerTexts()).toEqual(["slow"]);
    expect(await second.locator(".history-outcome").innerText()).toBe("结果窗口");
    const failed = items.nth(2);
    expect(await failed.locator(".history-outcome").innerText()).toBe("失败");
    expect(await failed.locator(".history-error").innerText()).toBe("请先在 App 设置中保存 API Key。");
    expect(await failed.locator(".history-copy-rewrite").isDisabled()).toBe(true);
    await v.screenshot("history-520x760", true);

    await first.locator(".history-copy-original").click();
    await first.locator(".history-copy-rewrite").click();
    await expect.poll(async () => (await v.calls("copy_result_text")).map((c) => c.args.text), WAIT).toEqual([
      "我们今天去公园",
      "我们明天去公园",
    ]);
  });

  test("the switch is the page's preference, synced at load and on change; clearing asks twice", async () => {
    const v = await open({
      storage: { "tessivo.saveHistory": "false" },
      replies: { list_history: ok({ total: 1, entries: ENTRIES.slice(0, 1) }) },
    });
    await expect.poll(async () => (await v.calls("set_history_enabled")).map((c) => c.args), WAIT).toEqual([
      { enabled: false },
    ]);
    await openHistory(v);
    const toggle = v.page.locator(".history-switch");
    expect(await toggle.isChecked()).toBe(false);
    await toggle.click();
    await expect.poll(async () => (await v.calls("set_history_enabled")).length, WAIT).toBe(2);
    expect((await v.calls("set_history_enabled"))[1].args).toEqual({ enabled: true });
    expect((await v.storage())["tessivo.saveHistory"]).toBe("true");

    const clear = v.page.locator(".history-clear");
    await clear.click();
    expect(await clear.innerText()).toBe("再点一次确认清除");
    expect(await v.calls("clear_history")).toEqual([]);
    await v.setReply("list_history", ok({ total: 0, entries: [] }));
    await clear.click();
    await expect.poll(async () => (await v.calls("clear_history")).length, WAIT).toBe(1);
    await expect.poll(() => v.page.locator(".history-empty").innerText(), WAIT).toBe("还没有历史记录。");
    expect(await v.page.locator(".status").innerText()).toBe("历史已清除。");
  });
});
