import { describe, expect, test } from "vitest";
import { DEFAULT_SYSTEM_PROMPT } from "../../src/prompts";
import { findProvider } from "../../src/catalog";
import { MAX_PROMPT_CHARS, PROMPT_TOO_LONG } from "../../src/limits";
import { useViews, type OpenView } from "./harness";

const WAIT = { timeout: 5_000, interval: 25 };


const open = useViews({ width: 520, height: 760 });

const text = (v: OpenView, selector: string) => v.page.locator(selector).innerText();
const commands = async (v: OpenView) => (await v.calls()).map((c) => c.command);

describe("settings view at load", () => {
  test("sends its requests in order and shows the defaults", async () => {
    const v = await open({ replies: { "framework:version": { ok: true, value: "0.2.0" } } });
    await expect.poll(() => commands(v), WAIT).toEqual([
      "framework:version",
      "sync_polish_settings",
      "sync_actions",
      "get_api_key_status",
      "get_accessibility_status",
      "get_desktop_status",
      "get_launch_at_login",
      "get_session_info",
      "set_history_enabled",
      "framework:shortcut_unregister_all",
      "framework:shortcut_register",
      // The action picker's shortcut, registered on its own after the main one.
      "framework:shortcut_register",
    ]);
    const calls = await v.calls();
    const deepseek = findProvider("deepseek");
    expect(calls[1].args).toEqual({
      settings: {
        providerId: "deepseek",
        protocol: "openai-chat",
        baseUrl: deepseek.baseUrl,
        model: "deepseek-v4-flash",
        systemPrompt: DEFAULT_SYSTEM_PROMPT,
      },
    });
    expect((calls[2].args.actions as { id: string }[]).map((action) => action.id)).toEqual([
      "polish",
      "translate-en",
      "shorter",
      "formal",
      "proofread",
    ]);
    expect(calls[3].args).toEqual({ providerId: "deepseek" });
    expect(calls[5].args).toEqual({ accelerator: "Alt+KeyJ" });
    expect(calls[8].args).toEqual({ enabled: true });
    expect(calls[10].args).toEqual({ accelerators: ["Alt+KeyJ"] });
    expect(calls[11].args).toEqual({ accelerators: ["Alt+Shift+KeyJ"] });
    expect(await v.page.locator(".this-desktop").count()).toBe(0);

    await expect.poll(() => text(v, ".shortcut-status"), WAIT).toBe("已监听 Alt + J");
    expect(await text(v, ".eyebrow")).toBe("DESKTOP 0.2.0");
    expect(await text(v, ".footer-version")).toBe("版本 0.2.0 · com.corvane.tessivo");
    expect(await text(v, ".primary-shortcut")).toBe("Alt + J");
    // Outside sway there is nothing to bind.
    expect(await v.page.locator(".compositor-binding").count()).toBe(0);
    expect(await text(v, ".selection-test-header")).toContain("框选文字后按 Alt + J");
    expect(await v.page.locator(".selection-test-input").inputValue()).toBe("测试当前选区");
    expect(await text(v, ".status")).toBe("可在测试框中输入并框选文字，再按快捷键进行测试。");
    expect(await v.page.locator(".status").getAttribute("class")).toBe("status idle");
    expect(await text(v, ".pill")).toBe("未配置 API");
    // The badge is an object of its own for screen readers, announced when it changes.
    expect(await v.page.getByRole("status").innerText()).toBe("未配置 API");
    expect(await v.page.locator(".key-input").getAttribute("placeholder")).toBe("粘贴 API Key");
    expect(await text(v, ".provider-meta")).toMatch(/URL\s+https:\/\/\S+\s+模型\s+deepseek-v4-flash\s+协议\s+OpenAI Chat/);
    expect(await v.page.locator(".prompt-details").getAttribute("open")).toBeNull();
    expect(await v.page.title()).toBe("Tessivo");
    expect(await v.page.locator("html").getAttribute("lang")).toBe("en");
    const stored = await v.storage();
    expect(stored).toMatchObject({
      "tessivo.shortcut": "Alt+KeyJ",
      "tessivo.systemPrompt": DEFAULT_SYSTEM_PROMPT,
      "tessivo.pickerShortcut": "Alt+Shift+KeyJ",
    });
    // Besides those, only the list of actions, stored at the first start so that later presets
    // never change it.
    expect(Object.keys(stored).sort()).toEqual([
      "tessivo.actions",
      "tessivo.pickerShortcut",
      "tessivo.shortcut",
      "tessivo.systemPrompt",
    ]);
    await v.screenshot("settings-520x760");
    await v.page.locator(".prompt-details summary").click();
    await v.page.locator(".footer-licence summary").click();
    await v.screenshot("settings-520x760-full", true);
  });

  test("a failing version, key status and registration leave the defaults and say so", async () => {
    const v = await open({
      replies: {
        "framework:version": { ok: false, error: "no version" },
        get_api_key_status: { ok: false, error: "无法访问系统凭据：locked" },
        "framework:shortcut_register": { ok: false, error: "组合键已被占用" },
      },
    });
    await expect.poll(() => text(v, ".shortcut-status"), WAIT).toBe("快捷键注册失败：组合键已被占用");
    expect(await text(v, ".eyebrow")).toBe("DESKTOP 0.1.0");
    expect(await text(v, ".pill")).toBe("未配置 API");
  });

  test("any view other than result or progress is the settings view", async () => {
    const v = await open({ view: "bogus" });
    expect(await v.page.locator(".settings-shell").count()).toBe(1);
  });
});

