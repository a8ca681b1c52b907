import { useEffect, useRef, useState } from "preact/hooks";
import { errorText, invoke, listen } from "../../bridge";
import { findModel, findProvider, protocolLabel } from "../../catalog";
import { BASE_URL_TOO_LONG, MODEL_ID_TOO_LONG, PROMPT_TOO_LONG } from "../../limits";
import {
  browserStore,
  buildPolishSettings,
  changeCustomBaseUrl,
  changeCustomTimeout,
  changeShortcut,
  changeSystemPrompt,
  chooseModel,
  chooseProvider,
  loadPreferences,
  savePreference,
  type Preferences,
} from "../../preferences";
import { needsCompositorBinding, swayBindingLine, swayKeyCombo, type SessionInfo } from "../../compositor_binding";
import {
  DEFAULT_ACTION_ID,
  PICK_ARGUMENT,
  addAction,
  extraShortcuts,
  loadActions,
  loadPickerShortcut,
  mirrorActions,
  moveAction,
  removeAction,
  resolveAction,
  saveActions,
  shortcutOwner,
  shortcutTarget,
  updateAction,
  type Action,
} from "../../actions";
import { ActionsEditor } from "./ActionsEditor";
import { createLoginSwitch, type LoginSwitch } from "../../login_switch";
import { createRegistration, type Registration } from "../../registration";
import { createPolishRunner, type PolishRunner } from "../../run_polish";
import { detectMac, formatShortcut, shortcutFromKeyEvent } from "../../shortcut";
import { INITIAL_STATUS, type Status, type StatusState } from "../../status";
import { ModelList, ProviderList } from "./CatalogLists";
import { CustomEndpoint } from "./CustomEndpoint";
import { Footer } from "./Footer";
import { History } from "./History";
import { ThisDesktop } from "./ThisDesktop";
import {
  parseDesktopStatus,
  shortcutRoute,
  showsDesktopView,
  type DesktopStatus,
  type ShortcutRoute,
} from "../../desktop_status";

const store = browserStore();
const PROMPT_SYNC_DELAY_MS = 600;
const mac = detectMac();

interface ShortcutEvent {
  shortcut: string;
  state: string;
  /** What the command line or the tray asked for: an action id, or the picker. */
  argument?: string;
}

function trimUnicode(text: string): string {
  return text.replace(/^\p{White_Space}+|\p{White_Space}+$/gu, "");
}

