// Which learned buttons type the nine-key symbols and steer mouse-move mode: detection from roles and the
// stored bindings, and the slot editor as a reducer over diagram picks.
import type { Button } from "../bridge/types";
import { tf, tr } from "../i18n/language";
import { KEYPAD_ROLES, NAV_ROLES, role_from_trigger } from "../learn/learn_rules";

export type SlotKind = "nine_key" | "mouse_move";
export type Bindings = Record<string, string>;

export const NINE_KEY_SLOTS = ["1", "2", "3", "4", "5", "6", "7", "8", "9", "symbols", "0", "mode", "left", "confirm", "right", "back"];
export const MOUSE_SLOTS = ["up", "down", "left", "right", "ok", "back"];
export const MOUSE_REQUIRED = ["up", "down", "left", "right", "ok"];

const KNOWN_ROLES = new Set([...NAV_ROLES, ...KEYPAD_ROLES, "voice"]);
const NINE_ROLE: Record<string, string> = { star: "symbols", hash: "mode", left: "left", right: "right", ok: "confirm", back: "back" };

export function is_usable(b: Button): boolean {
  return typeof b?.trigger === "string" && b.trigger !== "" && b.role !== "voice";
}

function role_of(b: Button): string | null {
  if (typeof b.role === "string" && KNOWN_ROLES.has(b.role)) return b.role;
  for (const t of [b.trigger, ...(Array.isArray(b.extra_triggers) ? b.extra_triggers : [])]) {
    if (typeof t !== "string") continue;
    const r = role_from_trigger(t);
    if (r) return r;
  }
  return null;
}

function slot_for_role(kind: SlotKind, role: string | null): string | null {
  if (!role) return null;
  if (kind === "nine_key") return /^[0-9]$/.test(role) ? role : (Object.hasOwn(NINE_ROLE, role) ? NINE_ROLE[role]! : null);
  return MOUSE_SLOTS.includes(role) ? role : null;
}

function stored_bindings(spec: unknown): [string, unknown][] {
  const b = spec && typeof spec === "object" ? (spec as { bindings?: unknown }).bindings : undefined;
  return b && typeof b === "object" && !Array.isArray(b) ? Object.entries(b as Record<string, unknown>) : [];
}

export function role_pass(kind: SlotKind, buttons: Button[], opener: string | null = null): Bindings {
  const out: Bindings = {};
  for (const b of buttons) {
    if (!is_usable(b) || b.id === opener) continue;
    const slot = slot_for_role(kind, role_of(b));
    if (slot && !(slot in out)) out[slot] = b.id;
  }
  return out;
}

function detect(kind: SlotKind, buttons: Button[], spec: unknown, opener: string | null): Bindings {
  const slots = kind === "nine_key" ? NINE_KEY_SLOTS : MOUSE_SLOTS;
  const out = role_pass(kind, buttons, opener);
  const usable = new Set(buttons.filter((b) => is_usable(b) && b.id !== opener).map((b) => b.id));
  for (const [slot, id] of stored_bindings(spec)) {
    if (!slots.includes(slot) || typeof id !== "string" || !usable.has(id)) continue;
    for (const s of Object.keys(out)) if (out[s] === id) delete out[s];
    out[slot] = id;
  }
  return out;
}

export const detect_nine_key_slots = (buttons: Button[], spec: unknown) => detect("nine_key", buttons, spec, null);
export const detect_mouse_move_slots = (buttons: Button[], spec: unknown, opener: string) => detect("mouse_move", buttons, spec, opener);

export function required_slots(kind: SlotKind): string[] {
  return kind === "nine_key" ? NINE_KEY_SLOTS : MOUSE_REQUIRED;
}

