// What the HUD draws, as a pure function of the engine's snapshot, the display settings and the language.
// The snapshot comes from the program as loose JSON: every field is read defensively, so an unknown kind draws
// nothing and a missing or wrongly typed field falls back to its empty form.
import type { AppLayer, CommonAction, Profile, RemoteLibrary } from "../bridge/types";
import type { Locale } from "../i18n/language";
import { program_text, voice_label } from "./hud_labels";

export const CANDIDATES_PER_PAGE = 4;
export const KEYPAD_HIGHLIGHT_MS = 160;
export const DEFAULT_OPACITY = 88;

export interface HudSettings {
  opacity: number;
  nine_compact: boolean;
}

export const DEFAULT_HUD_SETTINGS: HudSettings = { opacity: DEFAULT_OPACITY, nine_compact: false };

// Everything else the cheat sheet's photo view needs; absent until the library has loaded.
export interface HudContext {
  library: RemoteLibrary | null;
  common: CommonAction[];
}

export type Platform = "win32" | "darwin" | "linux";

export function platform_of(userAgent: string): Platform {
  if (userAgent.includes("Windows")) return "win32";
  if (userAgent.includes("Mac")) return "darwin";
  return "linux";
}

type Obj = Record<string, unknown>;
const is_obj = (v: unknown): v is Obj => typeof v === "object" && v !== null && !Array.isArray(v);
const text = (v: unknown): string => (typeof v === "string" ? v : "");
const flag = (v: unknown): boolean => v === true;
const t = (locale: Locale, zh: string, en: string) => (locale === "en" ? en : zh);

// At most `n` characters (code points, so a name is never cut inside a character).
export function cut(value: string, n: number): string {
  const chars = Array.from(value);
  return chars.length <= n ? value : chars.slice(0, n).join("");
}

// The stored overlay settings with defaults for anything missing or out of range.
export function hud_settings(settings: unknown): HudSettings {
  const raw = is_obj(settings) && is_obj(settings.input_overlays) ? settings.input_overlays : {};
  const opacity =
    typeof raw.opacity === "number" && Number.isFinite(raw.opacity) ? Math.min(100, Math.max(65, raw.opacity)) : DEFAULT_OPACITY;
  return { opacity, nine_compact: typeof raw.nine_compact === "boolean" ? raw.nine_compact : false };
}

export function level_percent(level: unknown): number {
  const n = typeof level === "number" && !Number.isNaN(level) ? level : 0;
  return Math.max(8, Math.min(100, n));
}

export interface GridCellView {
  position: number;
  index: string;
  title: string;
  empty: boolean;
  selected: boolean;
}

export interface KeypadKey {
  key: string;
  label: string;
}

export interface CheatEntryView {
  name: string;
  actions: string;
}

export type HudCard =
  | { kind: "none" }
  | { kind: "grid"; title: string; cells: GridCellView[] }
  | {
      kind: "nine_key";
      title: string;
      mode: string;
      keypad: KeypadKey[] | null;
      highlight: string | null;
      composition: string;
      placeholder: boolean;
      candidates: ({ text: string; selected: boolean } | null)[];
      hint: string;
    }
  | {
      kind: "cheat_sheet";
      title: string;
      layer_pill: string;
      names: string;
      photo: { profile: Profile; layer: AppLayer | null } | null;
      entries: CheatEntryView[];
      footer: string;
    }
  | { kind: "app_switcher"; line: string }
  | { kind: "voice_status"; label: string; remote_mic: boolean; level: number | null }
  | {
      kind: "mouse_move";
      title: string;
      pill: string;
      directions: { up: boolean; down: boolean; left: boolean; right: boolean };
      dragging: boolean;
      hint: string;
      exit: string;
    }
  | { kind: "toast"; message: string; is_error: boolean };

function grid_card(s: Obj, locale: Locale): HudCard {
  const cells = Array.isArray(s.cells) ? s.cells : [];
  const selected = typeof s.selected === "number" ? s.selected : -1;
  return {
    kind: "grid",
    title: text(s.title) || t(locale, "九宫格面板", "9-Grid Panel"),
    cells: cells.map((raw, position) => {
      const cell = is_obj(raw) ? raw : {};
      const index = typeof cell.index === "number" || typeof cell.index === "string" ? String(cell.index) : String(position + 1);
      return { position, index, title: program_text(text(cell.title), locale), empty: flag(cell.empty), selected: position === selected };
    }),
  };
}

