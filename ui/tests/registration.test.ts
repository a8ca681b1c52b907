import { describe, expect, test } from "vitest";
import { createRegistration } from "../src/registration";

// A shortcut service whose answers the test releases one at a time, in any order.
function heldService() {
  const log: string[] = [];
  const pending: { label: string; settle: (ok: boolean, error?: string) => void }[] = [];
  const call = (label: string) =>
    new Promise((resolve, reject) => {
      log.push(label);
      pending.push({ label, settle: (ok, error) => (ok ? resolve(null) : reject(error)) });
    });
  return {
    log,
    service: { unregisterAll: () => call("unregister_all"), register: (a: string) => call(`register ${a}`) },
    async release(label: string, ok = true, error?: string) {
      const index = pending.findIndex((p) => p.label === label);
      expect(index, `nothing pending for ${label}`).toBeGreaterThanOrEqual(0);
      pending.splice(index, 1)[0].settle(ok, error);
      await new Promise((r) => setTimeout(r, 0));
    },
  };
}

function collect() {
  const texts: string[] = [];
  const onOutcome = (o: { ok: true; accelerator: string } | { ok: false; error: string }) =>
    texts.push(o.ok ? `ok ${o.accelerator}` : `failed ${o.error}`);
  return { texts, onOutcome };
}

describe("shortcut registration", () => {
  test("clears the slate, then registers, and reports the outcome", async () => {
    const held = heldService();
    const { texts, onOutcome } = collect();
    createRegistration(held.service, onOutcome, String).register("Alt+KeyJ");
    await held.release("unregister_all");
    await held.release("register Alt+KeyJ", false, "快捷键已被占用");
    expect(held.log).toEqual(["unregister_all", "register Alt+KeyJ"]);
    expect(texts).toEqual(["failed 快捷键已被占用"]);
  });

  test("an abandoned registration neither registers its key nor reports late", async () => {
    const held = heldService();
    const { texts, onOutcome } = collect();
    const registration = createRegistration(held.service, onOutcome, String);
    registration.register("Alt+KeyJ");
    registration.register("Control+KeyK");
    // Answers for the first registration arrive after the second began.
    await held.release("unregister_all");
    await held.release("unregister_all");
    await held.release("unregister_all");
    await held.release("register Control+KeyK");
    expect(held.log.filter((l) => l.startsWith("register"))).toEqual(["register Control+KeyK"]);
    expect(texts).toEqual(["ok Control+KeyK"]);
  });

  test("a late failure of an abandoned registration does not overwrite the newer text", async () => {
    const held = heldService();
    const { texts, onOutcome } = collect();
    const registration = createRegistration(held.service, onOutcome, String);
    registration.register("Alt+KeyJ");
    await held.release("unregister_all");
    registration.register("Control+KeyK");
    await held.release("unregister_all");
    await held.release("unregister_all");
    await held.release("register Control+KeyK");
    await held.release("register Alt+KeyJ", false, "late");
    expect(texts).toEqual(["ok Control+KeyK"]);
  });

  test("dispose frees every shortcut and silences the pending outcome", async () => {
    const held = heldService();
    const { texts, onOutcome } = collect();
    const registration = createRegistration(held.service, onOutcome, String);
    registration.register("Alt+KeyJ");
    registration.dispose();
    await held.release("unregister_all");
    await held.release("unregister_all");
    expect(held.log).toEqual(["unregister_all", "unregister_all"]);
    expect(texts).toEqual([]);
  });
});

describe("registration of the actions' shortcuts", () => {
  test("each extra accelerator is registered on its own after the main one; a taken one costs only itself", async () => {
    const log: string[] = [];
    const failed: string[] = [];
    const service = {
      unregisterAll: async () => void log.push("unregister_all"),
      register: async (a: string) => void log.push(`register ${a}`),
      registerExtra: async (a: string) => {
        log.push(`extra ${a}`);
        if (a === "Alt+KeyE") throw "快捷键已被其他程序占用：Alt+E";
      },
    };
    const texts: string[] = [];
    createRegistration(service, (o) => texts.push(o.ok ? `ok ${o.accelerator}` : "failed"), String, (a, e) =>
      failed.push(`${a}: ${e}`),
    ).register("Alt+KeyJ", ["Alt+KeyE", "Alt+KeyK"]);
    await new Promise((r) => setTimeout(r, 0));
    expect(log).toEqual(["unregister_all", "register Alt+KeyJ", "extra Alt+KeyE", "extra Alt+KeyK"]);
    expect(texts).toEqual(["ok Alt+KeyJ"]);
    expect(failed).toEqual(["Alt+KeyE: 快捷键已被其他程序占用：Alt+E"]);
  });
});
