import { render } from "preact";
import "./styles.css";
import { PickerView } from "./views/PickerView";
import { ProgressView } from "./views/ProgressView";
import { ResultView } from "./views/ResultView";
import { SettingsView } from "./views/settings/SettingsView";

// One page, four views: the window's address picks one; anything unknown is the settings view.
const view = new URLSearchParams(window.location.search).get("view");
const root = document.getElementById("app")!;

if (view === "result") {
  document.body.classList.add("view-result");
  render(<ResultView />, root);
} else if (view === "picker") {
  document.body.classList.add("view-picker");
  render(<PickerView />, root);
} else if (view === "progress") {
  document.body.classList.add("view-progress");
  render(<ProgressView />, root);
} else {
  document.body.classList.add("view-settings");
  render(<SettingsView />, root);
}
