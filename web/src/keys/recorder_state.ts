// The shortcut recorder as a reducer: what a key-down, key-up or cancel does to a recording, without a DOM.
import { tf, tr } from "../i18n/language";
import { combo_label, key_token_label, type KeySide } from "./key_labels";
import { type BaseModifier, in_modifier_order, type KeyEventInput, normalise_key_event } from "./normalise_key_event";

export interface RecorderFeedback {
  tone: "ok" | "warn";
  text: string;
  counter: number;
}

export interface RecorderState {
  recording: boolean;
  finished: boolean;
  held: BaseModifier[];
  side: KeySide;
  feedback: RecorderFeedback | null;
}

export type RecorderEvent =
  | { type: "start" }
  | { type: "keydown"; event: KeyEventInput & { repeat?: boolean } }
  | { type: "keyup"; event: KeyEventInput }
  | { type: "cancel" }
  | { type: "picked"; keys: string[] };

export interface RecorderStep {
  state: RecorderState;
  recorded: { keys: string[]; message: string } | null;
}

export const IDLE: RecorderState = { recording: false, finished: false, held: [], side: null, feedback: null };

const RIGHT_TOKEN: Record<BaseModifier, string> = { ctrl: "rctrl", alt: "ralt", shift: "rshift", cmd: "rcmd" };

const MAIN_KEY_WARNING = () =>
  tr(
    "此位置需要包含一个主键（如字母、数字、方向键或 F1–F20），不能单独录制修饰键；若需单独修饰键请用「手动选键」。",
    'A main key (letter, digit, arrow, or F1–F20) is required when recording — use "Pick Keys" for standalone modifiers.',
  );

function feedback(state: RecorderState, tone: "ok" | "warn", text: string): RecorderFeedback {
  return { tone, text, counter: (state.feedback?.counter ?? 0) + 1 };
}

function finish(state: RecorderState, keys: string[], label: string): RecorderStep {
  const message = tf("已录制：{keys}", "Recorded: {keys}", { keys: label });
  return {
    state: { recording: false, finished: true, held: [], side: null, feedback: feedback(state, "ok", message) },
    recorded: { keys, message },
  };
}

function still_down(e: KeyEventInput): BaseModifier[] {
  const held: BaseModifier[] = [];
  if (e.ctrlKey) held.push("ctrl");
  if (e.altKey) held.push("alt");
  if (e.shiftKey) held.push("shift");
  if (e.metaKey) held.push("cmd");
  return held;
}

export function recorder_step(state: RecorderState, ev: RecorderEvent, allowModifierOnly: boolean): RecorderStep {
  const same = { state, recorded: null };
  switch (ev.type) {
    case "start":
      return { state: { recording: true, finished: false, held: [], side: null, feedback: null }, recorded: null };
    case "cancel":
      return { state: { ...state, recording: false, held: [], side: null }, recorded: null };
    case "picked": {
      const message = tf("已选择：{keys}", "Selected: {keys}", { keys: combo_label(ev.keys) });
      return { state: { ...IDLE, finished: true, feedback: feedback(state, "ok", message) }, recorded: { keys: ev.keys, message } };
    }
    case "keydown": {
      if (!state.recording || ev.event.repeat) return same;
      const n = normalise_key_event(ev.event);
      if (n.type === "unsupported") return { state: { ...state, feedback: feedback(state, "warn", n.reason) }, recorded: null };
      if (n.type === "modifier") return { state: { ...state, held: n.held, side: n.side }, recorded: null };
      return finish(state, n.keys, combo_label(n.keys));
    }
    case "keyup": {
      if (!state.recording || state.finished || state.held.length === 0) return same;
      if (allowModifierOnly) {
        if (state.held.length === 1) {
          const only = state.held[0]!;
          if (state.side === "right") return finish(state, [RIGHT_TOKEN[only]], key_token_label(RIGHT_TOKEN[only]));
          return finish(state, [only], key_token_label(only, state.side === "left" ? "left" : null));
        }
        return finish(state, [...state.held], combo_label(state.held));
      }
      const n = normalise_key_event(ev.event);
      const released = n.type === "modifier" ? n.token : null;
      const remaining = in_modifier_order(still_down(ev.event).filter((m) => m !== released));
      if (remaining.length > 0) return { state: { ...state, held: remaining }, recorded: null };
      return { state: { ...state, held: [], side: null, feedback: feedback(state, "warn", MAIN_KEY_WARNING()) }, recorded: null };
    }
  }
}