function keypad(locale: Locale): KeypadKey[] {
  return [
    { key: "1", label: t(locale, "选词", "Pick") },
    { key: "2", label: "ABC" },
    { key: "3", label: "DEF" },
    { key: "4", label: "GHI" },
    { key: "5", label: "JKL" },
    { key: "6", label: "MNO" },
    { key: "7", label: "PQRS" },
    { key: "8", label: "TUV" },
    { key: "9", label: "WXYZ" },
    { key: "*", label: t(locale, "标点", "Sym") },
    { key: "0", label: t(locale, "空格", "Space") },
    { key: "#", label: t(locale, "切换", "Mode") },
  ];
}

const KEYPAD_KEYS = new Set(["0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "*", "#"]);

function mode_pill(mode: string, locale: Locale): string {
  if (locale === "en" && mode === "拼音") return "Pinyin";
  if (locale === "en" && mode === "标点") return "Symbols";
  return mode;
}

function placeholder_for(mode: string, locale: Locale): string {
  if (mode === "拼音") return t(locale, "按数字键输入拼音", "Press digits for Pinyin");
  if (mode === "ABC") return t(locale, "重复按同键切换字母", "Press repeatedly to cycle letters");
  if (mode === "123") return t(locale, "输入数字", "Enter digits");
  return t(locale, "按数字键输入", "Press digits to type");
}

function nine_key_card(s: Obj, settings: HudSettings, locale: Locale): HudCard {
  const mode = text(s.mode_label);
  const draft = text(s.draft);
  const pinyin = text(s.pinyin);
  const symbol = flag(s.symbol_mode);
  const candidates = (Array.isArray(s.candidates) ? s.candidates : []).map((c) => (typeof c === "number" ? String(c) : text(c)));
  const n = candidates.length;
  const raw_selected = typeof s.selected === "number" && Number.isFinite(s.selected) ? Math.floor(s.selected) : 0;
  // A position past either end shows the nearest candidate rather than an empty page.
  const selected = n === 0 ? 0 : Math.min(n - 1, Math.max(0, raw_selected));
  const names = is_obj(s.key_names) ? s.key_names : {};
  const name = (role: string) => text(names[role]).trim();

  let composition: string;
  let placeholder = false;
  if (symbol) composition = t(locale, "选择标点和符号", "Choose punctuation or symbol");
  else if (draft && pinyin) composition = `${draft}  ·  ${pinyin}`;
  else if (draft) composition = draft;
  else {
    composition = placeholder_for(mode, locale);
    placeholder = true;
  }

  const start = Math.floor(selected / CANDIDATES_PER_PAGE) * CANDIDATES_PER_PAGE;
  const page: ({ text: string; selected: boolean } | null)[] = [];
  if (n > 0) {
    for (let i = start; i < start + CANDIDATES_PER_PAGE; i++) page.push(i < n ? { text: candidates[i]!, selected: i === selected } : null);
  }

  let hint: string;
  const notice = text(s.notice);
  if (notice) hint = program_text(notice, locale);
  else {
    const parts: string[] = [];
    if (n > 0 && name("left") && name("right")) parts.push(`${cut(name("left"), 5)}/${cut(name("right"), 5)} ${t(locale, "选择", "Select")}`);
    parts.push(`${cut(name("confirm"), 6) || t(locale, "确定", "OK")} ${t(locale, "上屏", "Confirm")}`);
    if (!symbol && name("mode")) parts.push(`${cut(name("mode"), 5)} ${t(locale, "切换", "Mode")}`);
    if (n > CANDIDATES_PER_PAGE) parts.push(`${selected + 1}/${n}`);
    else if (n === 0 && !name("exit")) parts.push(`${cut(name("back"), 7) || t(locale, "返回", "Back")} ${t(locale, "退格/退出", "Del/Exit")}`);
    if (name("exit")) {
      const hold = text(names.exit_mode) === "hold" ? t(locale, "长按", "Hold ") : "";
      parts.push(`${hold}${cut(name("exit"), 7)} ${t(locale, "退出", "Exit")}`);
    }
    hint = parts.join("   ");
  }

  const highlight = text(s.highlight);
  return {
    kind: "nine_key",
    title: t(locale, "九键输入", "9-Key Input"),
    mode: mode_pill(mode, locale),
    keypad: settings.nine_compact ? null : keypad(locale),
    highlight: KEYPAD_KEYS.has(highlight) ? highlight : null,
    composition,
    placeholder,
    candidates: page,
    hint,
  };
}

function find_profile(library: RemoteLibrary | null, remote_id: string, profile_id: string): Profile | null {
  if (!library || !Array.isArray(library.remotes)) return null;
  const remote = library.remotes.find((r) => is_obj(r) && r.id === remote_id);
  if (!remote || !Array.isArray(remote.profiles)) return null;
  return remote.profiles.find((p) => is_obj(p) && p.id === profile_id) ?? null;
}

export function cheat_actions(entry: Obj, locale: Locale): string {
  const tap = text(entry.tap);
  const double = text(entry.double);
  const hold = text(entry.hold);
  const parts: string[] = [];
  if (tap) parts.push(double || hold ? `${t(locale, "单击", "Tap")} ${tap}` : tap);
  if (double) parts.push(`${t(locale, "双击", "2×")} ${double}`);
  if (hold) parts.push(`${t(locale, "长按", "Hold")} ${hold}`);
  return parts.length > 0 ? parts.join(" · ") : t(locale, "未设置", "Unbound");
}

function cheat_sheet_card(s: Obj, locale: Locale, context: HudContext, has_photo: (p: Profile) => boolean): HudCard {
  const profile = find_profile(context.library, text(s.remote_id), text(s.profile_id));
  const layer_id = text(s.layer_id);
  const layers = profile && Array.isArray(profile.app_layers) ? profile.app_layers : [];
  const layer = layer_id ? (layers.find((l) => is_obj(l) && l.id === layer_id) ?? null) : null;
  const entries = (Array.isArray(s.entries) ? s.entries : []).map((raw) => {
    const entry = is_obj(raw) ? raw : {};
    return { name: text(entry.name), actions: cheat_actions(entry, locale) };
  });
  return {
    kind: "cheat_sheet",
    title: t(locale, "遥控器键位速查", "Remote Key Cheat Sheet"),
    layer_pill: layer
      ? t(locale, "★ {name} 专属层", "★ {name} Layer").replace("{name}", text(layer.name))
      : t(locale, "全局默认层", "Global Default"),
    names: [text(s.remote_name), text(s.profile_name)].filter((x) => x !== "").join(" · "),
    photo: profile && Array.isArray(profile.buttons) && has_photo(profile) ? { profile, layer } : null,
    entries,
    footer: t(
      locale,
      "松开按键收起 · 不操作 6 秒后自动关闭（★ 为当前应用专属设置）",
      "Release to hide · Auto-closes after 6 s idle (★ = per-app override)",
    ),
  };
}

function mouse_move_card(s: Obj, locale: Locale): HudCard {
  const dir = text(s.active_dir);
  const directions = { up: dir.includes("up"), down: dir.includes("down"), left: dir.includes("left"), right: dir.includes("right") };
  const moving = directions.up || directions.down || directions.left || directions.right;
  const dragging = flag(s.left_held);
  const ok = cut(text(s.ok_label).trim(), 6) || t(locale, "确定", "OK");
  const opener = cut(text(s.opener_label).trim(), 8) || t(locale, "触发键", "Opener");
  const back = cut(text(s.back_label).trim(), 6);
  return {
    kind: "mouse_move",
    title: t(locale, "鼠标移动模式", "Mouse Move Mode"),
    pill: dragging ? t(locale, "拖拽中", "Dragging") : moving ? t(locale, "移动中", "Moving") : t(locale, "已开启", "Active"),
    directions,
    dragging,
    hint: t(
      locale,
      "方向键移动（长按加速） · {ok}左击 / 长按拖拽 / 连按双击",
      "D-pad moves (hold to accelerate) · {ok}: Click / Hold Drag / Double-Click",
    ).replace("{ok}", ok),
    exit: back
      ? t(locale, "再按「{opener}」或「{back}」退出", 'Press "{opener}" or "{back}" to exit').replace("{opener}", opener).replace("{back}", back)
      : t(locale, "再按「{opener}」退出", 'Press "{opener}" to exit').replace("{opener}", opener),
  };
}

// The card for a snapshot. `has_photo` decides whether the cheat sheet draws the profile's photo.
export function hud_card(
  snapshot: unknown,
  settings: HudSettings,
  locale: Locale,
  context: HudContext = { library: null, common: [] },
  has_photo: (p: Profile) => boolean = () => false,
): HudCard {
  if (!is_obj(snapshot)) return { kind: "none" };
  switch (snapshot.kind) {
    case "grid":
      return grid_card(snapshot, locale);
    case "nine_key":
      return nine_key_card(snapshot, settings, locale);
    case "cheat_sheet":
      return cheat_sheet_card(snapshot, locale, context, has_photo);
    case "app_switcher":
      return { kind: "app_switcher", line: t(locale, "方向键切换应用 · 确定键选择 · 返回键取消", "Arrows switch apps · OK confirms · Back cancels") };
    case "voice_status": {
      const remote_mic = flag(snapshot.remote_mic);
      return { kind: "voice_status", label: voice_label(text(snapshot.label), locale), remote_mic, level: remote_mic ? level_percent(snapshot.level) : null };
    }
    case "mouse_move":
      return mouse_move_card(snapshot, locale);
    case "toast":
      return { kind: "toast", message: program_text(text(snapshot.message), locale), is_error: flag(snapshot.is_error) };
    default:
      return { kind: "none" };
  }
}