describe("accessibility", () => {
  test("the button waits for the first answer and goes once focus finds the permission", async () => {
    const v = await open({ replies: { get_accessibility_status: "hold" } });
    await expect.poll(() => commands(v), WAIT).toContain("get_accessibility_status");
    expect(await v.page.locator(".permission-action").count()).toBe(0);
    await v.release("get_accessibility_status", { ok: true, value: { trusted: false } });
    await v.page.locator(".permission-action").waitFor();

    await v.setReply("get_accessibility_status", { ok: true, value: { trusted: true } });
    await v.page.evaluate(() => window.dispatchEvent(new Event("focus")));
    await v.page.locator(".permission-action").waitFor({ state: "detached" });
  });

  test.each([
    [{ ok: true, value: { trusted: true } }, "idle", "辅助功能权限已开启，可以直接使用快捷键。", 0],
    [{ ok: true, value: { trusted: false } }, "idle", "请在系统提示中打开辅助功能设置，开启Tessivo后返回即可。", 1],
    [{ ok: false, error: "无法开启辅助功能" }, "error", "无法开启辅助功能", 1],
  ] as const)("asking for the permission: %j", async (reply, state, message, buttons) => {
    const v = await open({
      replies: { get_accessibility_status: { ok: false, error: "x" }, request_accessibility_permission: reply },
    });
    await v.page.locator(".permission-action").click();
    await expect.poll(() => text(v, ".status"), WAIT).toBe(message);
    expect(await v.page.locator(".status").getAttribute("class")).toBe(`status ${state}`);
    expect(await v.page.locator(".permission-action").count()).toBe(buttons);
  });
});

describe("start at login", () => {
  const loginSwitch = (v: OpenView) => v.page.getByRole("switch", { name: "登录时启动" });

  test("the switch shows the entry's state, changes it, and reads it again on focus", async () => {
    const v = await open({ replies: { get_launch_at_login: "hold" } });
    await expect.poll(() => commands(v), WAIT).toContain("get_launch_at_login");
    await expect.poll(() => loginSwitch(v).isDisabled(), WAIT).toBe(true);
    await v.release("get_launch_at_login", { ok: true, value: { enabled: false } });
    await expect.poll(() => loginSwitch(v).isDisabled(), WAIT).toBe(false);
    expect(await loginSwitch(v).isChecked()).toBe(false);

    await v.setReply("set_launch_at_login", { ok: true, value: { enabled: true } });
    await loginSwitch(v).click();
    await expect.poll(() => loginSwitch(v).isChecked(), WAIT).toBe(true);
    expect((await v.calls("set_launch_at_login")).map((c) => c.args)).toEqual([{ enabled: true }]);

    // The user hid the entry by hand; the page finds out when its window is next focused.
    await v.setReply("get_launch_at_login", { ok: true, value: { enabled: false } });
    await v.page.evaluate(() => window.dispatchEvent(new Event("focus")));
    await expect.poll(() => loginSwitch(v).isChecked(), WAIT).toBe(false);
    await v.screenshot("settings-login-switch");
  });

  test("a refused change shows its text and the switch keeps what the entry says", async () => {
    const v = await open({
      replies: { set_launch_at_login: { ok: false, error: "无法创建自动启动目录：Permission denied" } },
    });
    await expect.poll(() => loginSwitch(v).isDisabled(), WAIT).toBe(false);
    await loginSwitch(v).click();
    await expect.poll(() => text(v, ".status"), WAIT).toBe("无法创建自动启动目录：Permission denied");
    expect(await v.page.locator(".status").getAttribute("class")).toBe("status error");
    expect(await loginSwitch(v).isChecked()).toBe(false);
    expect((await v.calls("get_launch_at_login")).length).toBe(2);
  });
});

