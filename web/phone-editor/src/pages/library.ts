// The action panel's command library: categories of common actions, window kinds and the pickers for keys,
// applications, files and Shortcuts, filtered by what the connected server can do.
import { WINDOW_KINDS, type PanelAction } from "../panels/records";
import { iconOfKey, messageForm, type ServerView } from "../renderer/faces";

export type PickerEntry = "shortcut" | "app" | "file" | "mac";

export interface LibraryEntry {
  id: string;
  labelKey: string;
  /** A fixed action, or the picker that makes one. */
  send?: PanelAction;
  picker?: PickerEntry;
  cap?: string;
  icon?: string;
}

export interface LibraryCategory {
  key: string;
  entries: LibraryEntry[];
}

const SYMBOL_LABELS: readonly string[] = ["←", "↑", "↓", "→", "－", "＋", "-", "+"];
export function isSymbolLabel(label: string): boolean {
  return SYMBOL_LABELS.includes(label);
}

function action(name: string): LibraryEntry {
  const send: PanelAction = WINDOW_KINDS.includes(name)
    ? ({ kind: name } as PanelAction)
    : { kind: "common", target: name };
  return { id: name, labelKey: `sysAct.${name}`, send };
}

const RAW: [string, string[]][] = [
  ["window", ["minimize_window", "maximize_window", "snap_left", "snap_right", "close_window", "quit_app"]],
  ["scroll", ["scroll_up", "scroll_down", "page_up", "page_down"]],
  ["media", ["volume_up", "volume_down", "mute", "play_pause", "previous_track", "next_track"]],
  ["edit", ["copy", "paste", "cut", "undo", "select_all", "find", "save"]],
  ["switching", ["switch_app", "previous_app", "next_window", "previous_window", "next_tab", "previous_tab"]],
  ["desktops", ["overview", "app_overview", "show_desktop", "space_left", "space_right", "win_desktop_left", "win_desktop_right"]],
  ["navSearch", ["file_explorer", "clipboard_history", "dock", "toggle_dock", "menu_bar", "status_menu", "system_search", "finder_search"]],
  ["inputMethod", ["previous_input", "next_input", "win_input_switch"]],
  ["capture", ["screenshot_region", "screenshot", "screenshot_full", "screenshot_region_clipboard", "screenshot_full_clipboard"]],
  ["advancedNav", ["focus_next_window", "focus_toolbar", "focus_floating"]],
  ["system", ["system_settings", "task_manager", "lock_screen", "fullscreen", "hide_current_app"]],
];

export const LIBRARY: readonly LibraryCategory[] = [
  {
    key: "cmdLib.cat.keysApps",
    entries: [
      { id: "shortcut", labelKey: "cmdLib.shortcut", picker: "shortcut", icon: "keyboard" },
      { id: "toggleApp", labelKey: "cmdLib.toggleApp", picker: "app", cap: "launch_app", icon: "app" },
      { id: "openFile", labelKey: "cmdLib.openFile", picker: "file", cap: "launch_app", icon: "folder" },
      { id: "macShortcut", labelKey: "cmdLib.macShortcut", picker: "mac", cap: "mac_shortcuts" },
    ],
  },
  ...RAW.map(([key, names]) => ({ key: `cmdLib.cat.${key}`, entries: names.map(action) })),
];

/** The icon an entry shows: its own, else the one a key doing the entry's action gets. */
export function entryIcon(entry: LibraryEntry): string | null {
  if (entry.icon) return entry.icon;
  return entry.send ? iconOfKey({ send: entry.send }) : null;
}

/** An entry's label is left out when its icon stands for a symbol label. */
export function entryShowsLabel(entry: LibraryEntry, label: string): boolean {
  return !(entryIcon(entry) !== null && isSymbolLabel(label));
}

/** The library for a ready server: entries it can take and carry out; empty categories left out. */
export function filterLibrary(server: ServerView | null): LibraryCategory[] {
  if (!server) return LIBRARY.slice();
  return LIBRARY.map((category) => ({
    key: category.key,
    entries: category.entries.filter((entry) => {
      if (entry.cap && !server.has(entry.cap)) return false;
      return entry.send ? messageForm(entry.send, server) !== null : true;
    }),
  })).filter((category) => category.entries.length > 0);
}

/** Whether a library entry is what the key already does. */
export function entryMatches(entry: LibraryEntry, send: PanelAction | undefined): boolean {
  if (!send) return false;
  if (entry.picker === "app") return send.kind === "toggle_app";
  if (entry.picker === "file") return send.kind === "file";
  if (entry.picker === "mac") return send.kind === "mac_shortcut";
  if (entry.picker === "shortcut") return false;
  const own = entry.send!;
  if (own.kind !== send.kind) return false;
  return "target" in own ? "target" in send && own.target === send.target : true;
}

// The key picker's content.
export const PICKER_MODIFIERS = ["ctrl", "shift", "alt", "cmd"] as const;
const WIN_MOD: Record<string, string> = { ctrl: "Ctrl", shift: "Shift", alt: "Alt", cmd: "⊞ Win" };
const MAC_MOD: Record<string, string> = { ctrl: "⌃ Ctrl", shift: "⇧ Shift", alt: "⌥ Option", cmd: "⌘ Cmd" };
const SPECIAL: [string, string][] = [
  ["enter", "Enter"], ["tab", "Tab"], ["esc", "Esc"], ["space", "Space"], ["backspace", "⌫"], ["delete", "Del"],
  ["insert", "Ins"], ["up", "↑"], ["down", "↓"], ["left", "←"], ["right", "→"], ["home", "Home"], ["end", "End"],
  ["pageup", "PgUp"], ["pagedown", "PgDn"],
];
export const WIDE_KEYS: readonly string[] = ["enter", "space"];

export const KEY_GROUPS_OF_PICKER: { key: string; keys: [string, string][] }[] = [
  { key: "keyPicker.letters", keys: [..."abcdefghijklmnopqrstuvwxyz"].map((k) => [k, k.toUpperCase()]) },
  { key: "keyPicker.digits", keys: [..."0123456789"].map((k) => [k, k]) },
  { key: "keyPicker.symbols", keys: [..."-=[]\\;',./`"].map((k) => [k, k]) },
  { key: "keyPicker.fkeys", keys: Array.from({ length: 12 }, (_v, i) => [`f${i + 1}`, `F${i + 1}`]) },
  { key: "keyPicker.special", keys: SPECIAL },
];

export function modifierLabel(mod: string, mac: boolean): string {
  return (mac ? MAC_MOD : WIN_MOD)[mod] ?? mod;
}

function keyName(key: string): string {
  for (const group of KEY_GROUPS_OF_PICKER) for (const [k, label] of group.keys) if (k === key) return label;
  return key;
}

/** The names of a choice: modifiers in picker order, then the main key. */
function names(mods: readonly string[], main: string, mac: boolean): string[] {
  const plain = (mod: string) => modifierLabel(mod, mac).replace(/^[^A-Za-z]+\s/, "");
  return [...PICKER_MODIFIERS.filter((m) => mods.includes(m)).map(plain), ...(main ? [keyName(main)] : [])];
}

export function pickerPreview(mods: readonly string[], main: string, mac: boolean): string {
  return names(mods, main, mac).join(" + ");
}

/** The keys and label the picker confirms with, or null without a main key. */
export function pickerResult(mods: readonly string[], main: string, mac: boolean): { keys: string[]; label: string } | null {
  if (!main) return null;
  const keys = [...PICKER_MODIFIERS.filter((m) => mods.includes(m)), main];
  return { keys, label: names(mods, main, mac).join("+").toUpperCase() };
}
