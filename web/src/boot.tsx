import { render } from "preact";
import { App } from "./app/App";
import { install_hover_tips } from "./components/hover_tips";
import { lazy } from "./components/lazy";
import { init_language, on_storage_event } from "./i18n/language";
import { init_theme, on_theme_storage_event } from "./theme/theme";
import "./styles.css";

// The HUD window draws only the overlay face; its script is fetched there alone.
const HudRoot = lazy(() => import("./hud/HudRoot").then((m) => m.HudRoot));

export function is_hud_hash(hash: string): boolean {
  return hash.toLowerCase() === "#hud";
}

export function mount(root: HTMLElement): void {
  init_language();
  init_theme();
  window.addEventListener("storage", (event) => {
    on_storage_event(event);
    on_theme_storage_event(event);
  });
  if (is_hud_hash(window.location.hash)) {
    document.documentElement.classList.add("zx-hud-window");
    document.body.classList.add("zx-hud-window");
    root.classList.add("zx-hud-window");
    render(<HudRoot />, root);
    return;
  }
  install_hover_tips();
  render(<App />, root);
}