describe("provider, model and prompt", () => {
  test("choosing a provider and a model updates the view, storage and the core", async () => {
    const v = await open({ storage: { "tessivo.modelId.claude": "claude-retired" } });
    await expect.poll(() => commands(v), WAIT).toContain("framework:shortcut_register");
    await v.page.locator(".key-input").fill("typed but not saved");
    await v.setReply("get_api_key_status", { ok: true, value: { saved: true } });

    await v.page.locator(".provider", { hasText: "Claude" }).click();
    await expect.poll(() => text(v, ".pill"), WAIT).toBe("Claude 已配置");
    expect(await v.page.locator(".key-input").inputValue()).toBe("");
    expect(await v.page.locator(".key-input").getAttribute("placeholder")).toBe("已保存，输入新 key 可覆盖");
    expect(await text(v, ".provider.selected .row-name")).toBe("Claude");
    expect(await v.page.locator(".model").allInnerTexts()).toHaveLength(3);
    expect(await text(v, ".model.selected .row-name")).toBe("Haiku 4.5");
    expect(await text(v, ".setting-block:nth-child(3) .hint")).toBe("Claude");
    expect(await text(v, ".setting-block:nth-child(4) .hint")).toBe("Anthropic API Key");
    expect(await text(v, ".provider-meta")).toContain("Anthropic Messages");

    await v.page.locator(".model").nth(1).click();
    expect(await text(v, ".model.selected .row-name")).toBe("Sonnet 5");
    expect(await text(v, ".provider-meta dd:nth-of-type(2)")).toBe("claude-sonnet-5");

    const syncs = (await v.calls("sync_polish_settings")).map((c) => (c.args.settings as { model: string }).model);
    expect(syncs).toEqual(["deepseek-v4-flash", "claude-haiku-4-5", "claude-sonnet-5"]);
    expect((await v.calls("get_api_key_status")).map((c) => c.args.providerId)).toEqual(["deepseek", "claude"]);
    expect(await v.storage()).toMatchObject({
      "tessivo.providerId": "claude",
      "tessivo.modelId": "claude-sonnet-5",
      "tessivo.modelId.claude": "claude-sonnet-5",
    });

    // The choice survives a reload.
    await v.page.reload();
    await v.page.locator(".model.selected").waitFor();
    expect(await text(v, ".model.selected .row-name")).toBe("Sonnet 5");
  });

  test("a slow key status for the provider just left does not set the badge", async () => {
    const v = await open({ replies: { get_api_key_status: "hold" } });
    await expect.poll(() => commands(v), WAIT).toContain("get_api_key_status");
    await v.page.locator(".provider", { hasText: "Kimi" }).click();
    await expect.poll(async () => (await v.calls("get_api_key_status")).length, WAIT).toBe(2);
    await v.release("get_api_key_status", { ok: true, value: { saved: false } }); // deepseek's, late
    await v.release("get_api_key_status", { ok: true, value: { saved: true } }); // kimi's
    await expect.poll(() => text(v, ".pill"), WAIT).toBe("Kimi 已配置");
  });

  const syncedPrompts = async (v: OpenView) =>
    (await v.calls("sync_polish_settings")).map((c) => (c.args.settings as { systemPrompt: string }).systemPrompt);

  test("every keystroke of the prompt is stored; the sync waits for a pause, down to the empty prompt", async () => {
    const v = await open({ storage: { "tessivo.systemPrompt": "ab" } });
    await expect.poll(() => commands(v), WAIT).toContain("sync_polish_settings");
    await v.page.locator(".prompt-details summary").click();
    const field = v.page.locator(".prompt-input");
    await field.focus();
    await v.page.keyboard.press("End");
    await v.page.keyboard.type("cd");
    expect((await v.storage())["tessivo.systemPrompt"]).toBe("abcd");
    await v.page.keyboard.press("Backspace");
    await field.fill("");
    expect((await v.storage())["tessivo.systemPrompt"]).toBe("");
    await expect.poll(() => syncedPrompts(v), WAIT).toEqual(["ab", ""]);
  });

  // What the settings file could not hold is refused before anything is stored or synced: the
  // field shows the kept text again and the status line says why.
  test("a prompt longer than the settings file holds is refused with a text", async () => {
    const v = await open({ storage: { "tessivo.systemPrompt": "ab" } });
    await expect.poll(() => commands(v), WAIT).toContain("sync_polish_settings");
    await v.page.locator(".prompt-details summary").click();
    const field = v.page.locator(".prompt-input");
    await field.fill("x".repeat(MAX_PROMPT_CHARS + 1));
    expect(await text(v, ".status")).toBe(PROMPT_TOO_LONG);
    expect(await field.inputValue()).toBe("ab");
    expect((await v.storage())["tessivo.systemPrompt"]).toBe("ab");
    await field.fill("x".repeat(MAX_PROMPT_CHARS));
    await expect.poll(async () => (await syncedPrompts(v)).at(-1)?.length, WAIT).toBe(MAX_PROMPT_CHARS);
    expect(await syncedPrompts(v)).toHaveLength(2);
  });

  test.each([
    ["the page hides", (v: OpenView) => v.page.evaluate(() => window.dispatchEvent(new Event("pagehide")))],
    ["the program quits", (v: OpenView) => v.dispatch("framework:quitting", null)],
  ])("a prompt still waiting to be synced is sent at once when %s", async (_, leave) => {
    const v = await open({ storage: { "tessivo.systemPrompt": "ab" } });
    await expect.poll(() => commands(v), WAIT).toContain("sync_polish_settings");
    await v.page.locator(".prompt-details summary").click();
    await v.page.locator(".prompt-input").fill("new rule");
    await leave(v);
    expect(await syncedPrompts(v)).toEqual(["ab", "new rule"]);
  });
});