export function slot_label(kind: SlotKind, slot: string): string {
  if (kind === "nine_key") {
    const l: Record<string, [string, string]> = {
      symbols: ["* 标点", "* Symbols"],
      mode: ["# 切换", "# Mode"],
      left: ["左选词", "Prev Candidate"],
      confirm: ["确定上屏", "Confirm"],
      right: ["右选词", "Next Candidate"],
      back: ["退格 / 退出", "Backspace / Exit"],
    };
    return l[slot] ? tr(l[slot][0], l[slot][1]) : slot;
  }
  const m: Record<string, [string, string]> = {
    up: ["↑ 上移", "↑ Move Up"],
    down: ["↓ 下移", "↓ Move Down"],
    left: ["← 左移", "← Move Left"],
    right: ["→ 右移", "→ Move Right"],
    ok: ["● 确定 / 拖拽", "● Click / Drag"],
    back: ["↩ 返回退出（可选）", "↩ Back to Exit (Optional)"],
  };
  return m[slot] ? tr(m[slot][0], m[slot][1]) : slot;
}

export function slot_short(kind: SlotKind, slot: string): string {
  const s: Record<string, [string, string]> = {
    symbols: ["*", "*"],
    mode: ["#", "#"],
    up: ["上", "Up"],
    down: ["下", "Down"],
    left: ["左", "Left"],
    right: ["右", "Right"],
    confirm: ["确定", "OK"],
    ok: ["确定", "OK"],
    back: ["返回", "Back"],
  };
  void kind;
  return s[slot] ? tr(s[slot][0], s[slot][1]) : slot;
}

export interface SlotState {
  bindings: Bindings;
  selected: string | null;
  message: string;
  lastPick: number;
}

export interface SlotContext {
  kind: SlotKind;
  buttons: Button[];
  opener?: { id: string; name: string } | null;
}

const first_missing = (kind: SlotKind, b: Bindings) => required_slots(kind).find((s) => !b[s]) ?? null;

export function slot_start(kind: SlotKind, bindings: Bindings, lastPick = 0): SlotState {
  return { bindings: { ...bindings }, selected: first_missing(kind, bindings), message: "", lastPick };
}

export function slot_pick(state: SlotState, ctx: SlotContext, pick: { buttonId: string; counter: number }): SlotState {
  if (pick.counter === state.lastPick) return state;
  const s = { ...state, lastPick: pick.counter };
  const nine = ctx.kind === "nine_key";
  const slot = s.selected;
  if (!slot) {
    return {
      ...s,
      message: nine
        ? tr("先在右侧选一个要修改的键位，再点左侧遥控器图上的对应键。", "Pick a slot on the right first, then click the matching button on the remote photo.")
        : tr("先在右侧点选一个要修改的键位，再点左侧遥控器图上的对应键。", "Pick a slot on the right first, then click the matching button on the remote photo."),
    };
  }
  const button = ctx.buttons.find((b) => b.id === pick.buttonId);
  if (!button || !is_usable(button)) {
    return {
      ...s,
      message: nine
        ? tr("图上的这个键还没学到实体键码（或是语音键），不能用于九键。", "This key has no learned trigger (or is the voice key) and cannot be used for 9-Key Input.")
        : tr("图上的这个键还没学到实体键码（或是语音键），不能用于鼠标移动控制。", "This key has no learned trigger (or is the voice key) and cannot control Mouse Move Mode."),
    };
  }
  if (!nine && ctx.opener && button.id === ctx.opener.id) {
    const opener = ctx.opener.name || tr("触发键", "Opener Key");
    return {
      ...s,
      message:
        slot === "back"
          ? tf("「{opener}」本身已支持再按退出鼠标移动模式；返回退出键请点其他按键或留空。", '"{opener}" already exits Mouse Move Mode when pressed again; choose another key for Back or leave it blank.', { opener })
          : tf(
              "「{opener}」是进入鼠标移动模式的触发键，不能同时指定为「{slot}」，否则进入后将无法退出。请点其他按键。",
              '"{opener}" is the opener key and cannot also be assigned to "{slot}", or you wouldn\'t be able to exit. Pick another key.',
              { opener, slot: slot_label(ctx.kind, slot) },
            ),
    };
  }
  const conflict = Object.keys(s.bindings).find((k) => k !== slot && s.bindings[k] === button.id);
  if (conflict) {
    return {
      ...s,
      message: nine
        ? tf("「{btn}」已登记为「{conflict}」。请在左侧图上点「{target}」键。", '"{btn}" is already assigned to "{conflict}". Click the "{target}" key on the photo.', {
            btn: button.name,
            conflict: slot_label(ctx.kind, conflict),
            target: slot_label(ctx.kind, slot),
          })
        : tf("「{btn}」已指定为「{conflict}」。请在左侧图上另选「{slot}」键。", '"{btn}" is already assigned to "{conflict}". Pick a different key for "{slot}".', {
            btn: button.name,
            conflict: slot_label(ctx.kind, conflict),
            slot: slot_label(ctx.kind, slot),
          }),
    };
  }
  const had = !!s.bindings[slot];
  const bindings = { ...s.bindings, [slot]: button.id };
  return { ...s, bindings, message: "", selected: had ? null : first_missing(ctx.kind, bindings) };
}

