import { describe, expect, test } from "vitest";
import { useViews } from "./harness";

const open = useViews({ view: "progress", width: 320, height: 94 });

describe("progress view", () => {
  test("a static notice with a spinner, announced assertively, calling nothing", async () => {
    const v = await open();
    const shell = v.page.locator(".progress-shell");
    expect(await shell.getAttribute("role")).toBe("status");
    expect(await shell.getAttribute("aria-live")).toBe("assertive");
    expect(await v.page.locator(".progress-spinner").getAttribute("aria-hidden")).toBe("true");
    expect(await v.page.locator(".progress-copy > *").allTextContents()).toEqual(["Tessivo正在更改中", "正在优化所选文字"]);
    expect(await shell.boundingBox()).toEqual({ x: 0, y: 0, width: 320, height: 94 });
    await v.screenshot("progress-320x94");
    expect(await v.calls()).toEqual([]);
  });

  test("a long title is cut on one line and the spinner keeps its size", async () => {
    const v = await open();
    await v.page.locator(".progress-title").evaluate((el) => (el.textContent = "Tessivo正在更改中".repeat(6)));
    const title = await v.page.locator(".progress-title").evaluate((el) => ({
      cut: el.scrollWidth > el.clientWidth,
      lines: Math.round(el.getBoundingClientRect().height / parseFloat(getComputedStyle(el).lineHeight)),
      overflow: getComputedStyle(el).textOverflow,
    }));
    expect(title).toEqual({ cut: true, lines: 1, overflow: "ellipsis" });
    // Layout size, not the bounding box, which grows while the ring is turned.
    const spinner = await v.page.locator(".progress-spinner").evaluate((el) => [
      (el as HTMLElement).offsetWidth,
      (el as HTMLElement).offsetHeight,
    ]);
    expect(spinner).toEqual([24, 24]);
  });

  test.each([
    [false, "0.7s", "infinite"],
    [true, "0.001s", "1"],
  ])("reduced motion %s: the spinner turns every %s, %s times", async (reducedMotion, duration, count) => {
    const v = await open({ reducedMotion });
    const animation = await v.page
      .locator(".progress-spinner")
      .evaluate((el) => [getComputedStyle(el).animationDuration, getComputedStyle(el).animationIterationCount]);
    expect(animation).toEqual([duration, count]);
  });
});