describe("custom endpoint", () => {
  const REFUSED = "已拒绝这个地址：http 只能用于本机或局域网地址（如 127.0.0.1、192.168.x.x），其他地址请使用 https，以免文字在网络上以明文传输。";

  test("typed URL, listed model and time-out reach storage and the core; a refused URL says why", async () => {
    const v = await open({
      replies: {
        list_custom_models: "hold",
        check_custom_endpoint: { ok: false, error: REFUSED },
      },
    });
    await expect.poll(() => commands(v), WAIT).toContain("framework:shortcut_register");
    await v.page.locator(".provider", { hasText: "自定义" }).click();
    expect(await text(v, ".setting-block:nth-child(4) .hint")).toBe("API Key（可选）");
    expect(await v.page.locator(".key-input").getAttribute("placeholder")).toBe("服务需要时粘贴 API Key");
    expect(await text(v, ".custom-note")).toBe("本机与局域网地址可用 http，其他地址请使用 https。");
    expect(await text(v, ".pill")).toBe("未配置 API");

    await v.page.locator(".custom-base-url").fill("http://203.0.113.5/v1");
    await expect.poll(() => text(v, ".custom-note"), WAIT).toBe(REFUSED);
    expect(await v.page.locator(".custom-note").getAttribute("class")).toBe("custom-note refused");

    await v.setReply("check_custom_endpoint", { ok: true, value: null });
    await v.page.locator(".custom-base-url").fill("http://127.0.0.1:8080/v1");
    await expect.poll(() => text(v, ".custom-note"), WAIT).toBe("本机与局域网地址可用 http，其他地址请使用 https。");

    await v.page.locator(".read-models").click();
    expect(await text(v, ".status")).toBe("正在读取模型...");
    expect(await v.page.locator(".read-models").isDisabled()).toBe(true);
    await v.release("list_custom_models", { ok: true, value: { models: ["qwen2.5:7b", "llama3"] } });
    await expect.poll(() => text(v, ".status"), WAIT).toBe("已读取 2 个模型，点击即可选用。");
    expect(await v.page.locator(".custom-models .model").allInnerTexts()).toEqual(["qwen2.5:7b", "llama3"]);
    await v.page.locator(".custom-models .model", { hasText: "llama3" }).click();
    expect(await v.page.locator(".custom-model").inputValue()).toBe("llama3");
    expect(await text(v, ".custom-models .model.selected")).toBe("llama3");
    expect(await text(v, ".pill")).toBe("自定义 已配置");

    await v.page.locator(".custom-timeout").fill("5");
    await v.page.locator(".custom-timeout").press("Enter");
    await expect.poll(() => text(v, ".status"), WAIT).toBe("答复超时需为 10 到 600 之间的整数秒。");
    expect(await v.page.locator(".custom-timeout").inputValue()).toBe("90");
    await v.page.locator(".custom-timeout").fill("240");
    await v.page.locator(".custom-timeout").press("Enter");

    expect((await v.calls("list_custom_models")).map((c) => c.args)).toEqual([{ baseUrl: "http://127.0.0.1:8080/v1" }]);
    expect((await v.calls("check_custom_endpoint")).map((c) => c.args.baseUrl)).toContain("http://203.0.113.5/v1");
    await expect.poll(async () => (await v.calls("sync_polish_settings")).at(-1)?.args.settings, WAIT).toEqual({
      providerId: "custom",
      protocol: "openai-chat",
      baseUrl: "http://127.0.0.1:8080/v1",
      model: "llama3",
      systemPrompt: DEFAULT_SYSTEM_PROMPT,
      timeoutSeconds: 240,
    });
    expect(await v.storage()).toMatchObject({
      "tessivo.providerId": "custom",
      "tessivo.baseUrl.custom": "http://127.0.0.1:8080/v1",
      "tessivo.modelId.custom": "llama3",
      "tessivo.timeoutSeconds.custom": "240",
    });
    expect(await text(v, ".provider-meta")).toMatch(/URL\s+http:\/\/127\.0\.0\.1:8080\/v1\s+模型\s+llama3\s+协议\s+OpenAI Chat/);
    await v.screenshot("settings-custom-520x760", true);

    // A failed listing shows the core's text; the choice survives a reload.
    await v.setReply("list_custom_models", { ok: false, error: "读取模型列表失败：HTTP 404 Not Found。no such route" });
    await v.page.locator(".read-models").click();
    await expect.poll(() => text(v, ".status"), WAIT).toBe("读取模型列表失败：HTTP 404 Not Found。no such route");
    expect(await v.page.locator(".status").getAttribute("class")).toBe("status error");
    await v.page.reload();
    await v.page.locator(".custom-base-url").waitFor();
    expect(await v.page.locator(".custom-base-url").inputValue()).toBe("http://127.0.0.1:8080/v1");
    expect(await v.page.locator(".custom-model").inputValue()).toBe("llama3");
    expect(await v.page.locator(".custom-timeout").inputValue()).toBe("240");
  });
});

