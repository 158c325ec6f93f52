// Hover capture of the element picker as a reducer with the clock injected: a probe every 200 ms with at
// most one in flight, a lock after five equal results in a row, a 20 s window.
import { tr } from "../i18n/language";

export const CAPTURE_MS = 20000;
export const PROBE_MS = 200;
export const LOCK_COUNT = 5;

export interface ElementSpec {
  app_name?: string;
  role?: string;
  label?: string;
  signature?: string;
}

export interface Picked {
  application: string;
  spec: ElementSpec;
}

export interface CaptureState {
  capturing: boolean;
  startedAt: number;
  secondsLeft: number;
  latest: Picked | null;
  locked: Picked | null;
  displayName: string;
  info: string;
  error: string;
  streak: { key: string; count: number } | null;
  inFlight: boolean;
}

export type Op = "press" | "focus" | "composer" | "history";

export function op_label(op: Op): string {
  switch (op) {
    case "focus":
      return tr("输入框 / 区域", "Input / Region");
    case "composer":
      return tr("聊天输入框", "Chat Input Box");
    case "history":
      return tr("聊天记录区域", "Chat History Area");
    default:
      return tr("界面按钮", "UI Button");
  }
}

const text = (v: unknown) => (typeof v === "string" ? v : "");

// A probe answer in the expected shape, else null (nothing usable under the mouse).
export function read_probe(raw: unknown): Picked | null {
  if (!raw || typeof raw !== "object") return null;
  const r = raw as { application?: unknown; spec?: unknown };
  if (!r.spec || typeof r.spec !== "object") return null;
  const s = r.spec as Record<string, unknown>;
  return { application: text(r.application), spec: { app_name: text(s.app_name), role: text(s.role), label: text(s.label), signature: text(s.signature) } };
}

export function initial_capture(locked: Picked | null): CaptureState {
  return {
    capturing: false,
    startedAt: 0,
    secondsLeft: 0,
    latest: null,
    locked,
    displayName: locked?.spec.label ?? "",
    info: "",
    error: "",
    streak: null,
    inFlight: false,
  };
}

export function start_capture(s: CaptureState, now: number): CaptureState {
  return {
    ...s,
    capturing: true,
    startedAt: now,
    secondsLeft: 20,
    latest: null,
    locked: null,
    error: "",
    streak: null,
    info: tr("把鼠标移到目标应用的按钮或输入框上停住约 1 秒，系统会自动锁定…", "Hover your mouse over the target button or input for ~1 second to lock automatically…"),
  };
}

// One timer tick: the new state and whether a probe is to be sent now.
export function tick(s: CaptureState, now: number): { state: CaptureState; probe: boolean } {
  if (!s.capturing) return { state: s, probe: false };
  const secondsLeft = Math.max(0, 20 - Math.floor((now - s.startedAt) / 1000));
  if (secondsLeft === 0) {
    return {
      state: { ...s, secondsLeft, capturing: false, info: tr("悬停捕捉已超时，可点击下方按钮重新开始。", "Hover capture timed out — click below to try again.") },
      probe: false,
    };
  }
  if (s.inFlight) return { state: { ...s, secondsLeft }, probe: false };
  return { state: { ...s, secondsLeft, inFlight: true }, probe: true };
}

export function probe_result(s: CaptureState, raw: unknown, op: Op): CaptureState {
  const done = { ...s, inFlight: false };
  if (!s.capturing) return done;
  const result = read_probe(raw);
  if (!result) return { ...done, latest: null, streak: null };
  const key = `${result.application}|${result.spec.signature ?? ""}`;
  const count = s.streak && s.streak.key === key ? s.streak.count + 1 : 1;
  if (count >= LOCK_COUNT) {
    return {
      ...done,
      latest: result,
      streak: { key, count },
      locked: result,
      capturing: false,
      displayName: result.spec.label || op_label(op),
      info: tr("已自动锁定控件，确认名称无误后点右下角保存即可。", "Element locked automatically — confirm the name and click Save."),
    };
  }
  return { ...done, latest: result, streak: { key, count } };
}

export function probe_error(s: CaptureState, message: string): CaptureState {
  if (!s.capturing) return { ...s, inFlight: false };
  return { ...s, inFlight: false, capturing: false, error: message };
}

export function stop_capture(s: CaptureState): CaptureState {
  return { ...s, capturing: false, info: tr("已停止捕捉。", "Capture stopped.") };
}

export function lock_now(s: CaptureState): CaptureState {
  if (!s.capturing || !s.latest || s.locked) return s;
  return {
    ...s,
    capturing: false,
    locked: s.latest,
    displayName: s.latest.spec.label || tr("界面控件", "UI Element"),
    info: tr("已手动锁定当前悬停控件。", "Locked hovered element manually."),
  };
}
