// A stand-in page used while the real front end has not been built. It exercises the bridge the
// same way the front end does: the version, the global shortcut (Alt+J runs a polish with the
// settings last stored), the accessibility status, and in the result view the latest result.

const call = async (command, args = {}) => {
  const reply = await window.webkit.messageHandlers.tessivo.postMessage({ command, args });
  if (!reply.ok) throw reply.error;
  return reply.value;
};

const view = new URLSearchParams(location.search).get("view") ?? "main";
const $ = (id) => document.getElementById(id);
const log = (text) => {
  const item = document.createElement("li");
  item.textContent = text;
  $("log").prepend(item);
};

const showResult = (result) => {
  if (!result) return;
  $("result").hidden = false;
  $("result").textContent = `${result.text}\n\n${result.inputChars} 字符 -> ${result.outputChars} 字符`;
};

async function mainView() {
  try {
    $("trust").textContent = (await call("get_accessibility_status")).trusted ? "已开启" : "未开启";
  } catch (error) {
    $("trust").textContent = String(error);
  }
  let busy = false;
  window.addEventListener("tessivo:framework:shortcut", async (event) => {
    if (event.detail.state !== "Pressed" || busy) return;
    busy = true;
    const stored = localStorage.getItem("tessivo.fallbackSettings");
    try {
      await call("show_progress_window");
      const outcome = await call("polish_current_selection", { settings: JSON.parse(stored ?? "null") });
      log(`${outcome.delivery}: ${outcome.inputChars} -> ${outcome.outputChars}`);
    } catch (error) {
      log(String(error));
    } finally {
      await call("hide_progress_window").catch(() => {});
      busy = false;
    }
  });
  try {
    await call("framework:shortcut_unregister_all");
    await call("framework:shortcut_register", { accelerators: ["Alt+KeyJ"] });
    $("shortcut").textContent = "已监听 Alt + J";
  } catch (error) {
    $("shortcut").textContent = `快捷键注册失败：${error}`;
  }
}

async function resultView() {
  $("hide").hidden = false;
  $("hide").addEventListener("click", () => call("hide_result_window").catch(log));
  window.addEventListener("tessivo:polish-result", (event) => showResult(event.detail));
  showResult(await call("get_latest_polish_result").catch(() => null));
}

async function start() {
  $("version").textContent = await call("framework:version").catch(String);
  if (view === "progress") {
    document.body.classList.add("progress");
    $("view").querySelector("h1").textContent = "Tessivo正在更改中";
  } else if (view === "result") {
    await resultView();
  } else {
    await mainView();
  }
}

start();