describe("API key", () => {
  test("saves the trimmed key and reports it", async () => {
    const v = await open({ replies: { save_api_key: "hold" } });
    await v.page.locator(".provider", { hasText: "智谱" }).click();
    await v.page.locator(".key-input").fill("  sk-123\t");
    await v.page.locator(".key-save").click();
    expect(await v.page.locator(".key-save").isDisabled()).toBe(true);
    await v.release("save_api_key", { ok: true, value: null });
    await expect.poll(() => text(v, ".status"), WAIT).toBe("智谱 API Key 已保存到本机系统凭据。");
    expect((await v.calls("save_api_key")).map((c) => c.args)).toEqual([{ providerId: "zhipu", apiKey: "sk-123" }]);
    expect(await v.page.locator(".status").getAttribute("class")).toBe("status ok");
    expect(await text(v, ".pill")).toBe("智谱 已配置");
    expect(await v.page.locator(".pill").getAttribute("class")).toBe("pill ok");
    expect(await v.page.locator(".key-input").inputValue()).toBe("");
    expect(await v.page.locator(".key-input").getAttribute("placeholder")).toBe("已保存，输入新 key 可覆盖");
    expect(await v.page.locator(".key-save").isDisabled()).toBe(false);
    // The key was never put in storage.
    expect(JSON.stringify(await v.storage())).not.toContain("sk-123");
  });

  test("a blank key is refused without a call; a failed save keeps the text", async () => {
    const v = await open({ replies: { save_api_key: { ok: false, error: "保存 API Key 失败：denied" } } });
    await v.page.locator(".key-input").fill("   ");
    await v.page.locator(".key-save").click();
    expect(await text(v, ".status")).toBe("请输入 API Key 后再保存。");
    expect(await v.calls("save_api_key")).toEqual([]);

    await v.page.locator(".key-input").fill("sk-9");
    await v.page.locator(".key-save").click();
    await expect.poll(() => text(v, ".status"), WAIT).toBe("保存 API Key 失败：denied");
    expect(await v.page.locator(".status").getAttribute("class")).toBe("status error");
    expect(await v.page.locator(".key-input").inputValue()).toBe("sk-9");
    expect(await text(v, ".pill")).toBe("未配置 API");
  });
});

