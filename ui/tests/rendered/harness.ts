// Rendered tests: the built page in Debian's Chromium, served from loopback, with a scripted
// native side in place of the application's bridge.
import { createServer, type Server } from "node:http";
import { readFile } from "node:fs/promises";
import { mkdirSync } from "node:fs";
import { extname, join, normalize } from "node:path";
import { fileURLToPath } from "node:url";
import { chromium, type Browser, type Page } from "playwright-core";
import { afterAll, afterEach, beforeAll, expect } from "vitest";

const uiRoot = fileURLToPath(new URL("../..", import.meta.url));
const distRoot = join(uiRoot, "dist");
export const resultsDir = join(uiRoot, "test-results");

const TYPES: Record<string, string> = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  ".css": "text/css; charset=utf-8",
  ".svg": "image/svg+xml",
};

export interface Harness {
  browser: Browser;
  baseUrl: string;
  close(): Promise<void>;
}

export async function startHarness(): Promise<Harness> {
  const server: Server = createServer(async (request, response) => {
    const path = normalize(decodeURIComponent(new URL(request.url ?? "/", "http://x").pathname));
    const file = join(distRoot, path === "/" ? "index.html" : path);
    if (!file.startsWith(distRoot)) {
      response.writeHead(403).end();
      return;
    }
    try {
      const body = await readFile(file);
      response.writeHead(200, { "content-type": TYPES[extname(file)] ?? "application/octet-stream" }).end(body);
    } catch {
      response.writeHead(404).end();
    }
  });
  await new Promise<void>((resolve) => server.listen(0, "127.0.0.1", resolve));
  const address = server.address();
  if (!address || typeof address === "string") throw new Error("no server address");

  const browser = await chromium.launch({
    executablePath: "/usr/bin/chromium",
    args: [
      "--headless",
      "--no-sandbox",
      "--disable-gpu",
      "--disable-quic",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
    ],
    timeout: 30_000,
  });
  mkdirSync(resultsDir, { recursive: true });
  return {
    browser,
    baseUrl: `http://127.0.0.1:${address.port}/index.html`,
    async close() {
      await browser.close();
      await new Promise<void>((resolve) => server.close(() => resolve()));
    },
  };
}

/** A reply of the native side: a value, an error text, or "hold" to answer later by hand. */
export type FakeReply = { ok: true; value: unknown } | { ok: false; error: string } | "hold";

export interface Call {
  command: string;
  args: Record<string, unknown>;
}

export const DEFAULT_REPLIES: Record<string, FakeReply> = {
  "framework:version": { ok: true, value: "0.1.0" },
  get_api_key_status: { ok: true, value: { saved: false } },
  get_accessibility_status: { ok: true, value: { trusted: false } },
  get_latest_polish_result: { ok: true, value: null },
  get_launch_at_login: { ok: true, value: { enabled: false } },
  polish_current_selection: { ok: true, value: { inputChars: 12, outputChars: 9, delivery: "popup" } },
};

// Runs in the page before its own script, as the application's framework would.
function installFakeNative(config: { replies: Record<string, FakeReply>; storage: Record<string, string> }) {
  type Reply = { ok: boolean; value?: unknown; error?: string };
  const held: Record<string, ((reply: Reply) => void)[]> = {};
  const fake = {
    calls: [] as { command: string; args: unknown }[],
    replies: config.replies as Record<string, Reply | "hold">,
    release(command: string, reply: Reply) {
      const waiting = held[command]?.shift();
      if (!waiting) throw new Error(`nothing held for ${command}`);
      waiting(reply);
    },
    heldCount(command: string) {
      return held[command]?.length ?? 0;
    },
  };
  (window as unknown as { __fake: typeof fake }).__fake = fake;
  (window as unknown as { webkit: unknown }).webkit = {
    messageHandlers: {
      tessivo: {
        postMessage(message: { command: string; args: unknown }) {
          fake.calls.push({ command: message.command, args: JSON.parse(JSON.stringify(message.args)) });
          const reply = fake.replies[message.command];
          if (reply === "hold") return new Promise((resolve) => (held[message.command] ??= []).push(resolve));
          return Promise.resolve(reply ?? { ok: true, value: null });
        },
      },
    },
  };
  (window as unknown as { __tessivo: unknown }).__tessivo = {
    dispatch(name: string, payload: unknown) {
      window.dispatchEvent(new CustomEvent("tessivo:" + name, { detail: payload }));
    },
  };
  // Seeded once per page, so a reload keeps what the view stored.
  if (!sessionStorage.getItem("fake-seeded")) {
    sessionStorage.setItem("fake-seeded", "1");
    localStorage.clear();
    for (const [key, value] of Object.entries(config.storage)) localStorage.setItem(key, value);
  }
}

