import { describe, expect, test } from "vitest";
import hosts from "../../config/provider-hosts.json";
import { PROVIDERS, findModel, findProvider, protocolLabel } from "../src/catalog";

describe("provider catalog", () => {
  test("lists the six providers and then the user's own endpoint in display order", () => {
    expect(PROVIDERS.map((p) => p.id)).toEqual(["deepseek", "kimi", "qwen", "zhipu", "gpt", "claude", "custom"]);
    expect(PROVIDERS.map((p) => p.name)).toEqual(["DeepSeek", "Kimi", "千问", "智谱", "GPT", "Claude", "自定义"]);
    expect(PROVIDERS.filter((p) => p.custom).map((p) => [p.id, p.protocol, p.baseUrl, p.models.length])).toEqual([
      ["custom", "openai-chat", "", 0],
    ]);
  });

  test.each([
    ["deepseek", "", "openai-chat", "OpenAI Chat"],
    ["kimi", "/v1", "openai-chat", "OpenAI Chat"],
    ["qwen", "/compatible-mode/v1", "openai-chat", "OpenAI Chat"],
    ["zhipu", "/api/paas/v4", "openai-chat", "OpenAI Chat"],
    ["gpt", "/v1", "openai-chat", "OpenAI Chat"],
    ["claude", "/v1", "anthropic-messages", "Anthropic Messages"],
  ] as const)("%s speaks %s at its shared host plus '%s'", (id, path, protocol, label) => {
    const entry = findProvider(id);
    expect(entry.baseUrl).toBe(`https://${hosts[id]}${path}`);
    expect(entry.baseUrl.endsWith("/")).toBe(false);
    expect(entry.protocol).toBe(protocol);
    expect(protocolLabel(entry.protocol)).toBe(label);
  });

  test.each(PROVIDERS.filter((p) => !p.custom).map((p) => [p.id, p] as const))(
    "%s: the default model comes first and is the only one badged",
    (_id, entry) => {
      expect(entry.models.length).toBeGreaterThan(0);
      expect(entry.models[0].id).toBe(entry.defaultModel);
      expect(entry.models.map((m) => m.badge)).toEqual(entry.models.map((_, i) => (i === 0 ? "默认" : undefined)));
      expect(new Set(entry.models.map((m) => m.id)).size).toBe(entry.models.length);
    },
  );

  test.each([
    ["claude", "claude"],
    ["unknown", "deepseek"],
    ["", "deepseek"],
    ["Claude", "deepseek"],
    [null, "deepseek"],
    [undefined, "deepseek"],
  ])("findProvider(%j) gives %s", (id, expected) => {
    expect(findProvider(id).id).toBe(expected);
  });

  test.each([
    ["kimi", "kimi-k2.7-code", "kimi-k2.7-code"],
    ["kimi", "kimi-k2.5", "kimi-k2.6"],
    ["kimi", "deepseek-v4-pro", "kimi-k2.6"],
    ["claude", "", "claude-haiku-4-5"],
    ["custom", "anything:typed", "anything:typed"],
    ["custom", "", ""],
  ])("findModel(%s, %j) gives %s", (providerId, modelId, expected) => {
    expect(findModel(findProvider(providerId), modelId).id).toBe(expected);
  });
});
