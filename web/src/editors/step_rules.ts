// The pure rules of the grid and macro editors: the step chooser's value and choices, wait clamping,
// templates and the unsaved-changes test.
import type { CommonAction, RawAction } from "../bridge/types";
import { common_action_name } from "../i18n/common_actions";
import { tr } from "../i18n/language";
import { WINDOWS_ONLY_TARGETS } from "../actions/action_texts";

export interface GridCell {
  title: string;
  action: RawAction;
}

export interface MacroStep {
  action: RawAction;
  delay_ms: number;
}

export const MAX_STEPS = 8;
export const MAX_WAIT_MS = 10000;

const PLAIN_KINDS = new Set(["minimize_window", "close_window", "quit_app", "shortcut", "text", "toggle_app", "mac_shortcut"]);

export function step_value(action: RawAction | null | undefined, allowEmpty: boolean): string {
  if (!action || typeof action !== "object" || action.kind === "none" || typeof action.kind !== "string") return allowEmpty ? "none" : "common";
  if (action.kind === "common") return "common";
  return PLAIN_KINDS.has(action.kind) ? action.kind : "preserved";
}

export function offered_common(common: CommonAction[]): CommonAction[] {
  return (Array.isArray(common) ? common : []).filter((c) => c && !WINDOWS_ONLY_TARGETS.has(c.target) && c.target !== "app_switcher");
}

// What choosing a kind in the step chooser gives: the new action and a suggested title (null: no change).
export function choose_step_kind(value: string, common: CommonAction[], shortcuts: string[]): { action: RawAction; title: string } | null {
  switch (value) {
    case "none":
      return { action: { kind: "none" }, title: "" };
    case "common": {
      const first = offered_common(common)[0];
      const target = first?.target ?? "copy";
      return { action: { kind: "common", target }, title: first ? common_action_name(target, common) : tr("复制", "Copy") };
    }
    case "minimize_window":
      return { action: { kind: value }, title: tr("收起窗口", "Minimize Window") };
    case "close_window":
      return { action: { kind: value }, title: tr("关闭窗口", "Close Window") };
    case "quit_app":
      return { action: { kind: value }, title: tr("退出应用", "Quit App") };
    case "shortcut":
      return { action: { kind: "shortcut", keys: ["cmd", "c"] }, title: tr("快捷键", "Shortcut") };
    case "text":
      return { action: { kind: "text", text: "", enter: false }, title: tr("输入文本", "Type Text") };
    case "toggle_app":
      return { action: { kind: "toggle_app", target: "" }, title: tr("打开应用", "Open App") };
    case "mac_shortcut": {
      const name = shortcuts[0] ?? "";
      return { action: { kind: "mac_shortcut", target: name }, title: name || tr("快捷指令", "Shortcut") };
    }
    default:
      return null;
  }
}

export function parse_shortcut_text(text: string): string[] {
  return text
    .split("+")
    .map((p) => p.trim().toLowerCase())
    .filter((p) => p !== "");
}

export function clamp_wait(raw: unknown): number {
  const n = typeof raw === "number" ? raw : Number(raw);
  if (!Number.isFinite(n)) return 0;
  return Math.min(MAX_WAIT_MS, Math.max(0, Math.round(n)));
}

export function grid_cells(action: RawAction | null | undefined): GridCell[] {
  const cells = Array.isArray(action?.cells) ? action!.cells : [];
  return Array.from({ length: 9 }, (_, i) => {
    const c = cells[i] as { title?: unknown; action?: unknown } | undefined;
    const a = c && typeof c.action === "object" && c.action !== null && typeof (c.action as RawAction).kind === "string" ? (c.action as RawAction) : { kind: "none" };
    return { title: typeof c?.title === "string" ? c.title : "", action: a };
  });
}

export const set_cells = (cells: GridCell[]) => cells.filter((c) => c.action.kind !== "none").length;

export function macro_steps(action: RawAction | null | undefined): MacroStep[] {
  const steps = Array.isArray(action?.steps) ? action!.steps : [];
  const out = steps
    .slice(0, MAX_STEPS)
    .map((s) => s as { action?: unknown; delay_ms?: unknown } | null)
    .filter((s) => s && typeof s.action === "object" && s.action !== null)
    .map((s) => ({ action: s!.action as RawAction, delay_ms: clamp_wait(s!.delay_ms) }));
  return out.length > 0 ? out : [{ action: { kind: "common", target: "copy" }, delay_ms: 120 }];
}

export type Template = "paste_enter" | "open_paste";

export function apply_template(steps: MacroStep[], template: Template): { steps: MacroStep[]; note: string } {
  const textStep = steps.find((s) => s.action.kind === "text" && typeof s.action.text === "string" && s.action.text !== "");
  const T = textStep ? (textStep.action.text as string) : "";
  const appStep = steps.find((s) => (s.action.kind === "toggle_app" || s.action.kind === "app") && typeof s.action.target === "string" && s.action.target !== "");
  const A = appStep ? (appStep.action.target as string) : "";
  if (template === "paste_enter") {
    return {
      steps: [
        { action: { kind: "text", text: T, enter: false }, delay_ms: 120 },
        { action: { kind: "shortcut", keys: ["enter"] }, delay_ms: 120 },
      ],
      note: tr("已套用模板：粘贴后按回车建议间隔 120 ms。", "Template applied: 120 ms delay recommended between paste and Enter."),
    };
  }
  return {
    steps: [
      { action: { kind: "toggle_app", target: A }, delay_ms: 450 },
      { action: { kind: "text", text: T, enter: false }, delay_ms: 120 },
    ],
    note: tr("已套用模板：启动应用后建议等待 450 ms 再粘贴。", "Template applied: 450 ms delay recommended after launching app before pasting."),
  };
}

// A dialog is dirty when the JSON text of its content differs from the one it opened with.
export function is_dirty(initial: string, content: unknown): boolean {
  return JSON.stringify(content) !== initial;
}