describe("shortcut recorder and trigger", () => {
  test("records a combination, swallowing keys meant for fields, and re-registers", async () => {
    const v = await open();
    await expect.poll(() => text(v, ".shortcut-status"), WAIT).toBe("已监听 Alt + J");
    const recorder = v.page.locator(".shortcut-recorder");
    await recorder.click();
    expect(await recorder.getAttribute("class")).toBe("shortcut-recorder recording");
    expect(await text(v, ".recorder-value")).toBe("正在录制...");
    expect(await text(v, ".setting-block:first-child .hint")).toBe("按下组合键");
    expect(await text(v, ".status")).toBe("请按下新的快捷键组合。按 Escape 取消。");
    await v.screenshot("settings-recording-520x760");

    await v.page.locator(".selection-test-input").focus();
    await v.page.keyboard.press("j");
    expect(await text(v, ".status")).toBe("请至少按住一个修饰键，例如 Alt、Ctrl 或 Windows。");
    expect(await v.page.locator(".status").getAttribute("class")).toBe("status error");
    await v.page.keyboard.press("Shift");
    expect(await v.page.locator(".selection-test-input").inputValue()).toBe("测试当前选区");

    // A press of the current shortcut while recording starts nothing.
    await v.dispatch("framework:shortcut", { shortcut: "Alt+KeyJ", state: "Pressed" });

    await v.page.keyboard.press("Control+Shift+K");
    expect(await text(v, ".status")).toBe("快捷键已更新为 Ctrl + Shift + K。");
    expect(await recorder.getAttribute("class")).toBe("shortcut-recorder");
    expect(await text(v, ".primary-shortcut")).toBe("Ctrl + Shift + K");
    expect((await v.storage())["tessivo.shortcut"]).toBe("Control+Shift+KeyK");
    await expect.poll(() => text(v, ".shortcut-status"), WAIT).toBe("已监听 Ctrl + Shift + K");
    expect((await v.calls("framework:shortcut_register")).map((c) => c.args.accelerators)).toEqual([
      ["Alt+KeyJ"],
      ["Alt+Shift+KeyJ"],
      ["Control+Shift+KeyK"],
      ["Alt+Shift+KeyJ"],
    ]);
    expect(await v.calls("show_progress_window")).toEqual([]);
    expect(await v.calls("polish_current_selection")).toEqual([]);
    expect(await v.calls("sync_polish_settings")).toHaveLength(1);
  });

  test("under sway the page shows the binding line for the current shortcut", async () => {
    const v = await open({
      replies: { get_session_info: { ok: true, value: { trigger: "compositor-binding", compositor: "sway" } } },
    });
    await expect.poll(() => text(v, ".compositor-binding-line"), WAIT).toBe(
      "bindsym Mod1+j exec tessivo --polish-selection",
    );
    await v.page.locator(".shortcut-recorder").click();
    await v.page.keyboard.press("Control+Shift+K");
    await expect
      .poll(() => text(v, ".compositor-binding-line"), WAIT)
      .toBe("bindsym Ctrl+Shift+k exec tessivo --polish-selection");
  });

  test("under sway a shortcut the native side refuses gets no binding line", async () => {
    const refusal = "快捷键会拦截复制、粘贴等编辑操作：Control+KeyC";
    const v = await open({
      storage: { "tessivo.shortcut": "Control+KeyC" },
      replies: {
        get_session_info: { ok: true, value: { trigger: "compositor-binding", compositor: "sway" } },
        "framework:shortcut_register": { ok: false, error: refusal },
      },
    });
    await expect.poll(() => text(v, ".shortcut-status"), WAIT).toBe(`快捷键注册失败：${refusal}`);
    expect(await v.page.locator(".compositor-binding").count()).toBe(0);
  });

  test("Escape cancels, even with modifiers held; a later recording of Space ends cleanly", async () => {
    const v = await open();
    await v.page.locator(".shortcut-recorder").click();
    await v.page.keyboard.press("Control+Alt+Escape");
    expect(await text(v, ".status")).toBe("已取消录制快捷键。");
    expect(await v.page.locator(".status").getAttribute("class")).toBe("status idle");
    expect(await text(v, ".recorder-value")).toBe("Alt + J");
    expect((await v.storage())["tessivo.shortcut"]).toBe("Alt+KeyJ");

    // Space on the focused recorder must not click it into a second recording.
    await v.page.locator(".shortcut-recorder").click();
    await v.page.keyboard.press("Control+Space");
    expect(await text(v, ".status")).toBe("快捷键已更新为 Ctrl + Space。");
    expect(await v.page.locator(".shortcut-recorder").getAttribute("class")).toBe("shortcut-recorder");
  });

  test("a press runs one polish with the current choice; releases and repeats while busy do not", async () => {
    const v = await open({ replies: { polish_current_selection: "hold" } });
    await expect.poll(() => text(v, ".shortcut-status"), WAIT).toBe("已监听 Alt + J");
    await v.page.locator(".provider", { hasText: "GPT" }).click();
    await v.page.locator(".model", { hasText: "GPT-5.4 Mini" }).click();

    await v.dispatch("framework:shortcut", { shortcut: "Alt+KeyJ", state: "Released" });
    await v.dispatch("framework:shortcut", { shortcut: "Alt+KeyJ", state: "Pressed" });
    await expect.poll(() => text(v, ".status"), WAIT).toBe("正在读取选区并优化...");
    expect(await v.page.locator(".status").getAttribute("class")).toBe("status working");
    await expect.poll(async () => (await v.calls("polish_current_selection")).length, WAIT).toBe(1);
    await v.dispatch("framework:shortcut", { shortcut: "Alt+KeyJ", state: "Pressed" });

    await v.release("polish_current_selection", { ok: true, value: { inputChars: 5, outputChars: 7, delivery: "replaced" } });
    await expect.poll(() => text(v, ".status"), WAIT).toBe("已用 GPT / GPT-5.4 Mini 原位替换：5 字符 -> 7 字符。");
    await expect.poll(() => commands(v), WAIT).toContain("hide_progress_window");
    const flow = (await commands(v)).filter((c) => c.includes("progress") || c.startsWith("polish"));
    expect(flow).toEqual(["show_progress_window", "polish_current_selection", "hide_progress_window"]);
    const [polish] = await v.calls("polish_current_selection");
    expect(polish.args.settings).toMatchObject({ providerId: "gpt", model: "gpt-5.4-mini" });
  });
});

