// What a panel control looks like and whether the connected server can serve it: key icons, shortcut
// texts, face kinds, message forms and placement on the canvas.
import { controlCap, validAction } from "../panels/actions";
import { isObject, type PanelAction, type PanelKey } from "../panels/records";
import { rectOf, rowsOf, type GridControl, type Orient } from "../grid/grid";
import { isIconName } from "./icons";

const COMMON_ICONS: Record<string, string> = {
  copy: "copy", paste: "paste", cut: "cut", undo: "undo", select_all: "selectAll", find: "search",
  switch_app: "switchApp", screenshot: "camera", lock_screen: "lock", volume_up: "volUp", volume_down: "volDown",
  mute: "mute", play_pause: "playPause", page_up: "pageUp", page_down: "pageDown", save: "save",
  next_tab: "browserTab", previous_tab: "browserTab", show_desktop: "home", fullscreen: "fullscreen",
  maximize_window: "maximize", snap_left: "snapLeft", snap_right: "snapRight", space_left: "desktopLeft",
  win_desktop_left: "desktopLeft", space_right: "desktopRight", win_desktop_right: "desktopRight",
  system_search: "search", finder_search: "search", system_settings: "gear", file_explorer: "folder",
  clipboard_history: "paste", task_manager: "activity", screenshot_region: "screenshotRegion",
  screenshot_region_clipboard: "screenshotRegion", screenshot_full: "camera", screenshot_full_clipboard: "camera",
  previous_track: "prevTrack", next_track: "nextTrack",
};

const KIND_ICONS: Record<string, string> = {
  close_window: "closeWindow", minimize_window: "minimize", quit_app: "power",
};
const TARGET_KIND_ICONS: Record<string, string> = { toggle_app: "app", file: "folder", mouse: "mouse", zx_action: "bolt" };
const LABEL_KEY_ICONS: Record<string, string> = { "remote.back": "back", "remote.playPause": "playPause" };
const ONE_KEY_ICONS: Record<string, string> = {
  up: "arrowUp", down: "arrowDown", left: "arrowLeft", right: "arrowRight", pageup: "pageUp", pagedown: "pageDown",
  tab: "tab", esc: "esc", space: "space", enter: "ok", backspace: "backspace", home: "home",
};

const own = (table: Record<string, string>, key: unknown) =>
  typeof key === "string" && Object.hasOwn(table, key) ? table[key] : undefined;

export const CONTROL_ICONS: Record<string, string> = { sendtext: "keyboard", voice: "mic", airmouse: "airmouse" };

/** The icon of a key by the first rule that applies, or null. */
export function iconOfKey(key: PanelKey | null | undefined): string | null {
  if (!isObject(key)) return null;
  const send: Record<string, unknown> = isObject(key.send) ? key.send : {};
  if (send.kind === "common") return own(COMMON_ICONS, send.target) ?? null;
  const byKind = own(KIND_ICONS, send.kind);
  if (byKind) return byKind;
  if (isIconName(key.icon)) return key.icon;
  const byTarget = own(TARGET_KIND_ICONS, send.kind);
  if (byTarget) return byTarget;
  const byLabel = own(LABEL_KEY_ICONS, key.labelKey);
  if (byLabel) return byLabel;
  if (send.kind === "shortcut" && Array.isArray(send.keys) && send.keys.length === 1) {
    const one = own(ONE_KEY_ICONS, send.keys[0]);
    if (one) return one;
  }
  if (send.kind === "action") return send.value === "redo" ? "redo" : send.value === "clearScreen" ? "clear" : null;
  return null;
}

const MAC_MODS: Record<string, string> = { ctrl: "⌃", alt: "⌥", shift: "⇧", cmd: "⌘" };
const OTHER_MODS: Record<string, string> = { ctrl: "Ctrl", alt: "Alt", shift: "Shift", cmd: "Win" };
const KEY_TEXT: Record<string, string> = {
  enter: "↩", esc: "Esc", space: "Space", tab: "⇥", backspace: "⌫", delete: "⌦", up: "↑", down: "↓",
  left: "←", right: "→", pageup: "PgUp", pagedown: "PgDn", home: "Home", end: "End",
};

/** The text of a key combination for the server's operating system (Windows when unknown). */
export function comboText(keys: readonly string[], os: string): string {
  const mac = os === "macos";
  const mods = mac ? MAC_MODS : OTHER_MODS;
  const modTexts = keys.filter((k) => Object.hasOwn(mods, k)).map((k) => mods[k]);
  const main = keys
    .filter((k) => !Object.hasOwn(mods, k))
    .map((k) => own(KEY_TEXT, k) ?? (/^f\d+$/.test(k) ? `F${k.slice(1)}` : k.length === 1 ? k.toUpperCase() : k));
  return mac ? [...modTexts, ...main].join("") : [...modTexts, ...main].join("+");
}

/** Width units of a label: wide characters count 1.7. */
export function labelUnits(label: string): number {
  let units = 0;
  for (const ch of label) {
    const c = ch.codePointAt(0)!;
    units += (c >= 0x2e80 && c <= 0x9fff) || (c >= 0xff00 && c <= 0xffef) ? 1.7 : 1;
  }
  return units;
}

