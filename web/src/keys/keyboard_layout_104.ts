// The macOS 104-key keyboard of the key picker, placed on a 92-column grid (row 2 is the gap under the
// function row).
import { MODIFIER_ORDER } from "./key_labels";

export interface LayoutKey {
  token: string;
  label: string;
  upper?: string;
  col: number;
  span: number;
  row: number;
  rowSpan?: 2;
  modifier?: boolean;
  accent?: boolean;
  homing?: boolean;
}

function run(tokens: string[], row: number, start: number, step = 4, extra: Partial<LayoutKey> = {}): LayoutKey[] {
  return tokens.map((token, i) => ({ token, label: token.toUpperCase(), col: start + i * step, span: 4, row, ...extra }));
}

function build(): LayoutKey[] {
  const keys: LayoutKey[] = [];
  const k = (token: string, label: string, col: number, span: number, row: number, extra: Partial<LayoutKey> = {}) =>
    keys.push({ token, label, col, span, row, ...extra });
  // Row 1
  k("esc", "Esc", 1, 4, 1, { accent: true });
  [9, 13, 17, 21].forEach((c, i) => k(`f${i + 1}`, `F${i + 1}`, c, 4, 1));
  [27, 31, 35, 39].forEach((c, i) => k(`f${i + 5}`, `F${i + 5}`, c, 4, 1, { accent: true }));
  [45, 49, 53, 57].forEach((c, i) => k(`f${i + 9}`, `F${i + 9}`, c, 4, 1));
  [63, 67, 71].forEach((c, i) => k(`f${i + 13}`, `F${i + 13}`, c, 4, 1));
  // Row 3
  const numberRow = ["`", "1", "2", "3", "4", "5", "6", "7", "8", "9", "0", "-", "="];
  const shifted = ["~", "!", "@", "#", "$", "%", "^", "&", "*", "(", ")", "_", "+"];
  numberRow.forEach((t, i) => k(t, t, 1 + i * 4, 4, 3, { upper: shifted[i] }));
  k("backspace", "⌫ Delete", 53, 8, 3, { accent: true });
  k("insert", "Ins", 63, 4, 3);
  k("home", "Home", 67, 4, 3);
  k("pageup", "PgUp", 71, 4, 3);
  k("num_lock", "Clear", 77, 4, 3, { accent: true });
  k("num_div", "/", 81, 4, 3);
  k("num_mul", "*", 85, 4, 3);
  k("num_sub", "-", 89, 4, 3, { accent: true });
  // Row 4
  k("tab", "Tab ⇥", 1, 6, 4, { accent: true });
  keys.push(...run("qwertyuiop".split(""), 4, 7));
  k("[", "[", 47, 4, 4, { upper: "{" });
  k("]", "]", 51, 4, 4, { upper: "}" });
  k("\\", "\\", 55, 6, 4, { upper: "|" });
  k("delete", "Del", 63, 4, 4);
  k("end", "End", 67, 4, 4);
  k("pagedown", "PgDn", 71, 4, 4);
  [77, 81, 85].forEach((c, i) => k(`num_${i + 7}`, String(i + 7), c, 4, 4));
  k("num_add", "+", 89, 4, 4, { rowSpan: 2, accent: true });
  // Row 5
  k("caps_lock", "Caps", 1, 7, 5, { accent: true });
  keys.push(...run("asdfghjkl".split(""), 5, 8).map((key) => (key.token === "f" || key.token === "j" ? { ...key, homing: true } : key)));
  k(";", ";", 44, 4, 5, { upper: ":" });
  k("'", "'", 48, 4, 5, { upper: '"' });
  k("enter", "↩ Return", 52, 9, 5, { accent: true });
  [77, 81, 85].forEach((c, i) => k(`num_${i + 4}`, String(i + 4), c, 4, 5, i === 1 ? { homing: true } : {}));
  // Row 6
  k("shift", "⇧ Shift", 1, 9, 6, { modifier: true, accent: true });
  keys.push(...run("zxcvbnm".split(""), 6, 10));
  k(",", ",", 38, 4, 6, { upper: "<" });
  k(".", ".", 42, 4, 6, { upper: ">" });
  k("/", "/", 46, 4, 6, { upper: "?" });
  k("rshift", "⇧ Shift", 50, 11, 6, { modifier: true, accent: true });
  k("up", "↑", 67, 4, 6, { accent: true });
  [77, 81, 85].forEach((c, i) => k(`num_${i + 1}`, String(i + 1), c, 4, 6));
  k("num_enter", "↩", 89, 4, 6, { rowSpan: 2, accent: true });
  // Row 7
  k("ctrl", "⌃ Ctrl", 1, 5, 7, { modifier: true, accent: true });
  k("alt", "⌥ Opt", 6, 5, 7, { modifier: true, accent: true });
  k("cmd", "⌘ Cmd", 11, 5, 7, { modifier: true, accent: true });
  k("space", "Space", 16, 25, 7);
  k("rcmd", "⌘ Cmd", 41, 5, 7, { modifier: true, accent: true });
  k("ralt", "⌥ Opt", 46, 5, 7, { modifier: true, accent: true });
  k("menu", "Menu", 51, 5, 7, { accent: true });
  k("rctrl", "⌃ Ctrl", 56, 5, 7, { modifier: true, accent: true });
  k("left", "←", 63, 4, 7, { accent: true });
  k("down", "↓", 67, 4, 7, { accent: true });
  k("right", "→", 71, 4, 7, { accent: true });
  k("num_0", "0", 77, 8, 7);
  k("num_dec", ".", 85, 4, 7);
  return keys;
}

export const keyboard_layout_104: readonly LayoutKey[] = build();

const LAYOUT_INDEX = new Map(keyboard_layout_104.map((key, i) => [key.token, i]));

// Modifiers first in modifier order, then the layout's keys in layout order, then anything else as given.
export function order_selection(tokens: Iterable<string>): string[] {
  const seen: string[] = [];
  for (const raw of tokens) {
    if (typeof raw !== "string") continue;
    const t = raw.trim().toLowerCase();
    if (t && !seen.includes(t)) seen.push(t);
  }
  const order = MODIFIER_ORDER as readonly string[];
  const mods = seen.filter((t) => order.includes(t)).sort((a, b) => order.indexOf(a) - order.indexOf(b));
  const laid = seen.filter((t) => !order.includes(t) && LAYOUT_INDEX.has(t)).sort((a, b) => LAYOUT_INDEX.get(a)! - LAYOUT_INDEX.get(b)!);
  const rest = seen.filter((t) => !order.includes(t) && !LAYOUT_INDEX.has(t));
  return [...mods, ...laid, ...rest];
}