describe("this desktop", () => {
  const row = (works: boolean, via: string, fix: string | null, detail?: string) => ({ works, via, fix, ...(detail ? { detail } : {}) });
  const gnome43 = (shortcut = row(false, "gnome-keybinding", "add-keybinding")) => ({
    ok: true as const,
    value: {
      session: "wayland",
      desktop: "GNOME",
      portal: { globalShortcuts: 0, remoteDesktop: 2 },
      shortcut,
      capture: row(true, "accessibility", null),
      paste: row(false, "remote-desktop", "allow-remote-input"),
    },
  });

  test("GNOME without the shortcut portal: the keybinding is shown, added, updated, removed", async () => {
    const v = await open({
      replies: {
        get_desktop_status: gnome43(),
        plan_gnome_keybinding: {
          ok: true,
          value: { name: "Tessivo：优化选中文字", command: "/usr/bin/tessivo --polish-selection", binding: "<Alt>j" },
        },
      },
    });
    await expect.poll(() => text(v, ".shortcut-status"), WAIT).toBe("Alt + J 由桌面的快捷键设置启动，见“本桌面”。");
    expect(await text(v, ".this-desktop .hint")).toBe("Wayland · GNOME");
    expect(await v.page.locator(".desktop-row").allInnerTexts()).toEqual([
      expect.stringMatching(/快捷键\s+不可用\s+GNOME 键盘设置中还没有 Alt \+ J。\s+添加快捷键/),
      expect.stringMatching(/读取选区\s+可用\s+通过辅助功能读取选中文字。$/),
      expect.stringMatching(/自动粘贴\s+不可用\s+还没有允许远程输入，结果会显示在结果窗口中。\s+允许远程输入/),
    ]);
    await v.screenshot("settings-this-desktop");

    // Nothing is written before the user has seen the entry and confirmed it.
    await v.page.locator("[data-row=shortcut] .desktop-fix").click();
    await expect.poll(() => text(v, ".keybinding-plan"), WAIT).toContain("/usr/bin/tessivo --polish-selection");
    expect(await v.calls("add_gnome_keybinding")).toEqual([]);
    await v.setReply("get_desktop_status", gnome43(row(true, "gnome-keybinding", null, "<Alt>j")));
    await v.page.locator(".plan-confirm").click();
    await expect.poll(() => text(v, ".status"), WAIT).toBe("已在 GNOME 键盘设置中添加快捷键。");
    expect((await v.calls("add_gnome_keybinding")).map((c) => c.args)).toEqual([{ accelerator: "Alt+KeyJ" }]);
    await expect.poll(() => text(v, "[data-row=shortcut]"), WAIT).toContain("GNOME 键盘设置中的 Alt + J 会启动 Tessivo。");

    // A new shortcut rewrites the entry the user added.
    await v.page.locator(".shortcut-recorder").click();
    await v.page.keyboard.press("Control+Shift+K");
    await expect.poll(async () => (await v.calls("add_gnome_keybinding")).map((c) => c.args.accelerator), WAIT)
      .toEqual(["Alt+KeyJ", "Control+Shift+KeyK"]);

    await v.setReply("get_desktop_status", gnome43());
    await v.page.locator(".desktop-remove").click();
    await expect.poll(() => text(v, ".status"), WAIT).toBe("已从 GNOME 键盘设置中移除快捷键。");
    await expect.poll(() => v.page.locator(".desktop-remove").count(), WAIT).toBe(0);
    // The framework keeps the registration (it binds no key in a Wayland session) so that the
    // command the keybinding runs fires the page's shortcut.
    expect((await v.calls("framework:shortcut_register")).map((c) => c.args.accelerators)).toEqual([
      ["Alt+KeyJ"],
      ["Alt+Shift+KeyJ"],
      ["Control+Shift+KeyK"],
      ["Alt+Shift+KeyJ"],
    ]);
  });

  test("with the shortcut portal the desktop binds the key and its activation runs the flow", async () => {
    const kde = gnome43(row(true, "portal", null, "Alt+J"));
    kde.value.desktop = "KDE";
    const v = await open({
      replies: {
        get_desktop_status: kde,
        bind_portal_shortcut: { ok: true, value: { trigger: "Alt+J" } },
        allow_remote_input: { ok: false, error: "没有得到远程输入授权，所以没有自动粘贴。" },
      },
    });
    await expect.poll(() => text(v, ".shortcut-status"), WAIT).toBe("已请桌面绑定 Alt + J");
    expect((await v.calls("bind_portal_shortcut")).map((c) => c.args)).toEqual([{ accelerator: "Alt+KeyJ" }]);
    expect(await text(v, "[data-row=shortcut]")).toContain("桌面已分配按键：Alt+J");

    // The portal's activations come through the framework's trigger source like any other press.
    await v.dispatch("framework:shortcut", { shortcut: "Alt+KeyJ", state: "Released" });
    await v.dispatch("framework:shortcut", { shortcut: "Alt+KeyJ", state: "Pressed" });
    await expect.poll(async () => (await v.calls("polish_current_selection")).length, WAIT).toBe(1);

    await v.page.locator("[data-row=paste] .desktop-fix").click();
    await expect.poll(() => text(v, ".status"), WAIT).toBe("没有得到远程输入授权，所以没有自动粘贴。");
    expect(await v.calls("allow_remote_input")).toHaveLength(1);
  });
});

