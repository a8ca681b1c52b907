// The fields of the user's own endpoint, shown in place of a model list: base URL, model id (typed
// or picked from what the server lists) and the answer time-out.
import { MAX_TIMEOUT_SECONDS, MIN_TIMEOUT_SECONDS } from "../../preferences";

export const CUSTOM_URL_PLACEHOLDER = "http://127.0.0.1:8080/v1";
export const CUSTOM_ADDRESS_HINT = "本机与局域网地址可用 http，其他地址请使用 https。";

export interface CustomEndpointProps {
  baseUrl: string;
  modelId: string;
  timeoutSeconds: number;
  /** Why the core would refuse the base URL, or null when it would use it. */
  addressProblem: string | null;
  /** The ids the server listed at the last "读取模型", in its order. */
  listedModels: readonly string[];
  reading: boolean;
  onBaseUrl: (value: string) => void;
  onModel: (value: string) => void;
  onTimeout: (value: string) => void;
  onReadModels: () => void;
}

export function CustomEndpoint(props: CustomEndpointProps) {
  return (
    <div class="custom-endpoint">
      <label class="custom-field">
        <span class="custom-label">Base URL</span>
        <input
          type="url"
          class="custom-base-url"
          aria-label="Base URL"
          spellcheck={false}
          autocomplete="off"
          placeholder={CUSTOM_URL_PLACEHOLDER}
          value={props.baseUrl}
          onInput={(event) => props.onBaseUrl(event.currentTarget.value)}
        />
      </label>
      <p class={props.addressProblem ? "custom-note refused" : "custom-note"} role="note">
        {props.addressProblem ?? CUSTOM_ADDRESS_HINT}
      </p>
      {/* Not a label: a button inside one would take the label's text into its own name. */}
      <div class="custom-field">
        <span class="custom-label">模型 ID</span>
        <span class="key-row">
          <input
            type="text"
            class="custom-model"
            aria-label="模型 ID"
            spellcheck={false}
            autocomplete="off"
            placeholder="例如 qwen2.5:7b"
            value={props.modelId}
            onInput={(event) => props.onModel(event.currentTarget.value)}
          />
          <button type="button" class="secondary read-models" disabled={props.reading} onClick={props.onReadModels}>
            读取模型
          </button>
        </span>
      </div>
      {props.listedModels.length > 0 ? (
        <div class="model-list custom-models">
          {props.listedModels.map((id) => (
            <button
              type="button"
              key={id}
              class={id === props.modelId ? "model selected" : "model"}
              aria-pressed={id === props.modelId}
              onClick={() => props.onModel(id)}
            >
              <span class="row-texts">
                <span class="row-name">{id}</span>
              </span>
            </button>
          ))}
        </div>
      ) : null}
      <label class="custom-field custom-timeout-row">
        <span class="custom-label">答复超时</span>
        <input
          type="number"
          class="custom-timeout"
          aria-label="答复超时（秒）"
          min={MIN_TIMEOUT_SECONDS}
          max={MAX_TIMEOUT_SECONDS}
          step={1}
          value={props.timeoutSeconds}
          onChange={(event) => props.onTimeout(event.currentTarget.value)}
        />
        <span class="custom-unit">秒（{MIN_TIMEOUT_SECONDS}–{MAX_TIMEOUT_SECONDS}，本地模型较慢时可调大）</span>
      </label>
    </div>
  );
}
