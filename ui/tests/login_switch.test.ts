import { describe, expect, test } from "vitest";
import { errorText } from "../src/bridge";
import { createLoginSwitch } from "../src/login_switch";

// A native side whose answers the test releases one at a time, in any order.
function heldNative() {
  const pending: { command: string; args: unknown; settle: (ok: boolean, value: unknown) => void }[] = [];
  const states: string[] = [];
  const errors: string[] = [];
  const loginSwitch = createLoginSwitch({
    invoke: (command, args) =>
      new Promise((resolve, reject) => {
        pending.push({ command, args, settle: (ok, value) => (ok ? resolve(value) : reject(value)) });
      }),
    onState: (enabled, busy) => states.push(`${enabled}${busy ? " busy" : ""}`),
    onError: (text) => errors.push(text),
    errorText,
  });
  return {
    loginSwitch,
    states,
    errors,
    pending: () => pending.map((p) => `${p.command} ${JSON.stringify(p.args ?? {})}`),
    async release(command: string, ok: boolean, value: unknown) {
      const index = pending.findIndex((p) => p.command === command);
      expect(index, `nothing pending for ${command}`).toBeGreaterThanOrEqual(0);
      pending.splice(index, 1)[0].settle(ok, value);
      await new Promise((r) => setTimeout(r, 0));
    },
  };
}

describe("login switch", () => {
  test.each([
    ["an entry that runs", { enabled: true }, "true"],
    ["no entry", { enabled: false }, "false"],
    ["an answer of the wrong shape", { enabled: "yes" }, "null"],
    ["no answer", null, "null"],
  ])("shows what the native side read back: %s", async (_what, answer, shown) => {
    const n = heldNative();
    n.loginSwitch.refresh();
    await n.release("get_launch_at_login", true, answer);
    expect(n.states).toEqual([shown]);
  });

  test("a change shows the state read back after it, and a failed read leaves the switch unknown", async () => {
    const n = heldNative();
    n.loginSwitch.change(true);
    // A second click while the first is on its way is not sent.
    n.loginSwitch.change(false);
    expect(n.pending()).toEqual(['set_launch_at_login {"enabled":true}']);
    await n.release("set_launch_at_login", true, { enabled: true });
    expect(n.states).toEqual(["null busy", "true"]);

    n.loginSwitch.refresh();
    await n.release("get_launch_at_login", false, "无法读取登录启动项：Permission denied");
    expect(n.states.at(-1)).toBe("null");
    expect(n.errors).toEqual([]);
  });

  test("a failed change reports its text and reads the entry again", async () => {
    const n = heldNative();
    n.loginSwitch.change(true);
    await n.release("set_launch_at_login", false, "无法写入登录启动项：No space left on device");
    expect(n.errors).toEqual(["无法写入登录启动项：No space left on device"]);
    expect(n.pending()).toEqual(["get_launch_at_login {}"]);
    await n.release("get_launch_at_login", true, { enabled: false });
    expect(n.states.at(-1)).toBe("false");
  });

  test("a read that set out before a change cannot undo it", async () => {
    const n = heldNative();
    n.loginSwitch.refresh();
    n.loginSwitch.change(true);
    await n.release("set_launch_at_login", true, { enabled: true });
    await n.release("get_launch_at_login", true, { enabled: false });
    expect(n.states.at(-1)).toBe("true");
  });
});