describe("look", () => {
  test("square corners, type and the status markers follow the house look", async () => {
    const v = await open();
    const style = (selector: string, property: string) =>
      v.page.locator(selector).first().evaluate((el, p) => getComputedStyle(el).getPropertyValue(p), property);
    expect(await style("body", "font-size")).toBe("15px");
    expect(await style("body", "font-family")).toContain("Noto Sans CJK SC");
    expect(await style("h1", "font-family")).toMatch(/^Georgia/);
    expect(await style("h1", "font-size")).toBe("28px");
    expect(await style(".key-save", "border-radius")).toBe("0px");
    expect(await style(".key-save", "background-color")).toBe("rgb(17, 17, 17)");
    expect(await style(".key-input", "border-top-color")).toBe("rgb(221, 221, 221)");
    expect(await style(".prompt-input", "min-height")).toBe("260px");
    expect(await style(".status", "font-size")).toBe("12px");
    expect(await style(".shortcut-recorder", "min-height")).toBe("52px");
    expect(await style(".provider .row-description", "max-width")).toBe("210px");
  });

  test("a narrow window stacks the recorder and narrows provider descriptions", async () => {
    const v = await open({ width: 400, height: 760 });
    const style = (selector: string, property: string) =>
      v.page.locator(selector).first().evaluate((el, p) => getComputedStyle(el).getPropertyValue(p), property);
    expect(await style(".shortcut-recorder", "flex-direction")).toBe("column");
    expect(await style(".provider .row-description", "max-width")).toBe("180px");
    expect(await v.page.evaluate(() => document.documentElement.scrollWidth)).toBeLessThanOrEqual(400);
    await v.screenshot("settings-400x760");
  });
});

describe("actions", () => {
  const mirroredNames = async (v: OpenView) => {
    const syncs = await v.calls("sync_actions");
    const last = syncs.at(-1)?.args.actions as { id: string; name: string; shortcut?: string }[] | undefined;
    return (last ?? []).map((action) => `${action.id}:${action.name}${action.shortcut ? `@${action.shortcut}` : ""}`);
  };

  test("an action is renamed, given a shortcut, run by it and removed; the default stays", async () => {
    const v = await open();
    await expect.poll(() => text(v, ".shortcut-status"), WAIT).toBe("已监听 Alt + J");
    const rows = v.page.locator(".action-row");
    expect(await rows.count()).toBe(5);
    // The default action can be edited but never removed.
    expect(await rows.nth(0).locator(".action-remove").count()).toBe(0);

    await v.page.getByRole("button", { name: "编辑“译成英文”" }).click();
    await v.page.locator(".action-name-input").fill("英译");
    await expect.poll(() => mirroredNames(v), WAIT).toContain("translate-en:英译");

    await v.page.getByRole("button", { name: "点击录制" }).click();
    await v.page.keyboard.press("Alt+KeyJ");
    expect(await text(v, ".status")).toBe("Alt + J 已用于动作“优化”。");
    await v.page.keyboard.press("Alt+KeyE");
    expect(await text(v, ".status")).toBe("快捷键已更新为 Alt + E。");
    await expect.poll(() => mirroredNames(v), WAIT).toContain("translate-en:英译@Alt+KeyE");
    await expect
      .poll(async () => (await v.calls("framework:shortcut_register")).map((c) => c.args.accelerators).at(-2), WAIT)
      .toEqual(["Alt+KeyE"]);
    await v.screenshot("settings-actions-520x760", true);

    // Its shortcut runs it with its own prompt and names it to the core.
    await v.dispatch("framework:shortcut", { shortcut: "Alt+KeyE", state: "Pressed" });
    await expect.poll(async () => (await v.calls("polish_current_selection")).length, WAIT).toBe(1);
    const run = (await v.calls("polish_current_selection"))[0].args as { actionId: string; settings: { systemPrompt: string } };
    expect(run.actionId).toBe("translate-en");
    expect(run.settings.systemPrompt).toContain("英文");

    await v.page.getByRole("button", { name: "删除“英译”" }).click();
    await expect.poll(() => mirroredNames(v), WAIT).toEqual(["polish:优化@Alt+KeyJ", "shorter:精简", "formal:更正式", "proofread:纠错"]);
    expect(await rows.count()).toBe(4);
  });
});
