// Turns a browser key-down event into the key tokens the program stores, or the reason it cannot be sent
// on macOS. Pure, so the table is tested without a browser.
import { tf, tr } from "../i18n/language";
import { MODIFIER_ORDER, type KeySide } from "./key_labels";

export interface KeyEventInput {
  key: string;
  code: string;
  location?: number;
  ctrlKey?: boolean;
  altKey?: boolean;
  shiftKey?: boolean;
  metaKey?: boolean;
}

export type BaseModifier = "ctrl" | "alt" | "shift" | "cmd";

export type NormalisedKey =
  | { type: "modifier"; token: BaseModifier; side: KeySide; held: BaseModifier[] }
  | { type: "chord"; keys: string[]; side: KeySide }
  | { type: "unsupported"; reason: string };

export const PUNCTUATION_TOKENS = ["-", "=", "[", "]", ";", "'", ",", ".", "/", "\\", "`"];

const CODE_TOKENS: Record<string, string> = {
  Space: "space",
  Enter: "enter",
  NumpadEnter: "enter",
  Escape: "esc",
  Tab: "tab",
  Backspace: "backspace",
  Delete: "delete",
  Insert: "insert",
  Home: "home",
  End: "end",
  PageUp: "pageup",
  PageDown: "pagedown",
  ArrowUp: "up",
  ArrowDown: "down",
  ArrowLeft: "left",
  ArrowRight: "right",
  PrintScreen: "print_screen",
  ContextMenu: "menu",
  Minus: "-",
  Equal: "=",
  BracketLeft: "[",
  BracketRight: "]",
  Backslash: "\\",
  Semicolon: ";",
  Quote: "'",
  Comma: ",",
  Period: ".",
  Slash: "/",
  Backquote: "`",
};

const KEY_TOKENS: Record<string, string> = {
  " ": "space",
  enter: "enter",
  escape: "esc",
  tab: "tab",
  backspace: "backspace",
  delete: "delete",
  insert: "insert",
  home: "home",
  end: "end",
  pageup: "pageup",
  pagedown: "pagedown",
  arrowup: "up",
  arrowdown: "down",
  arrowleft: "left",
  arrowright: "right",
  printscreen: "print_screen",
  contextmenu: "menu",
};

function modifier_of(code: string, key: string): BaseModifier | null {
  if (code === "ControlLeft" || code === "ControlRight" || key === "control") return "ctrl";
  if (code === "AltLeft" || code === "AltRight" || key === "alt") return "alt";
  if (code === "ShiftLeft" || code === "ShiftRight" || key === "shift") return "shift";
  // The command key: Meta, or Super as WebKitGTK names that key itself (its events while held carry metaKey).
  if (code === "MetaLeft" || code === "MetaRight" || key === "meta") return "cmd";
  if (code === "OSLeft" || code === "OSRight" || key === "super" || key === "os") return "cmd";
  return null;
}

const is_function_key = (text: string) => /^f([1-9]|1[0-9]|2[0-4])$/.test(text);

function main_token(code: string, key: string): string | null {
  if (Object.hasOwn(CODE_TOKENS, code)) return CODE_TOKENS[code]!;
  const letter = /^Key([A-Z])$/.exec(code);
  if (letter) return letter[1]!.toLowerCase();
  const digit = /^Digit([0-9])$/.exec(code);
  if (digit) return digit[1]!;
  if (/^F([1-9]|1[0-9]|2[0-4])$/.test(code)) return code.toLowerCase();
  if (Object.hasOwn(KEY_TOKENS, key)) return KEY_TOKENS[key]!;
  if (is_function_key(key)) return key;
  if (key.length === 1 && (/^[a-z0-9]$/.test(key) || PUNCTUATION_TOKENS.includes(key))) return key;
  return null;
}

function held_flags(e: KeyEventInput): BaseModifier[] {
  const held: BaseModifier[] = [];
  if (e.ctrlKey) held.push("ctrl");
  if (e.altKey) held.push("alt");
  if (e.shiftKey) held.push("shift");
  if (e.metaKey) held.push("cmd");
  return held;
}

export function in_modifier_order<T extends string>(tokens: T[]): T[] {
  const order = MODIFIER_ORDER as readonly string[];
  return [...new Set(tokens)].sort((a, b) => order.indexOf(a) - order.indexOf(b));
}

function side_of(code: string, location: number | undefined): KeySide {
  if (code.endsWith("Left") || location === 1) return "left";
  if (code.endsWith("Right") || location === 2) return "right";
  return null;
}

export function normalise_key_event(event: KeyEventInput): NormalisedKey {
  const rawKey = typeof event.key === "string" ? event.key : "";
  const key = rawKey.toLowerCase();
  const code = typeof event.code === "string" ? event.code : "";
  const modifier = modifier_of(code, key);
  if (modifier) {
    return { type: "modifier", token: modifier, side: side_of(code, event.location), held: in_modifier_order([...held_flags(event), modifier]) };
  }
  if (code === "CapsLock" || code === "Fn" || key === "capslock" || key === "fn" || key === "fnlock") {
    return {
      type: "unsupported",
      reason: tr(
        "系统不支持录制「大写锁定 / Fn 键」，请改按 Option / Control / F 键或其他组合键。",
        "Caps Lock and Fn cannot be recorded — try Option, Control, an F-key, or another combo.",
      ),
    };
  }
  const token = main_token(code, key);
  if (token === null) {
    const known = rawKey !== "" && rawKey !== "Unidentified" && rawKey !== "Process";
    const label = known ? tr(`「${rawKey}」`, `"${rawKey}"`) : tr("该按键", "this key");
    return {
      type: "unsupported",
      reason: tf("暂不支持录制{label}，请改按字母、数字、方向键、F1–F20 或修饰键组合。", "{label} is not supported — press a letter, number, arrow key, F1–F20, or modifier combo.", {
        label,
      }),
    };
  }
  if (token === "print_screen" || /^f2[1-4]$/.test(token)) {
    return { type: "unsupported", reason: tr("macOS 不支持这个按键，请改按 F1–F20 或其他按键。", "macOS does not support this key — try F1–F20 or another key.") };
  }
  return { type: "chord", keys: [...held_flags(event), token], side: side_of(code, event.location) };
}
