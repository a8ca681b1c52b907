import { useState } from "preact/hooks";
import { PROVIDERS, findProvider } from "../../catalog";
import { DEFAULT_ACTION_ID, actionShortcut, type Action } from "../../actions";
import type { Preferences } from "../../preferences";
import { formatShortcut } from "../../shortcut";

export interface ActionsEditorProps {
  actions: readonly Action[];
  prefs: Preferences;
  mac: boolean;
  /** The action whose shortcut is being recorded (":pick" for the picker), or null. */
  recording: string | null;
  pickerShortcut: string;
  /** The command a desktop's own key binding runs for an action, shown where the desktop binds keys. */
  bindingLine: ((actionId: string, accelerator: string) => string) | null;
  onChange: (id: string, change: Partial<Action>) => void;
  onAdd: () => void;
  onRemove: (id: string) => void;
  onMove: (id: string, step: -1 | 1) => void;
  onRecord: (id: string) => void;
  onClearShortcut: (id: string) => void;
}

export function ActionsEditor(props: ActionsEditorProps) {
  const [editing, setEditing] = useState<string | null>(null);
  const last = props.actions.length - 1;
  const shown = (accelerator: string) => (accelerator === "" ? "无快捷键" : formatShortcut(accelerator, props.mac));

  return (
    <section class="setting-block actions-editor">
      <div class="section-title">
        <h2>动作</h2>
        <span class="hint">每个动作有自己的提示词，可选自己的模型和快捷键</span>
      </div>
      <ol class="action-list">
        {props.actions.map((action, index) => {
          const isDefault = action.id === DEFAULT_ACTION_ID;
          const accelerator = actionShortcut(action, props.prefs);
          return (
            <li class={editing === action.id ? "action-row editing" : "action-row"} key={action.id}>
              <div class="action-summary">
                <span class="action-number">{index + 1}</span>
                <span class="action-name">{action.name || "（未命名）"}</span>
                <span class="action-shortcut">{shown(accelerator)}</span>
                <span class="action-buttons">
                  <button
                    type="button"
                    aria-label={`上移“${action.name}”`}
                    disabled={isDefault || index <= 1}
                    onClick={() => props.onMove(action.id, -1)}
                  >
                    ↑
                  </button>
                  <button
                    type="button"
                    aria-label={`下移“${action.name}”`}
                    disabled={isDefault || index >= last}
                    onClick={() => props.onMove(action.id, 1)}
                  >
                    ↓
                  </button>
                  <button
                    type="button"
                    class="action-edit"
                    aria-label={`${editing === action.id ? "收起" : "编辑"}“${action.name}”`}
                    aria-expanded={editing === action.id}
                    onClick={() => setEditing(editing === action.id ? null : action.id)}
                  >
                    {editing === action.id ? "收起" : "编辑"}
                  </button>
                  {isDefault ? null : (
                    <button
                      type="button"
                      class="action-remove"
                      aria-label={`删除“${action.name}”`}
                      onClick={() => {
                        if (editing === action.id) setEditing(null);
                        props.onRemove(action.id);
                      }}
                    >
                      删除
                    </button>
                  )}
                </span>
              </div>
              {editing === action.id ? <ActionForm {...props} action={action} accelerator={accelerator} /> : null}
            </li>
          );
        })}
      </ol>
      <div class="actions-footer">
        <button type="button" class="action-add" onClick={props.onAdd}>
          添加动作
        </button>
        <span class="picker-shortcut">
          动作选择器：
          <button
            type="button"
            class={props.recording === ":pick" ? "shortcut-mini recording" : "shortcut-mini"}
            onClick={() => props.onRecord(":pick")}
          >
            {props.recording === ":pick" ? "正在录制..." : shown(props.pickerShortcut)}
          </button>
          {props.pickerShortcut !== "" ? (
            <button type="button" class="shortcut-clear" onClick={() => props.onClearShortcut(":pick")}>
              清除
            </button>
          ) : null}
        </span>
      </div>
    </section>
  );
}

function ActionForm(props: ActionsEditorProps & { action: Action; accelerator: string }) {
  const { action } = props;
  const isDefault = action.id === DEFAULT_ACTION_ID;
  const provider = action.providerId !== undefined ? findProvider(action.providerId) : null;
  const recording = props.recording === action.id;

  return (
    <div class="action-form">
      <label class="action-field">
        <span>名称</span>
        <input
          type="text"
          class="action-name-input"
          value={action.name}
          spellcheck={false}
          onInput={(event) => props.onChange(action.id, { name: event.currentTarget.value })}
        />
      </label>
      {isDefault ? (
        <p class="action-note">
          默认动作：提示词是下方的“Tessivo规则”，供应商和模型是上方的选择，快捷键是“当前快捷键”；文本服务的
          PolishText 和设置文件也指它。它可以改名，不能删除。
        </p>
      ) : (
        <>
          <label class="action-field">
            <span>提示词</span>
            <textarea
              class="action-prompt"
              spellcheck={false}
              value={action.prompt}
              onInput={(event) => props.onChange(action.id, { prompt: event.currentTarget.value })}
            />
          </label>
          <div class="action-field-row">
            <label class="action-field">
              <span>供应商</span>
              <select
                class="action-provider"
                value={action.providerId ?? ""}
                onChange={(event) => {
                  const id = event.currentTarget.value;
                  if (id === "") {
                    props.onChange(action.id, { providerId: undefined, modelId: undefined });
                  } else {
                    props.onChange(action.id, { providerId: id, modelId: findProvider(id).defaultModel });
                  }
                }}
              >
                <option value="">跟随默认</option>
                {PROVIDERS.map((entry) => (
                  <option value={entry.id} key={entry.id}>
                    {entry.name}
                  </option>
                ))}
              </select>
            </label>
            {provider === null ? null : provider.custom ? (
              <label class="action-field">
                <span>模型</span>
                <input
                  type="text"
                  class="action-model"
                  spellcheck={false}
                  value={action.modelId ?? ""}
                  onInput={(event) => props.onChange(action.id, { modelId: event.currentTarget.value })}
                />
              </label>
            ) : (
              <label class="action-field">
                <span>模型</span>
                <select
                  class="action-model"
                  value={action.modelId ?? provider.defaultModel}
                  onChange={(event) => props.onChange(action.id, { modelId: event.currentTarget.value })}
                >
                  {provider.models.map((model) => (
                    <option value={model.id} key={model.id}>
                      {model.name}
                    </option>
                  ))}
                </select>
              </label>
            )}
          </div>
          <div class="action-field-row">
            <span class="action-field-label">快捷键</span>
            <button
              type="button"
              class={recording ? "shortcut-mini recording" : "shortcut-mini"}
              onClick={() => props.onRecord(action.id)}
            >
              {recording ? "正在录制..." : props.accelerator === "" ? "点击录制" : formatShortcut(props.accelerator, props.mac)}
            </button>
            {props.accelerator !== "" ? (
              <button type="button" class="shortcut-clear" onClick={() => props.onClearShortcut(action.id)}>
                清除
              </button>
            ) : null}
          </div>
          {props.bindingLine ? (
            <code class="action-binding-line">{props.bindingLine(action.id, props.accelerator)}</code>
          ) : null}
        </>
      )}
    </div>
  );
}
