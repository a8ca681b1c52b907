// The built-in provider catalog: the only list of providers and models in the system. The hosts
// come from the project's shared host list, which the test sandbox reads as well, so the two can
// never drift apart.
import hosts from "../../config/provider-hosts.json";

export type Protocol = "openai-chat" | "anthropic-messages";

export interface ModelEntry {
  readonly id: string;
  readonly name: string;
  readonly description: string;
  readonly badge?: string;
}

export interface ProviderEntry {
  readonly id: string;
  readonly name: string;
  readonly description: string;
  readonly protocol: Protocol;
  readonly baseUrl: string;
  readonly keyName: string;
  readonly defaultModel: string;
  readonly models: readonly ModelEntry[];
  /**
   * The user's own endpoint: its base URL and model are typed in the settings view and kept in
   * the preferences, so `baseUrl` and `models` are empty here and the key is optional.
   */
  readonly custom?: true;
}

/** The id of the user's own endpoint. */
export const CUSTOM_PROVIDER_ID = "custom";

type HostId = keyof typeof hosts;

function baseUrl(id: HostId, path: string): string {
  return `https://${hosts[id]}${path}`;
}

const DEFAULT_BADGE = "默认";

export const PROVIDERS: readonly ProviderEntry[] = [
  {
    id: "deepseek",
    name: "DeepSeek",
    description: "响应迅速，适合日常Tessivo",
    protocol: "openai-chat",
    baseUrl: baseUrl("deepseek", ""),
    keyName: "DeepSeek API Key",
    defaultModel: "deepseek-v4-flash",
    models: [
      { id: "deepseek-v4-flash", name: "V4 Flash", description: "快速默认，适合日常润色", badge: DEFAULT_BADGE },
      { id: "deepseek-v4-pro", name: "V4 Pro", description: "更强能力，适合复杂文本" },
    ],
  },
  {
    id: "kimi",
    name: "Kimi",
    description: "擅长中文与长文本处理",
    protocol: "openai-chat",
    baseUrl: baseUrl("kimi", "/v1"),
    keyName: "Moonshot API Key",
    defaultModel: "kimi-k2.6",
    models: [
      { id: "kimi-k2.6", name: "K2.6", description: "通用默认，适合中文优化", badge: DEFAULT_BADGE },
      { id: "kimi-k2.7-code-highspeed", name: "K2.7 Code Highspeed", description: "高速变体，响应更快" },
      { id: "kimi-k2.7-code", name: "K2.7 Code", description: "更强模型，适合复杂任务" },
    ],
  },
  {
    id: "qwen",
    name: "千问",
    description: "速度稳定，综合能力均衡",
    protocol: "openai-chat",
    baseUrl: baseUrl("qwen", "/compatible-mode/v1"),
    keyName: "DashScope API Key",
    defaultModel: "qwen3.6-flash",
    models: [
      { id: "qwen3.6-flash", name: "Qwen3.6 Flash", description: "低成本快速默认", badge: DEFAULT_BADGE },
      { id: "qwen3.7-plus", name: "Qwen3.7 Plus", description: "能力和成本均衡" },
      { id: "qwen-plus", name: "Qwen Plus", description: "经典稳定模型" },
    ],
  },
  {
    id: "zhipu",
    name: "智谱",
    description: "逻辑清晰，中文表达出色",
    protocol: "openai-chat",
    baseUrl: baseUrl("zhipu", "/api/paas/v4"),
    keyName: "智谱 API Key",
    defaultModel: "glm-5.2",
    models: [
      { id: "glm-5.2", name: "GLM-5.2", description: "官方通用默认", badge: DEFAULT_BADGE },
      { id: "glm-5.2-flash", name: "GLM-5.2 Flash", description: "快速候选，取决于账号权限" },
    ],
  },
  {
    id: "gpt",
    name: "GPT",
    description: "通用能力强，理解准确",
    protocol: "openai-chat",
    baseUrl: baseUrl("gpt", "/v1"),
    keyName: "OpenAI API Key",
    defaultModel: "gpt-5.4-nano",
    models: [
      { id: "gpt-5.4-nano", name: "GPT-5.4 Nano", description: "最快默认，适合短文本", badge: DEFAULT_BADGE },
      { id: "gpt-5.4-mini", name: "GPT-5.4 Mini", description: "速度和质量均衡" },
      { id: "gpt-4.1-mini", name: "GPT-4.1 Mini", description: "经典小模型" },
    ],
  },
  {
    id: "claude",
    name: "Claude",
    description: "表达自然，语气把握细腻",
    protocol: "anthropic-messages",
    baseUrl: baseUrl("claude", "/v1"),
    keyName: "Anthropic API Key",
    defaultModel: "claude-haiku-4-5",
    models: [
      { id: "claude-haiku-4-5", name: "Haiku 4.5", description: "快速默认，适合轻量润色", badge: DEFAULT_BADGE },
      { id: "claude-sonnet-5", name: "Sonnet 5", description: "质量更强，适合复杂文本" },
      { id: "claude-opus-4-8", name: "Opus 4.8", description: "高质量，高成本" },
    ],
  },
  {
    id: CUSTOM_PROVIDER_ID,
    name: "自定义",
    description: "本机、局域网或其他兼容服务",
    protocol: "openai-chat",
    baseUrl: "",
    keyName: "API Key（可选）",
    defaultModel: "",
    models: [],
    custom: true,
  },
];

/** The entry with this id; any other text, or none, falls back to the first entry. */
export function findProvider(id: string | null | undefined): ProviderEntry {
  return PROVIDERS.find((entry) => entry.id === id) ?? PROVIDERS[0];
}

/**
 * The entry's model with this id; any other text falls back to the entry's first model. The
 * custom endpoint has no list: its model is whatever id the user typed, named by that id.
 */
export function findModel(entry: ProviderEntry, modelId: string | null | undefined): ModelEntry {
  if (entry.custom) return { id: modelId ?? "", name: modelId ?? "", description: "" };
  return entry.models.find((model) => model.id === modelId) ?? entry.models[0];
}

/** How the settings view names a protocol in its description list. */
export function protocolLabel(protocol: Protocol): string {
  return protocol === "anthropic-messages" ? "Anthropic Messages" : "OpenAI Chat";
}
