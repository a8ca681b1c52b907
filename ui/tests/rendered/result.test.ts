import { describe, expect, test } from "vitest";
import { useViews, type OpenView } from "./harness";

const WAIT = { timeout: 5_000, interval: 25 };


const open = useViews({ view: "result", width: 500, height: 400 });

const RESULT = { text: "  整理后的文字，\n保留原意。 ", inputChars: 12, outputChars: 9 };
const ok = (value: unknown) => ({ ok: true as const, value });
const fetches = async (v: OpenView) => (await v.calls("get_latest_polish_result")).length;
const shown = (v: OpenView) => v.page.locator(".result-text").inputValue();
const copyLabel = (v: OpenView) => v.page.locator(".result-copy").innerText();
const focusWindow = (v: OpenView) => v.page.evaluate(() => window.dispatchEvent(new Event("focus")));

describe("result view", () => {
  test("waits with the loading line until the event brings the result", async () => {
    const v = await open();
    await expect.poll(() => fetches(v), WAIT).toBe(1);
    expect(await v.page.locator(".result-loading").innerText()).toBe("正在准备优化结果...");
    expect(await v.page.locator(".result-footer").count()).toBe(0);
    await v.screenshot("result-loading-500x400");

    await v.dispatch("polish-result", RESULT);
    expect(await shown(v)).toBe(RESULT.text);
    expect(await v.page.locator(".result-text").getAttribute("aria-label")).toBe("优化后的文字");
    expect(await v.page.locator(".result-text").getAttribute("readonly")).not.toBeNull();
    expect(await v.page.locator(".result-counts").innerText()).toBe("12 字符 → 9 字符");
    expect(await copyLabel(v)).toBe("复制结果");
  });

  test("a blank fetched text is not shown, a blank event is, and an empty fetch never takes a result away", async () => {
    const v = await open({ replies: { get_latest_polish_result: ok({ text: " \n\u3000", inputChars: 1, outputChars: 1 }) } });
    await expect.poll(() => fetches(v), WAIT).toBe(1);
    expect(await v.page.locator(".result-loading").count()).toBe(1);

    await v.dispatch("polish-result", { text: "   ", inputChars: 3, outputChars: 3 });
    expect(await shown(v)).toBe("   ");

    await v.setReply("get_latest_polish_result", ok(RESULT));
    await focusWindow(v);
    await expect.poll(() => shown(v), WAIT).toBe(RESULT.text);

    await v.setReply("get_latest_polish_result", ok(null));
    await focusWindow(v);
    await v.setReply("get_latest_polish_result", { ok: false, error: "无法读取最近的优化结果。" });
    await v.page.evaluate(() => document.dispatchEvent(new Event("visibilitychange")));
    await expect.poll(() => fetches(v), WAIT).toBe(4);
    expect(await shown(v)).toBe(RESULT.text);
  });

  test("copy labels: copied, failed, and back to the plain label when a result is shown again", async () => {
    const v = await open({ replies: { get_latest_polish_result: ok(RESULT) } });
    await expect.poll(() => shown(v), WAIT).toBe(RESULT.text);
    await v.page.locator(".result-copy").click();
    await expect.poll(() => copyLabel(v), WAIT).toBe("已复制");
    expect((await v.calls("copy_result_text")).map((c) => c.args)).toEqual([{ text: RESULT.text }]);
    await v.screenshot("result-500x400");

    // Coming back to the window finds the same result and offers the copy again.
    await focusWindow(v);
    await expect.poll(() => copyLabel(v), WAIT).toBe("复制结果");

    await v.setReply("copy_result_text", { ok: false, error: "无法访问剪贴板：busy" });
    await v.page.locator(".result-copy").click();
    await expect.poll(() => copyLabel(v), WAIT).toBe("复制失败");
    await v.setReply("get_latest_polish_result", ok(null));
    await focusWindow(v);
    await expect.poll(() => fetches(v), WAIT).toBe(3);
    expect(await copyLabel(v)).toBe("复制失败");

    await v.dispatch("polish-result", { ...RESULT, text: "新的结果" });
    expect(await copyLabel(v)).toBe("复制结果");
    expect(await shown(v)).toBe("新的结果");
  });

  test("the replace button: offered only for a source that takes it, sends the text, says when it failed", async () => {
    const replaceButton = (v: OpenView) => v.page.locator(".result-replace");
    const v = await open({ replies: { get_latest_polish_result: ok(RESULT) } });
    await expect.poll(() => shown(v), WAIT).toBe(RESULT.text);
    expect(await replaceButton(v).count()).toBe(0);

    await v.dispatch("polish-result", { ...RESULT, canReplace: false });
    expect(await replaceButton(v).count()).toBe(0);

    await v.dispatch("polish-result", { ...RESULT, canReplace: true });
    expect(await replaceButton(v).innerText()).toBe("替换原文");
    await v.screenshot("result-replace-500x400");
    await replaceButton(v).click();
    await expect.poll(async () => (await v.calls("replace_source_text")).map((c) => c.args), WAIT).toEqual([
      { text: RESULT.text },
    ]);
    expect(await replaceButton(v).innerText()).toBe("替换原文");

    await v.setReply("replace_source_text", { ok: false, error: "无法替换原文：原文所在的窗口已关闭或无法激活。" });
    await replaceButton(v).click();
    await expect.poll(() => replaceButton(v).innerText(), WAIT).toBe("替换失败");
    expect(await v.calls("copy_result_text")).toEqual([]);

    await v.dispatch("polish-result", { ...RESULT, text: "新的结果", canReplace: true });
    expect(await replaceButton(v).innerText()).toBe("替换原文");
  });

  test("the close button and Escape, even from the copy button, hide the window", async () => {
    const v = await open({
      replies: { get_latest_polish_result: ok(RESULT), hide_result_window: { ok: false, error: "找不到优化结果窗口。" } },
    });
    await expect.poll(() => shown(v), WAIT).toBe(RESULT.text);
    await v.page.locator(".result-close").click();
    await v.page.locator(".result-copy").focus();
    await v.page.keyboard.press("Escape");
    await expect.poll(async () => (await v.calls("hide_result_window")).length, WAIT).toBe(2);
    expect(await shown(v)).toBe(RESULT.text);
    expect(await v.calls("copy_result_text")).toEqual([]);
  });

  test("three rows fill the window exactly, whatever the length of the text", async () => {
    const v = await open({ replies: { get_latest_polish_result: ok({ ...RESULT, text: "很长的一段。\n".repeat(200) }) } });
    await v.page.locator(".result-text").waitFor();
    const box = await v.page.locator(".result-shell").boundingBox();
    expect(box?.height).toBe(400);
    expect(await v.page.evaluate(() => document.documentElement.scrollHeight)).toBe(400);
    const footer = await v.page.locator(".result-footer").boundingBox();
    expect(footer!.y + footer!.height).toBeLessThanOrEqual(400 - 20 + 1);
  });

  test("at 440 px or narrower the copy button takes the full width", async () => {
    const v = await open({ width: 380, height: 280, replies: { get_latest_polish_result: ok(RESULT) } });
    await v.page.locator(".result-copy").waitFor();
    const button = await v.page.locator(".result-copy").boundingBox();
    expect(button?.width).toBe(380 - 40);
    await v.screenshot("result-380x280");
  });

  test("marks the changes under the rewrite when the original comes with it", async () => {
    const v = await open();
    await v.dispatch("polish-result", { ...RESULT, text: "我们明天去公园", original: "我们今天去公园" });
    expect(await v.page.locator(".result-changes del").allInnerTexts()).toEqual(["今"]);
    expect(await v.page.locator(".result-changes ins").allInnerTexts()).toEqual(["明"]);
    await v.screenshot("result-changes-500x400");
    // A record without the original shows no changes at all.
    await v.dispatch("polish-result", RESULT);
    expect(await v.page.locator(".result-changes").count()).toBe(0);
  });
});
