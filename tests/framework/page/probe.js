// The test page: it records every event the native side delivers, and tests run their own
// script in it through the framework's test hook.
window.probe = { events: [], loadedAt: Date.now() };
const record = (name) =>
  window.addEventListener("tessivo:" + name, (event) => window.probe.events.push({ name, detail: event.detail }));
record("framework:shortcut");
record("ping");
record("polish-result");
window.probe.call = (command, args = {}) =>
  window.webkit.messageHandlers.tessivo.postMessage({ command, args });
document.addEventListener("DOMContentLoaded", () => {
  document.getElementById("view").textContent = location.search;
  window.probe.ready = true;
});