const SYMBOL_LABELS = ["←", "↑", "↓", "→", "－", "＋", "-", "+"];

export type FaceKind = "text" | "icon" | "both";

/** How a key is drawn: its text, its icon alone, or both. */
export function faceKind(key: PanelKey, label: string, hasVisual: boolean, dense: boolean): FaceKind {
  if (!hasVisual || key.display === "text") return "text";
  if (key.display === "icon") return "icon";
  const symbol = SYMBOL_LABELS.includes(label);
  if (key.display === "both") return symbol ? "icon" : "both";
  const send = key.send as { kind?: string; keys?: string[] };
  const sameAsKeys = send.kind === "shortcut" && Array.isArray(send.keys) && label === send.keys.join("+").toUpperCase();
  return dense || symbol || sameAsKeys ? "icon" : "both";
}

/** The pixel width of a key w cells wide on a canvas. */
export function keyPixelWidth(canvasWidth: number, w: number): number {
  return (canvasWidth * w) / 12 - 6;
}

export interface ServerView {
  has(capability: string): boolean;
  commonActions?: readonly string[];
}

export type MessageForm = { type: "action"; data: { name: string }; reply: false } | { type: "act"; data: PanelAction; reply: boolean } | null;

const REPLIED: readonly string[] = ["common", "toggle_app", "file", "mac_shortcut", "minimize_window", "close_window", "quit_app"];

/** The message a key would send, or null when it can send none. */
export function messageForm(send: unknown, server: ServerView): MessageForm {
  if (isObject(send) && send.kind === "action") {
    return server.has("actions") && typeof send.value === "string"
      ? { type: "action", data: { name: send.value }, reply: false }
      : null;
  }
  if (!validAction(send)) return null;
  if ((send.kind === "toggle_app" || send.kind === "file") && send.target === "") return null;
  if (!server.has("act")) return null;
  if (send.kind === "common") {
    const list = server.commonActions;
    if (list && list.length > 0 && !list.includes(send.target)) return null;
  }
  return { type: "act", data: send, reply: REPLIED.includes(send.kind) };
}

/** Whether the connected server can carry out a key. */
export function keySupported(key: PanelKey, server: ServerView): boolean {
  const send: Record<string, unknown> = isObject(key.send) ? key.send : {};
  if (send.kind === "zx_action") return server.has("zx_action");
  if (send.kind === "toggle_app" || send.kind === "file") return server.has("launch_app");
  const cap = controlCap({ type: "buttons", items: [key] });
  if (cap && !server.has(cap)) return false;
  return messageForm(send, server) !== null;
}

const TYPE_NEEDS: Record<string, string> = {
  touchpad: "mouse", airmouse: "mouse", sendtext: "text", voice: "voice", applaunch: "launch_app",
};

/** Whether a control is greyed out: only while connected, when its type or one of its keys is not served. */
export function controlGreyed(control: GridControl & { items?: unknown }, server: ServerView, ready: boolean): boolean {
  if (!ready) return false;
  const need = own(TYPE_NEEDS, control.type);
  if (need && !server.has(need)) return true;
  const items = Array.isArray(control.items) ? control.items : [];
  return items.some((item) => !isObject(item) || !keySupported(item as PanelKey, server));
}

export interface Placement {
  left: string;
  top: string;
  width: string;
  height: string;
}

const pct = (v: number) => `${Number((v * 100).toFixed(4))}%`;

/** A control's box on the canvas, in percentages. */
export function placement(control: GridControl, orient: Orient): Placement {
  const r = rectOf(control, orient);
  const rows = rowsOf(orient);
  return { left: pct(r.x / 12), top: pct(r.y / rows), width: pct(r.w / 12), height: pct(r.h / rows) };
}

/** The size class of a key box: its pixel width and height, rounded. */
export function sizeClass(widthPx: number, heightPx: number): string {
  return `${Math.round(widthPx)}x${Math.round(heightPx)}`;
}

/**
 * The size classes in which some one-key control's label does not fit; every key of such a class is drawn
 * small (text) or stacked (icon above label).
 */
export function compactClasses(
  controls: readonly (GridControl & { items?: unknown })[],
  canvasWidth: number,
  canvasHeight: number,
  orient: Orient,
  labelOf: (key: PanelKey) => string,
): Set<string> {
  const rows = rowsOf(orient);
  const out = new Set<string>();
  for (const control of controls) {
    const items = Array.isArray(control.items) ? control.items : [];
    if (items.length !== 1 || !isObject(items[0])) continue;
    const rect = rectOf(control, orient);
    if (rect.h >= 4) continue;
    const key = items[0] as PanelKey;
    const width = keyPixelWidth(canvasWidth, rect.w);
    const withIcon = iconOfKey(key) !== null;
    const room = (width - (withIcon ? 31 : 14)) / 8.7;
    if (labelUnits(labelOf(key)) > room) out.add(sizeClass(width, (canvasHeight * rect.h) / rows));
  }
  return out;
}