export function missing_slots(kind: SlotKind, b: Bindings): string[] {
  return required_slots(kind).filter((s) => !b[s]);
}

// The inspector's sentence about the stored nine-key or mouse-move bindings.
export function slot_status(kind: SlotKind, buttons: Button[], spec: unknown, opener: string): string {
  const join = tr("、", ", ");
  if (kind === "nine_key") {
    const usable = buttons.filter(is_usable).length;
    if (usable < 16) {
      return tf(
        "这只遥控器当前只学了 {usable} 个键，九键输入需要 {req} 个键位（0–9、*、#、左/确定/右、返回，可以用任意已学的键来指定）。请先「补录按键」。",
        "This remote has only {usable} learned keys; 9-Key Input needs {req} slots (0–9, *, #, Left/OK/Right, Back — any learned key can be used). Learn more keys first.",
        { usable, req: 16 },
      );
    }
    const found = detect_nine_key_slots(buttons, spec);
    const miss = missing_slots(kind, found);
    if (miss.length === 0) {
      const stored = stored_bindings(spec).length > 0 || !!(spec && typeof spec === "object" && "bindings" in (spec as object));
      return stored ? tr("九键键位已登记，可点下方按钮调整。", "9-Key slots registered. Click below to adjust.") : tr("已自动识别全部九键键位，请点下方按钮确认一次。", "Auto-detected all 9-Key slots. Click below to confirm.");
    }
    return tf("已自动识别 {found} 个键位，点下方按钮补选缺少的 {miss} 个键（{names}）。", "Auto-detected {found} slots; click below to assign {miss} missing key(s) ({names}).", {
      found: 16 - miss.length,
      miss: miss.length,
      names: miss.map((s) => slot_short(kind, s)).join(join),
    });
  }
  const usable = buttons.filter((b) => is_usable(b) && b.id !== opener).length;
  if (usable < 5) {
    return tf(
      "除当前触发键外，这只遥控器仅学了 {usable} 个可用按键；鼠标移动模式至少需要 5 个其他按键（上、下、左、右、确定）。请先「补录按键」或换一颗触发键。",
      "Besides the opener, this remote has only {usable} usable keys; Mouse Move Mode needs at least 5 other keys (Up, Down, Left, Right, OK). Learn more keys or choose another opener.",
      { usable },
    );
  }
  const found = detect_mouse_move_slots(buttons, spec, opener);
  const miss = missing_slots(kind, found);
  if (miss.length === 0) {
    return stored_bindings(spec).length > 0
      ? tr("鼠标移动控制键已设置（方向键移动/长按加速，确定键左击/长按拖拽/连按双击），可点下方按钮调整。", "Mouse Move keys are set (D-pad moves/hold accelerates, OK clicks/drags/double-clicks). Click below to adjust.")
      : tr("已自动识别上、下、左、右与确定键，请点下方按钮确认键位。", "Auto-detected Up, Down, Left, Right, and OK keys. Click below to confirm.");
  }
  return tf("已自动识别 {found} / 5 个控制键，还缺「{missing}」，请点下方按钮补选。", "Auto-detected {found} / 5 control keys; missing {missing}. Click below to assign.", {
    found: 5 - miss.length,
    missing: miss.map((s) => slot_short(kind, s)).join(join),
  });
}
