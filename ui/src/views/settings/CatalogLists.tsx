import { PROVIDERS, type ModelEntry, type ProviderEntry } from "../../catalog";

export function ProviderList(props: { currentId: string; onChoose: (id: string) => void }) {
  return (
    <div class="provider-list">
      {PROVIDERS.map((entry) => (
        <button
          type="button"
          key={entry.id}
          class={entry.id === props.currentId ? "provider selected" : "provider"}
          aria-pressed={entry.id === props.currentId}
          onClick={() => props.onChoose(entry.id)}
        >
          <span class="row-name">{entry.name}</span>
          <span class="row-description">{entry.description}</span>
        </button>
      ))}
    </div>
  );
}

export function ModelList(props: { provider: ProviderEntry; current: ModelEntry; onChoose: (id: string) => void }) {
  return (
    <div class="model-list">
      {props.provider.models.map((model) => (
        <button
          type="button"
          key={model.id}
          class={model.id === props.current.id ? "model selected" : "model"}
          aria-pressed={model.id === props.current.id}
          onClick={() => props.onChoose(model.id)}
        >
          <span class="row-texts">
            <span class="row-name">{model.name}</span>
            <span class="row-description">{model.description}</span>
          </span>
          {model.badge ? <span class="badge">{model.badge}</span> : null}
        </button>
      ))}
    </div>
  );
}
