// Key names, the checks on a key's action, the conversion of older action forms and the capability a
// control needs.
import { KEY_GROUPS, WINDOW_KINDS, isObject, type PanelAction, type PanelKey } from "./records";

export const MODIFIERS: readonly string[] = ["ctrl", "alt", "shift", "cmd"];

const NAMED_KEYS = new Set([
  "enter", "esc", "tab", "space", "backspace", "delete", "insert", "home", "end", "pageup", "pagedown",
  "up", "down", "left", "right", "print_screen", "menu",
]);

const ALIASES: Record<string, string> = {
  win: "cmd", command: "cmd", meta: "cmd", super: "cmd", windows: "cmd",
  control: "ctrl", option: "alt", opt: "alt", return: "enter", escape: "esc", spacebar: "space",
  back: "backspace", del: "delete", ins: "insert", pgup: "pageup", page_up: "pageup", pgdn: "pagedown",
  page_down: "pagedown", arrowup: "up", arrowdown: "down", arrowleft: "left", arrowright: "right",
};

export function foldKeyName(name: unknown): string {
  if (typeof name !== "string") return "";
  const low = name.trim().toLowerCase();
  return ALIASES[low] ?? low;
}

export function isKeyName(name: string): boolean {
  if (MODIFIERS.includes(name) || NAMED_KEYS.has(name)) return true;
  if (/^[a-z0-9\-=[\]\\;',./`]$/.test(name)) return true;
  const f = /^f([1-9]|1[0-9]|2[0-4])$/.exec(name);
  return f !== null;
}

export function validShortcut(keys: unknown): keys is string[] {
  if (!Array.isArray(keys) || keys.length < 1 || keys.length > 5) return false;
  if (!keys.every((k) => typeof k === "string" && isKeyName(k))) return false;
  if (new Set(keys).size !== keys.length) return false;
  return keys.filter((k) => !MODIFIERS.includes(k)).length === 1;
}

const MOUSE_TARGETS: readonly string[] = ["left", "right", "middle", "left_double"];

function textOf(value: unknown, min: number, max: number): boolean {
  return typeof value === "string" && value.length >= min && value.length <= max;
}

export function validAction(send: unknown): send is PanelAction {
  if (!isObject(send)) return false;
  switch (send.kind) {
    case "shortcut":
      return validShortcut(send.keys);
    case "common":
      return typeof send.target === "string" && /^[a-z_]{1,64}$/.test(send.target);
    case "toggle_app":
    case "file":
      return textOf(send.target, 0, 64);
    case "mac_shortcut":
      return textOf(send.target, 1, 255);
    case "mouse":
      return typeof send.target === "string" && MOUSE_TARGETS.includes(send.target);
    case "zx_action":
      return textOf(send.value, 1, 64);
    case "action":
      return send.value === "redo" || send.value === "clearScreen";
    default:
      return typeof send.kind === "string" && WINDOW_KINDS.includes(send.kind);
  }
}

/** The shortcuts that stand for "redo" and "clear screen" on a server's operating system. */
export function osShortcut(what: "redo" | "clearScreen", os: string): string[] {
  const mac = os === "macos";
  if (what === "redo") return mac ? ["cmd", "shift", "z"] : ["ctrl", "y"];
  return mac ? ["cmd", "k"] : ["ctrl", "l"];
}

const KEY_TO_COMMON: Record<string, string> = {
  volumeup: "volume_up", volumedown: "volume_down", volumemute: "mute", playpause: "play_pause",
  pageup: "page_up", pagedown: "page_down",
};

const ACTION_TO_COMMON: Record<string, string> = {
  copy: "copy", paste: "paste", cut: "cut", undo: "undo", selectAll: "select_all", find: "find",
  screenshot: "screenshot", switchApp: "switch_app", lock: "lock_screen", pageUp: "page_up", pageDown: "page_down",
};

const ACTION_TO_KEYS: Record<string, string[]> = {
  delete: ["backspace"], up: ["up"], down: ["down"], tab: ["tab"], escape: ["esc"], space: ["space"],
  newline: ["shift", "enter"], send: ["enter"], stop: ["ctrl", "c"],
};

const MEDIA_TO_KEY: Record<string, string> = {
  ppt_next: "pagedown", ppt_prev: "pageup", ppt_start: "f5", ppt_end: "esc", ppt_black: "b", ppt_white: "w",
};

const WINDOW_TO_KIND: Record<string, string> = { close: "close_window", minimize: "minimize_window", quit: "quit_app" };

const ICON_OF_OLD: Record<string, string> = {
  redo: "redo", newline: "newline", send: "send", stop: "stop", clearScreen: "clear", delete: "backspace",
  ppt_prev: "arrowUp", ppt_next: "arrowDown", ppt_start: "pptStart", ppt_black: "pptBlack", ppt_end: "pptEnd",
};

const own = (table: Record<string, string>, key: unknown): string | undefined =>
  typeof key === "string" && Object.hasOwn(table, key) ? table[key] : undefined;

/**
 * The current form of an action in any older form, for a server operating system (empty when none has been
 * seen yet), or null when nothing it could mean is known.
 */
export function convertAction(send: unknown, os: string): PanelAction | null {
  if (!isObject(send)) return null;
  const value = send.value;
  switch (send.kind) {
    case "shortcut": {
      const keys = Array.isArray(send.keys) ? send.keys : Array.isArray(value) ? value : null;
      return keys ? { kind: "shortcut", keys: keys.map(foldKeyName) } : null;
    }
    case "common": {
      const target = send.target ?? value;
      return typeof target === "string" ? { kind: "common", target } : null;
    }
    case "toggle_app":
    case "file":
    case "mac_shortcut":
    case "mouse":
      return { kind: send.kind, target: send.target } as PanelAction;
    case "minimize_window":
    case "close_window":
    case "quit_app":
      return { kind: send.kind };
    case "pickapp":
      return { kind: "toggle_app", target: "" };
    case "zx_action":
      return { kind: "zx_action", value } as PanelAction;
    case "key": {
      if (typeof value !== "string" && typeof send.key !== "string") return null;
      const name = typeof value === "string" ? value : (send.key as string);
      const common = own(KEY_TO_COMMON, name.trim().toLowerCase());
      return common ? { kind: "common", target: common } : { kind: "shortcut", keys: [foldKeyName(name)] };
    }
    case "action": {
      const common = own(ACTION_TO_COMMON, value);
      if (common) return { kind: "common", target: common };
      if (typeof value === "string" && Object.hasOwn(ACTION_TO_KEYS, value)) {
        return { kind: "shortcut", keys: [...ACTION_TO_KEYS[value]] };
      }
      if (value === "redo" || value === "clearScreen") {
        return os ? { kind: "shortcut", keys: osShortcut(value, os) } : { kind: "action", value };
      }
      return null;
    }
    case "media": {
      const key = own(MEDIA_TO_KEY, value);
      return key ? { kind: "shortcut", keys: [key] } : null;
    }
    case "launch":
      return typeof value === "string" ? { kind: "toggle_app", target: value } : null;
    case "macshortcut":
      return typeof value === "string" ? { kind: "mac_shortcut", target: value } : null;
    case "mouseclick":
      return { kind: "mouse", target: value === "right" ? "right" : "left" };
    case "window": {
      const kind = own(WINDOW_TO_KIND, value);
      return kind ? ({ kind } as PanelAction) : null;
    }
    default:
      return null;
  }
}

// Compares field by field rather than by text: an imported action may nest deeper than text conversion allows.
function sameAction(next: PanelAction, old: unknown): boolean {
  if (!isObject(old)) return false;
  const fields = Object.keys(next) as (keyof PanelAction)[];
  if (Object.keys(old).length !== fields.length) return false;
  return fields.every((field) => {
    const a = next[field] as unknown;
    const b = old[field];
    if (Array.isArray(a)) return Array.isArray(b) && a.length === b.length && a.every((v, i) => v === b[i]);
    return a === b;
  });
}

/**
 * A key with its action converted; `changed` tells whether anything differs. Null when the action converts to
 * nothing.
 */
export function convertKey(item: unknown, os: string): { item: PanelKey; changed: boolean } | null {
  if (!isObject(item)) return null;
  const send = convertAction(item.send, os);
  if (!send) return null;
  const changed = !sameAction(send, item.send);
  const next: PanelKey = { ...item, send };
  if (changed && send.kind === "shortcut" && item.icon === undefined && isObject(item.send)) {
    const icon = own(ICON_OF_OLD, item.send.value);
    if (icon) next.icon = icon;
  }
  return { item: next, changed: changed || next.icon !== item.icon };
}

const TYPE_CAP: Record<string, string> = {
  touchpad: "mouse", airmouse: "mouse", sendtext: "text", voice: "voice", applaunch: "launch_app",
};

const KIND_CAP: Record<string, string> = {
  shortcut: "shortcut", common: "common_actions", minimize_window: "window_ops", close_window: "window_ops",
  quit_app: "window_ops", toggle_app: "launch_app", file: "launch_app", mac_shortcut: "mac_shortcuts",
  mouse: "mouse", zx_action: "zx_action", action: "actions",
};

/** The first capability a control needs: its type's, else its keys' in order; null when none. */
export function controlCap(control: { type?: unknown; items?: unknown }): string | null {
  const byType = own(TYPE_CAP, control.type);
  if (byType) return byType;
  if (!KEY_GROUPS.includes(control.type as string) || !Array.isArray(control.items)) return null;
  for (const item of control.items) {
    const kind = isObject(item) && isObject(item.send) ? item.send.kind : undefined;
    const cap = own(KIND_CAP, kind);
    if (cap) return cap;
  }
  return null;
}
