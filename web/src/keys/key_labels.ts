// How key tokens are shown on macOS: one key (`key_token_label`), a combination as caps (`combo_label`) and
// the compact form of action summaries (`key_list_label`).
import { tf, tr } from "../i18n/language";

export type KeySide = "left" | "right" | null;

export const MODIFIER_ORDER = ["ctrl", "alt", "shift", "cmd", "rctrl", "ralt", "rshift", "rcmd"] as const;

const RIGHT_BASE: Record<string, string> = { rctrl: "ctrl", ralt: "alt", rshift: "shift", rcmd: "cmd" };

const MODIFIER_NAMES: Record<string, string> = {
  ctrl: "⌃ Control",
  alt: "⌥ Option",
  shift: "⇧ Shift",
  cmd: "⌘ Command",
};

function fixed_label(token: string): string | null {
  switch (token) {
    case "space":
      return tr("空格 Space", "Space");
    case "enter":
      return tr("↩ 回车", "↩ Return");
    case "backspace":
      return tr("⌫ 退格", "⌫ Delete");
    case "num_div":
      return tr("小键盘 /", "Num /");
    case "num_mul":
      return tr("小键盘 *", "Num *");
    case "num_sub":
      return tr("小键盘 -", "Num -");
    case "num_add":
      return tr("小键盘 +", "Num +");
    case "num_enter":
      return tr("小键盘 Enter", "Num Enter");
    case "num_dec":
      return tr("小键盘 .", "Num .");
  }
  const plain: Record<string, string> = {
    esc: "Esc",
    tab: "Tab",
    caps_lock: "Caps Lock",
    delete: "Delete",
    insert: "Insert",
    home: "Home",
    end: "End",
    pageup: "PgUp",
    pagedown: "PgDn",
    up: "↑",
    down: "↓",
    left: "←",
    right: "→",
    print_screen: "PrtSc",
    scroll_lock: "ScrLk",
    pause: "Pause",
    menu: "Menu",
    num_lock: "Clear",
  };
  if (token in plain) return plain[token]!;
  const digit = /^num_([0-9])$/.exec(token);
  if (digit) return tf("小键盘 {d}", "Num {d}", { d: digit[1]! });
  return null;
}

export function key_token_label(token: string, side: KeySide = null): string {
  let base = token;
  let s = side;
  if (RIGHT_BASE[token]) {
    base = RIGHT_BASE[token]!;
    s = "right";
  }
  const modifier = MODIFIER_NAMES[base];
  if (modifier) {
    if (s === "left") return tr("左 ", "Left ") + modifier;
    if (s === "right") return tr("右 ", "Right ") + modifier;
    return modifier;
  }
  return fixed_label(base) ?? base.toUpperCase();
}

export function combo_label(keys: readonly string[]): string {
  if (!keys || keys.length === 0) return tr("未设置", "Not set");
  const labels = keys.map((k) => key_token_label(k));
  if (labels.length > 8) {
    return tf("{head} 等 {n} 个按键", "{head} +{more} ({n} keys)", {
      head: labels.slice(0, 5).join(" + "),
      more: labels.length - 5,
      n: labels.length,
    });
  }
  return labels.join(" + ");
}

const SHORT: Record<string, string> = {
  enter: "↩",
  esc: "Esc",
  tab: "Tab",
  space: "Space",
  backspace: "⌫",
  caps_lock: "Caps",
  delete: "Del",
  insert: "Ins",
  home: "Home",
  end: "End",
  pageup: "PgUp",
  pagedown: "PgDn",
  up: "↑",
  down: "↓",
  left: "←",
  right: "→",
  print_screen: "PrtSc",
  scroll_lock: "ScrLk",
  pause: "Pause",
  menu: "Menu",
  num_lock: "NumLk",
  num_div: "Num/",
  num_mul: "Num*",
  num_sub: "Num-",
  num_add: "Num+",
  num_enter: "Num↩",
  num_dec: "Num.",
};

function short_name(token: string): string {
  if (token in SHORT) return SHORT[token]!;
  const digit = /^num_([0-9])$/.exec(token);
  if (digit) return `Num${digit[1]}`;
  return token.toUpperCase();
}

function modifier_symbol(token: string): string {
  switch (token) {
    case "ctrl":
      return "⌃";
    case "alt":
      return "⌥";
    case "shift":
      return "⇧";
    case "cmd":
      return "⌘";
    case "rctrl":
      return tr("右⌃", "R⌃");
    case "ralt":
      return tr("右⌥", "R⌥");
    case "rshift":
      return tr("右⇧", "R⇧");
    default:
      return tr("右⌘", "R⌘");
  }
}

const is_modifier = (token: string) => (MODIFIER_ORDER as readonly string[]).includes(token);

export function key_list_label(keys: readonly string[] | undefined | null): string {
  const list = Array.isArray(keys) ? keys.filter((k): k is string => typeof k === "string") : [];
  if (list.length === 0) return tr("未录制", "Not recorded");
  if (list.length > 6) {
    return tf("{head} 等 {n} 键", "{head} +{more} ({n} keys)", {
      head: key_list_label(list.slice(0, 4)),
      more: list.length - 4,
      n: list.length,
    });
  }
  // Modifiers keep the order they were given in (a recorded chord is already in modifier order), which is
  // what makes cmd, shift, s read "⌘⇧S".
  const mods = list.filter(is_modifier).filter((m, i, all) => all.indexOf(m) === i);
  const others = list.filter((k) => !is_modifier(k));
  if (mods.length === 1 && others.length === 0) return key_token_label(mods[0]!);
  return mods.map(modifier_symbol).join("") + others.map(short_name).join("+");
}