export interface ViewOptions {
  view?: string;
  width: number;
  height: number;
  replies?: Record<string, FakeReply>;
  storage?: Record<string, string>;
  reducedMotion?: boolean;
}

export interface OpenView {
  page: Page;
  /** Page errors and console errors, CSP violations among them; a test expects none. */
  problems: string[];
  calls(command?: string): Promise<Call[]>;
  setReply(command: string, reply: FakeReply): Promise<void>;
  release(command: string, reply: FakeReply): Promise<void>;
  dispatch(name: string, payload: unknown): Promise<void>;
  storage(): Promise<Record<string, string>>;
  screenshot(name: string, fullPage?: boolean): Promise<void>;
  close(): Promise<void>;
}

export async function openView(harness: Harness, options: ViewOptions): Promise<OpenView> {
  const context = await harness.browser.newContext({
    viewport: { width: options.width, height: options.height },
    reducedMotion: options.reducedMotion ? "reduce" : "no-preference",
  });
  const page = await context.newPage();
  page.setDefaultTimeout(5_000);
  const problems: string[] = [];
  page.on("pageerror", (error) => problems.push(String(error)));
  page.on("console", (message) => {
    if (message.type() === "error") problems.push(message.text());
  });
  await page.addInitScript(installFakeNative, {
    replies: { ...DEFAULT_REPLIES, ...options.replies },
    storage: options.storage ?? {},
  });
  const query = options.view === undefined ? "" : `?view=${encodeURIComponent(options.view)}`;
  await page.goto(harness.baseUrl + query);
  await page.waitForSelector("#app > *");

  return {
    page,
    problems,
    calls: (command) =>
      page.evaluate(
        (c) => (window as unknown as { __fake: { calls: Call[] } }).__fake.calls.filter((x) => !c || x.command === c),
        command,
      ),
    setReply: (command, reply) =>
      page.evaluate(
        ([c, r]) => {
          (window as unknown as { __fake: { replies: Record<string, unknown> } }).__fake.replies[c as string] = r;
        },
        [command, reply] as const,
      ),
    release: (command, reply) =>
      page.evaluate(
        ([c, r]) => (window as unknown as { __fake: { release(c: string, r: unknown): void } }).__fake.release(c as string, r),
        [command, reply] as const,
      ),
    dispatch: (name, payload) =>
      page.evaluate(
        ([n, p]) => (window as unknown as { __tessivo: { dispatch(n: string, p: unknown): void } }).__tessivo.dispatch(n as string, p),
        [name, payload] as const,
      ),
    storage: () => page.evaluate(() => ({ ...localStorage })),
    screenshot: async (name, fullPage = false) => {
      // Lets the load line and transitions finish so the picture shows the resting state.
      await page.mouse.move(0, 0);
      await page.waitForTimeout(700);
      await page.screenshot({ path: join(resultsDir, `${name}.png`), fullPage });
    },
    close: () => context.close(),
  };
}

// One harness per test file; the view a test opened is checked for page problems and closed
// after it. Returns the file's way to open a view, its own options over the defaults.
export function useViews(defaults: ViewOptions) {
  let harness: Harness | undefined;
  let view: OpenView | undefined;
  beforeAll(async () => {
    harness = await startHarness();
  });
  afterAll(async () => {
    await harness?.close();
  });
  afterEach(async () => {
    if (view) {
      expect(view.problems).toEqual([]);
      await view.close();
      view = undefined;
    }
  });
  return async (options: Partial<ViewOptions> = {}): Promise<OpenView> => {
    if (!harness) throw new Error("the harness is not running");
    view = await openView(harness, { ...defaults, ...options });
    return view;
  };
}