export function SettingsView() {
  const [prefs, setPrefsState] = useState<Preferences>(() => loadPreferences(store));
  const [keyText, setKeyText] = useState("");
  const [keySaved, setKeySaved] = useState(false);
  const [saving, setSaving] = useState(false);
  const [recording, setRecordingState] = useState(false);
  const [registrationText, setRegistrationText] = useState("正在注册快捷键...");
  // The shortcut the native side accepted last: the compositor's line is shown for it alone, so
  // that a shortcut every other way refuses (Control+C, say) is never offered to the compositor.
  const [registered, setRegistered] = useState<string | null>(null);
  const [status, setStatusState] = useState<Status>(INITIAL_STATUS);
  const [trusted, setTrusted] = useState<boolean | null>(null);
  const [version, setVersion] = useState("0.1.0");
  const [launchAtLogin, setLaunchAtLogin] = useState<{ enabled: boolean | null; busy: boolean }>({
    enabled: null,
    busy: false,
  });
  const [addressProblem, setAddressProblem] = useState<string | null>(null);
  const [listedModels, setListedModels] = useState<readonly string[]>([]);
  const [readingModels, setReadingModels] = useState(false);
  const [session, setSession] = useState<SessionInfo | null>(null);
  const [desktop, setDesktopState] = useState<DesktopStatus | null>(null);
  const [actions, setActionsState] = useState<Action[]>(() => loadActions(store));
  const [pickerShortcut, setPickerShortcutState] = useState<string>(() => loadPickerShortcut(store));
  // The action whose own shortcut is being recorded (":pick" for the picker's), or null.
  const [recordingAction, setRecordingActionState] = useState<string | null>(null);

  // Live copies that handlers read when they run, not when they were set up.
  const prefsRef = useRef(prefs);
  const recordingRef = useRef(false);
  const mounted = useRef(true);
  const keyRequest = useRef(0);
  const addressRequest = useRef(0);
  const registration = useRef<Registration | null>(null);
  const runner = useRef<PolishRunner | null>(null);
  const loginSwitch = useRef<LoginSwitch | null>(null);
  const desktopRef = useRef<DesktopStatus | null>(null);
  const route = useRef<ShortcutRoute>("grab");
  const actionsRef = useRef(actions);
  const pickerShortcutRef = useRef(pickerShortcut);
  const recordingActionRef = useRef<string | null>(null);
  const pendingActions = useRef<ReturnType<typeof setTimeout> | null>(null);

  const setPrefs = (next: Preferences) => {
    prefsRef.current = next;
    setPrefsState(next);
  };
  const setRecordingAction = (value: string | null) => {
    recordingActionRef.current = value;
    setRecordingActionState(value);
  };
  const setRecording = (value: boolean) => {
    recordingRef.current = value;
    setRecordingState(value);
  };
  const setStatus = (state: StatusState, message: string) => {
    if (mounted.current) setStatusState({ state, message });
  };

  // A prompt being typed is synced once the typing pauses, not on every keystroke: each sync
  // rewrites the settings file on disk.
  const pendingPrompt = useRef<ReturnType<typeof setTimeout> | null>(null);

  const sync = (next: Preferences) => {
    if (pendingPrompt.current !== null) {
      clearTimeout(pendingPrompt.current);
      pendingPrompt.current = null;
    }
    // The answer is not needed, and a failure is healed by the next change or by the full
    // record that every polish carries.
    invoke("sync_polish_settings", { settings: buildPolishSettings(next).settings }).catch(() => undefined);
    // The actions without a provider of their own follow the main choice, so they go along.
    syncActions();
  };
  // The actions go to the native side, which keeps them in a file beside the settings file for
  // the text service, the tray and the command line.
  const syncActions = () => {
    if (pendingActions.current !== null) {
      clearTimeout(pendingActions.current);
      pendingActions.current = null;
    }
    invoke("sync_actions", { actions: mirrorActions(prefsRef.current, actionsRef.current) }).catch(() => undefined);
  };
  const flushActionsSync = () => {
    if (pendingActions.current !== null) syncActions();
  };
  const setActions = (next: Action[], immediate: boolean) => {
    actionsRef.current = next;
    setActionsState(next);
    saveActions(store, next);
    if (immediate) {
      syncActions();
      return;
    }
    // Typing in a name or a prompt is mirrored once it pauses, as the main prompt is.
    if (pendingActions.current !== null) clearTimeout(pendingActions.current);
    pendingActions.current = setTimeout(syncActions, PROMPT_SYNC_DELAY_MS);
  };
  const flushPromptSync = () => {
    if (pendingPrompt.current !== null) sync(prefsRef.current);
  };

  const refreshKeyStatus = (providerId: string) => {
    setKeyText("");
    const request = ++keyRequest.current;
    // Only the answer for the provider still shown may set the badge; a slow answer for the
    // provider the user just left would otherwise claim a key that is not there.
    const apply = (saved: boolean) => {
      if (mounted.current && request === keyRequest.current) setKeySaved(saved);
    };
    invoke<{ saved?: unknown }>("get_api_key_status", { providerId }).then(
      (answer) => apply(answer?.saved === true),
      () => apply(false),
    );
  };

  // Asks the core whether it would use the custom base URL (it alone parses URLs and knows
  // whether a key is saved); only the answer for the latest address is shown.
  const checkCustomAddress = (next: Preferences) => {
    const request = ++addressRequest.current;
    const apply = (problem: string | null) => {
      if (mounted.current && request === addressRequest.current) setAddressProblem(problem);
    };
    if (!findProvider(next.providerId).custom || trimUnicode(next.customBaseUrl) === "") {
      apply(null);
      return;
    }
    invoke("check_custom_endpoint", { baseUrl: next.customBaseUrl }).then(
      () => apply(null),
      (error) => apply(errorText(error)),
    );
  };

  const refreshAccessibility = () => {
    invoke<{ trusted?: unknown }>("get_accessibility_status").then(
      (answer) => mounted.current && setTrusted(answer?.trusted === true),
      () => mounted.current && setTrusted(false),
    );
  };

  const refreshDesktop = () =>
    invoke("get_desktop_status", { accelerator: prefsRef.current.shortcut }).then(
      (answer) => parseDesktopStatus(answer),
      () => null,
    ).then((status) => {
      desktopRef.current = status;
      if (mounted.current) setDesktopState(status);
      return status;
    });

  // Where the desktop's own key settings run the command, the shortcut lives there: a changed
  // shortcut updates Tessivo's entry when the user has added one.
  const updateDesktopShortcut = async (accelerator: string) => {
    const row = desktopRef.current?.shortcut;
    if (row?.via === "gnome-keybinding" && row.detail !== undefined) {
      await invoke("add_gnome_keybinding", { accelerator });
    }
    void refreshDesktop();
  };

  const registerShortcut = (accelerator: string) => {
    registration.current?.register(
      accelerator,
      extraShortcuts(prefsRef.current, actionsRef.current, pickerShortcutRef.current),
    );
  };

  // Runs what a press, the command line or the tray asked for.
  const runTarget = (event: ShortcutEvent) => {
    const target = shortcutTarget(event, prefsRef.current, actionsRef.current, pickerShortcutRef.current);
    if (target.kind === "unknown") {
      setStatus("error", `找不到动作“${target.id}”。`);
      return;
    }
    if (target.kind === "picker") {
      void openPicker();
      return;
    }
    const action = target.action;
    if (action.id === DEFAULT_ACTION_ID) {
      void runner.current?.run();
      return;
    }
    void runner.current?.run({ id: action.id, name: action.name, resolved: resolveAction(prefsRef.current, action) });
  };

  // The picker takes the selection first, then shows the list beside the pointer; the picker's
  // page runs the chosen action.
  const openPicker = async () => {
    if (runner.current?.busy) return;
    try {
      await invoke("open_action_picker");
    } catch (error) {
      setStatus("error", errorText(error));
    }
  };

  // One key press while an action's (or the picker's) shortcut is recorded.
  const recordActionKey = (event: KeyboardEvent, id: string) => {
    event.preventDefault();
    event.stopImmediatePropagation();
    if (event.key === "Escape") {
      setRecordingAction(null);
      setStatus("idle", "已取消录制快捷键。");
      return;
    }
    const recorded = shortcutFromKeyEvent(event, mac);
    if (recorded.kind === "error") setStatus("error", recorded.message);
    if (recorded.kind !== "shortcut") return;
    const owner = shortcutOwner(recorded.accelerator, prefsRef.current, actionsRef.current, pickerShortcutRef.current, id);
    if (owner !== null) {
      setStatus("error", `${formatShortcut(recorded.accelerator, mac)} 已用于${owner}。`);
      return;
    }
    setRecordingAction(null);
    setActionShortcut(id, recorded.accelerator);
    setStatus("ok", `快捷键已更新为 ${formatShortcut(recorded.accelerator, mac)}。`);
  };

  const setActionShortcut = (id: string, accelerator: string) => {
    if (id === PICK_ARGUMENT) {
      pickerShortcutRef.current = accelerator;
      setPickerShortcutState(accelerator);
      savePreference(store, "pickerShortcut", accelerator);
    } else {
      setActions(updateAction(actionsRef.current, id, { shortcut: accelerator }), true);
    }
    registerShortcut(prefsRef.current.shortcut);
  };

  useEffect(() => {
    mounted.current = true;
    runner.current = createPolishRunner({ invoke, listen, preferences: () => prefsRef.current, setStatus });
    registration.current = createRegistration(
      {
        // The framework keeps the registration in every session, so that the command line and
        // the tray can fire it; in a Wayland session it binds no key there (a grab would fire
        // only over XWayland windows), and the key itself goes to the desktop's portal or the
        // desktop's own key settings.
        unregisterAll: () => invoke("framework:shortcut_unregister_all"),
        registerExtra: (accelerator) => invoke("framework:shortcut_register", { accelerators: [accelerator] }),
        register: async (accelerator) => {
          await invoke("framework:shortcut_register", { accelerators: [accelerator] });
          if (route.current === "portal") {
            return invoke("bind_portal_shortcut", { accelerator }).finally(() => void refreshDesktop());
          }
          if (route.current === "desktop") return updateDesktopShortcut(accelerator);
          return undefined;
        },
      },
      (outcome) => {
        if (!mounted.current) return;
        setRegistered(outcome.ok ? outcome.accelerator : null);
        const shown = outcome.ok ? formatShortcut(outcome.accelerator, mac) : "";
        setRegistrationText(
          !outcome.ok
            ? `快捷键注册失败：${outcome.error}`
            : route.current === "portal"
              ? `已请桌面绑定 ${shown}`
              : route.current === "desktop"
                ? `${shown} 由桌面的快捷键设置启动，见“本桌面”。`
                : `已监听 ${shown}`,
        );
      },
      errorText,
      (accelerator, error) => {
        if (mounted.current) setStatus("error", `${formatShortcut(accelerator, mac)} 注册失败：${error}`);
      },
    );

    loginSwitch.current = createLoginSwitch({
      invoke,
      onState: (enabled, busy) => mounted.current && setLaunchAtLogin({ enabled, busy }),
      onError: (text) => setStatus("error", text),
      errorText,
    });

    // The load order matters to the core: version, settings, key status, accessibility, desktop,
    // shortcut. The shortcut waits for the desktop's answer, which decides where it goes.
    invoke<string>("framework:version").then(
      (value) => mounted.current && typeof value === "string" && value !== "" && setVersion(value),
      () => undefined,
    );
    sync(prefsRef.current);
    refreshKeyStatus(prefsRef.current.providerId);
    refreshAccessibility();
    checkCustomAddress(prefsRef.current);
    void refreshDesktop().then((status) => {
      if (!mounted.current) return;
      route.current = shortcutRoute(status);
      registerShortcut(prefsRef.current.shortcut);
    });
    // The autostart entry may have been edited by hand since the page last looked.
    loginSwitch.current.refresh();
    // Asked last: only a Wayland session needs its answer, to show the compositor binding.
    invoke<SessionInfo>("get_session_info").then(
      (value) => mounted.current && setSession(value ?? null),
      () => undefined,
    );

    const onShortcut = (event: ShortcutEvent) => {
      if (event?.state === "Pressed" && !recordingRef.current && recordingActionRef.current === null) {
        runTarget(event);
      }
    };
    // Every press arrives here, whatever its way in: the X key grab, the desktop portal's
    // shortcut, the command line or the tray.
    const stopShortcut = listen<ShortcutEvent>("framework:shortcut", onShortcut);
    const onFocus = () => {
      refreshAccessibility();
      loginSwitch.current?.refresh();
      void refreshDesktop();
    };
    window.addEventListener("focus", onFocus);

    const onKeyDown = (event: KeyboardEvent) => {
      if (recordingActionRef.current !== null) {
        recordActionKey(event, recordingActionRef.current);
        return;
      }
      if (!recordingRef.current) return;
      // While recording the recorder sees every key first, and nothing reaches the page's fields.
      event.preventDefault();
      event.stopImmediatePropagation();
      if (event.key === "Escape") {
        setRecording(false);
        setStatus("idle", "已取消录制快捷键。");
        return;
      }
      const recorded = shortcutFromKeyEvent(event, mac);
      if (recorded.kind === "error") setStatus("error", recorded.message);
      if (recorded.kind !== "shortcut") return;
      const owner = shortcutOwner(
        recorded.accelerator,
        prefsRef.current,
        actionsRef.current,
        pickerShortcutRef.current,
        DEFAULT_ACTION_ID,
      );
      if (owner !== null) {
        setStatus("error", `${formatShortcut(recorded.accelerator, mac)} 已用于${owner}。`);
        return;
      }
      setPrefs(changeShortcut(store, prefsRef.current, recorded.accelerator));
      syncActions();
      setRecording(false);
      setStatus("ok", `快捷键已更新为 ${formatShortcut(recorded.accelerator, mac)}。`);
      registerShortcut(recorded.accelerator);
    };
    window.addEventListener("keydown", onKeyDown, true);

    // A page that goes away frees the global shortcut; unmounting alone does not happen on unload.
    const onPageHide = () => {
      flushPromptSync();
      flushActionsSync();
      registration.current?.dispose();
    };
    window.addEventListener("pagehide", onPageHide);
    // A hidden window or a quitting program must not lose the prompt's last keystrokes.
    const onVisibility = () => {
      if (document.visibilityState !== "hidden") return;
      flushPromptSync();
      flushActionsSync();
    };
    document.addEventListener("visibilitychange", onVisibility);
    const stopQuitting = listen("framework:quitting", () => {
      flushPromptSync();
      flushActionsSync();
    });

    return () => {
      mounted.current = false;
      stopShortcut();
      window.removeEventListener("focus", onFocus);
      window.removeEventListener("keydown", onKeyDown, true);
      window.removeEventListener("pagehide", onPageHide);
      document.removeEventListener("visibilitychange", onVisibility);
      stopQuitting();
      flushPromptSync();
      flushActionsSync();
      registration.current?.dispose();
    };
  }, []);

  const provider = findProvider(prefs.providerId);
  const model = findModel(provider, prefs.modelId);
  const shortcutText = formatShortcut(prefs.shortcut, mac);
  // The custom endpoint needs no key: it is ready once it has an address and a model.
  const configured = provider.custom
    ? trimUnicode(prefs.customBaseUrl) !== "" && trimUnicode(prefs.modelId) !== ""
    : keySaved;
  const shownUrl = provider.custom ? prefs.customBaseUrl : provider.baseUrl;

  const onChooseProvider = (id: string) => {
    const before = prefsRef.current;
    const next = chooseProvider(store, before, id);
    setPrefs(next);
    if (next.providerId !== before.providerId || next.modelId !== before.modelId) sync(next);
    if (next.providerId !== before.providerId) {
      refreshKeyStatus(next.providerId);
      checkCustomAddress(next);
    }
  };

  // A field the settings file could not hold is refused before anything is saved: the field
  // shows the kept value again and the status line says why.
  const refuse = (before: Preferences, text: string) => {
    setStatus("error", text);
    setPrefs({ ...before });
  };

  const onCustomBaseUrl = (value: string) => {
    const before = prefsRef.current;
    const next = changeCustomBaseUrl(store, before, value);
    if (next === before) {
      refuse(before, BASE_URL_TOO_LONG);
      return;
    }
    setPrefs(next);
    sync(next);
    checkCustomAddress(next);
  };

  const onCustomModel = (value: string) => {
    const before = prefsRef.current;
    const next = chooseModel(store, before, value);
    if (next === before) {
      refuse(before, MODEL_ID_TOO_LONG);
      return;
    }
    setPrefs(next);
    if (next.modelId !== before.modelId) sync(next);
  };

  const onCustomTimeout = (value: string) => {
    const before = prefsRef.current;
    const next = changeCustomTimeout(store, before, value);
    if (next === before) {
      setStatus("error", "答复超时需为 10 到 600 之间的整数秒。");
      // The field shows the kept value again.
      setPrefs({ ...before });
      return;
    }
    setPrefs(next);
    sync(next);
  };

  const onReadModels = () => {
    setReadingModels(true);
    setStatus("working", "正在读取模型...");
    invoke<{ models?: unknown }>("list_custom_models", { baseUrl: prefsRef.current.customBaseUrl })
      .then(
        (answer) => {
          if (!mounted.current) return;
          const models = Array.isArray(answer?.models)
            ? answer.models.filter((id): id is string => typeof id === "string")
            : [];
          setListedModels(models);
          setStatus("ok", `已读取 ${models.length} 个模型，点击即可选用。`);
        },
        (error) => setStatus("error", errorText(error)),
      )
      .finally(() => mounted.current && setReadingModels(false));
  };

  const onChooseModel = (id: string) => {
    const before = prefsRef.current;
    const next = chooseModel(store, before, id);
    setPrefs(next);
    if (next.modelId !== before.modelId) sync(next);
  };

  const onPromptInput = (value: string) => {
    const before = prefsRef.current;
    const next = changeSystemPrompt(store, before, value);
    if (next === before) {
      refuse(before, PROMPT_TOO_LONG);
      return;
    }
    setPrefs(next);
    if (pendingPrompt.current !== null) clearTimeout(pendingPrompt.current);
    pendingPrompt.current = setTimeout(flushPromptSync, PROMPT_SYNC_DELAY_MS);
  };

  const onSaveKey = () => {
    const apiKey = trimUnicode(keyText);
    if (apiKey === "") {
      setStatus("error", "请输入 API Key 后再保存。");
      return;
    }
    const target = findProvider(prefsRef.current.providerId);
    setSaving(true);
    invoke("save_api_key", { providerId: target.id, apiKey })
      .then(
        () => {
          if (!mounted.current) return;
          if (prefsRef.current.providerId === target.id) {
            setKeyText("");
            setKeySaved(true);
            // A saved key narrows where plain http may go.
            checkCustomAddress(prefsRef.current);
          }
          setStatus("ok", `${target.name} API Key 已保存到本机系统凭据。`);
        },
        (error) => setStatus("error", errorText(error)),
      )
      .finally(() => mounted.current && setSaving(false));
  };

  const onRequestPermission = () => {
    invoke<{ trusted?: unknown }>("request_accessibility_permission").then(
      (answer) => {
        if (!mounted.current) return;
        const granted = answer?.trusted === true;
        setTrusted(granted);
        setStatus(
          "idle",
          granted
            ? "辅助功能权限已开启，可以直接使用快捷键。"
            : "请在系统提示中打开辅助功能设置，开启Tessivo后返回即可。",
        );
      },
      (error) => setStatus("error", errorText(error)),
    );
  };

  const onRecordAction = (id: string) => {
    setRecording(false);
    setRecordingAction(id);
    setStatus("working", "请按下新的快捷键组合。按 Escape 取消。");
  };

  const onRemoveAction = (id: string) => {
    const had = actionsRef.current.find((action) => action.id === id)?.shortcut ?? "";
    setActions(removeAction(actionsRef.current, id), true);
    if (had !== "") registerShortcut(prefsRef.current.shortcut);
  };

  // Where the desktop binds the keys (sway's configuration, GNOME's own shortcuts), the line or
  // command to bind for an action.
  const bindingLine = needsCompositorBinding(session)
    ? (id: string, accelerator: string) =>
        `bindsym ${accelerator === "" ? "…" : swayKeyCombo(accelerator)} exec tessivo --polish-selection --action ${id}`
    : desktop !== null && showsDesktopView(desktop)
      ? (id: string) => `tessivo --polish-selection --action ${id}`
      : null;

  const onStartRecording = () => {
    setRecordingAction(null);
    setRecording(true);
    setStatus("working", "请按下新的快捷键组合。按 Escape 取消。");
  };

  return (
    <main class="settings-shell">
      <header class="topbar">
        <div class="brand">
          <p class="eyebrow">Desktop {version}</p>
          <h1>Tessivo</h1>
        </div>
        {/* As a plain span the badge is absent from the accessibility tree; a status role makes
            it an object of its own, which screen readers find and announce when a key is saved. */}
        <span role="status" class={configured ? "pill ok" : "pill warn"}>
          {configured ? `${provider.name} 已配置` : "未配置 API"}
        </span>
      </header>

      <section class="primary-action" aria-live="polite">
        <span class="primary-label">当前快捷键</span>
        <strong class="primary-shortcut">{shortcutText}</strong>
      </section>

      {needsCompositorBinding(session) && registered !== null ? (
        <section class="compositor-binding">
          <span>sway 不允许程序自己监听快捷键，请在 sway 配置中加入这一行后重新载入配置：</span>
          <code class="compositor-binding-line">{swayBindingLine(registered, session?.polishCommand)}</code>
        </section>
      ) : null}

      <section class="selection-test">
        <div class="selection-test-header">
          <span>选区测试</span>
          <span>框选文字后按 {shortcutText}</span>
        </div>
        <textarea class="selection-test-input" aria-label="选区测试文本" spellcheck={false} defaultValue="测试当前选区" />
      </section>

      <div class="status-area">
        <p class={`status ${status.state}`}>{status.message}</p>
        {trusted === false ? (
          <button type="button" class="permission-action" onClick={onRequestPermission}>
            开启权限
          </button>
        ) : null}
      </div>

      <p class="shortcut-status">{registrationText}</p>

      <div class="settings-grid">
        <section class="setting-block">
          <div class="section-title">
            <h2>快捷键</h2>
            <span class="hint">{recording ? "按下组合键" : "点击录制"}</span>
          </div>
          <button
            type="button"
            class={recording ? "shortcut-recorder recording" : "shortcut-recorder"}
            onClick={onStartRecording}
          >
            <span class="recorder-value">{recording ? "正在录制..." : shortcutText}</span>
            <span class="recorder-hint">支持两个键或三个键组合</span>
          </button>
        </section>

        {showsDesktopView(desktop) ? (
          <ThisDesktop
            status={desktop}
            accelerator={prefs.shortcut}
            shortcutText={shortcutText}
            refresh={() => void refreshDesktop()}
            setStatus={setStatus}
          />
        ) : null}

        <section class="setting-block">
          <div class="section-title">
            <h2>供应商</h2>
          </div>
          <ProviderList currentId={prefs.providerId} onChoose={onChooseProvider} />
        </section>

        <section class="setting-block">
          <div class="section-title">
            <h2>模型</h2>
            <span class="hint">{provider.name}</span>
          </div>
          {provider.custom ? (
            <CustomEndpoint
              baseUrl={prefs.customBaseUrl}
              modelId={prefs.modelId}
              timeoutSeconds={prefs.customTimeoutSeconds}
              addressProblem={addressProblem}
              listedModels={listedModels}
              reading={readingModels}
              onBaseUrl={onCustomBaseUrl}
              onModel={onCustomModel}
              onTimeout={onCustomTimeout}
              onReadModels={onReadModels}
            />
          ) : (
            <ModelList provider={provider} current={model} onChoose={onChooseModel} />
          )}
        </section>

        <section class="setting-block">
          <div class="section-title">
            <h2>API Key</h2>
            <span class="hint">{provider.keyName}</span>
          </div>
          <div class="key-row">
            <input
              type="password"
              class="key-input"
              aria-label={provider.keyName}
              spellcheck={false}
              autocomplete="off"
              placeholder={
                keySaved ? "已保存，输入新 key 可覆盖" : provider.custom ? "服务需要时粘贴 API Key" : "粘贴 API Key"
              }
              value={keyText}
              onInput={(event) => setKeyText(event.currentTarget.value)}
            />
            <button type="button" class="key-save" disabled={saving} onClick={onSaveKey}>
              保存
            </button>
          </div>
          <dl class="provider-meta">
            <dt>URL</dt>
            <dd>{shownUrl || "未填写"}</dd>
            <dt>模型</dt>
            <dd>{model.id || "未填写"}</dd>
            <dt>协议</dt>
            <dd>{protocolLabel(provider.protocol)}</dd>
          </dl>
        </section>

        <section class="setting-block">
          <label class="login-switch">
            <input
              type="checkbox"
              role="switch"
              class="login-switch-input"
              checked={launchAtLogin.enabled === true}
              disabled={launchAtLogin.enabled === null || launchAtLogin.busy}
              onChange={(event) => {
                const wanted = event.currentTarget.checked;
                // The switch shows what the entry says, never what was merely clicked.
                event.currentTarget.checked = launchAtLogin.enabled === true;
                loginSwitch.current?.change(wanted);
              }}
            />
            <span>登录时启动</span>
          </label>
        </section>

        <details class="setting-block prompt-details">
          <summary class="section-title">
            <h2>Tessivo规则</h2>
          </summary>
          <textarea
            class="prompt-input"
            aria-label="Tessivo规则"
            spellcheck={false}
            value={prefs.systemPrompt}
            onInput={(event) => onPromptInput(event.currentTarget.value)}
          />
        </details>

        <ActionsEditor
          actions={actions}
          prefs={prefs}
          mac={mac}
          recording={recordingAction}
          pickerShortcut={pickerShortcut}
          bindingLine={bindingLine}
          onChange={(id, change) => setActions(updateAction(actionsRef.current, id, change), false)}
          onAdd={() => setActions(addAction(actionsRef.current), true)}
          onRemove={onRemoveAction}
          onMove={(id, step) => setActions(moveAction(actionsRef.current, id, step), true)}
          onRecord={onRecordAction}
          onClearShortcut={(id) => setActionShortcut(id, "")}
        />
        <History store={store} setStatus={setStatus} />
      </div>

      <Footer version={version} />
    </main>
  );
}
