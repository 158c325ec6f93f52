// Texts that describe actions everywhere in the front end: kind labels, the one-line summary, why an
// action cannot run on macOS, and the note shown after an import.
import type { CommonAction, RawAction, RemoteLibrary } from "../bridge/types";
import { common_action_name } from "../i18n/common_actions";
import { tf, tr } from "../i18n/language";
import { key_list_label } from "../keys/key_labels";
import { GESTURES, prune_shadowed_overrides } from "../mapping/button_rules";

const KIND_LABELS: Record<string, [string, string]> = {
  shortcut: ["按键 / 组合键", "Key / Shortcut"],
  text: ["输入文本", "Type Text"],
  macro: ["多步动作链", "Multi-Step Macro"],
  toggle_app: ["打开 / 收起 App", "Open / Hide App"],
  file: ["打开文件", "Open File"],
  mac_shortcut: ["运行快捷指令", "Run Apple Shortcut"],
  voice: ["语音输入", "Voice Input"],
  grid: ["九宫格面板", "9-Grid Panel"],
  nine_key: ["九键输入", "9-Key Input"],
  cheat_sheet: ["键位速查浮层", "Key Cheat Sheet"],
  cycle_profile: ["循环切换方案", "Cycle Profile"],
  ui_element: ["界面控件动作", "UI Element Action"],
  app_menu: ["应用菜单命令", "App Menu Command"],
  hold: ["按住 ⌘ / ⇧ 等键", "Hold ⌘ / ⇧ / Modifier"],
  latch: ["保持 ⌘ / ⇧ 等键", "Latch ⌘ / ⇧ / Modifier"],
  minimize_window: ["收起当前窗口", "Minimize Window"],
  close_window: ["关闭当前窗口", "Close Window"],
  quit_app: ["退出当前应用", "Quit Current App"],
  mouse: ["鼠标按键", "Mouse Button"],
  mouse_move: ["鼠标移动模式", "Mouse Move Mode"],
  repeat_single: ["连发单击动作", "Repeat Tap Action"],
  hold_single: ["按住不放", "Hold Key Down"],
};

const MOUSE_TARGETS: Record<string, [string, string]> = {
  left: ["鼠标左键", "Left Click"],
  right: ["鼠标右键", "Right Click"],
  middle: ["鼠标中键", "Middle Click"],
  left_double: ["鼠标左键双击", "Double Left Click"],
};

export const WINDOWS_ONLY_TARGETS: ReadonlySet<string> = new Set([
  "file_explorer",
  "clipboard_history",
  "win_input_switch",
  "win_desktop_left",
  "win_desktop_right",
  "snap_left",
  "snap_right",
  "maximize_window",
  "task_manager",
]);

const REPEATABLE_KINDS = new Set(["shortcut", "text", "ui_element", "app_menu", "mac_shortcut"]);
const REPEATABLE_COMMON = new Set([
  "scroll_up",
  "scroll_down",
  "page_up",
  "page_down",
  "volume_up",
  "volume_down",
  "previous_track",
  "next_track",
  "next_tab",
  "previous_tab",
  "next_window",
  "previous_window",
  "space_left",
  "space_right",
  "win_desktop_left",
  "win_desktop_right",
  "undo",
]);

// The actions the engine repeats while a "repeat_single" key is held.
export function is_repeatable(action: RawAction | null | undefined): boolean {
  if (!action) return false;
  if (REPEATABLE_KINDS.has(action.kind)) return true;
  return action.kind === "common" && typeof action.target === "string" && REPEATABLE_COMMON.has(action.target);
}

export function kind_label(kind: string): string {
  const pair = KIND_LABELS[kind];
  return pair ? tr(pair[0], pair[1]) : kind;
}

export function mouse_target_label(target: string | undefined): string {
  const pair = MOUSE_TARGETS[target || "left"];
  return pair ? tr(pair[0], pair[1]) : tr("鼠标按键", "Mouse Button");
}

const text_of = (v: unknown): string => (typeof v === "string" ? v : "");

function last_path_element(path: string): string {
  const cut = Math.max(path.lastIndexOf("/"), path.lastIndexOf("\\"));
  return path.slice(cut + 1);
}

function short_text(raw: string): string {
  const text = raw.replace(/\s+/g, " ").trim();
  if (text === "") return tr("空白字符", "Whitespace");
  const chars = Array.from(text);
  return chars.length > 18 ? `${chars.slice(0, 18).join("")}…` : text;
}

export function action_summary(action: RawAction | null | undefined, common: CommonAction[] = []): string {
  if (!action || typeof action !== "object" || action.kind === "none" || typeof action.kind !== "string") {
    return tr("未设置", "Unbound");
  }
  const target = text_of(action.target);
  switch (action.kind) {
    case "common": {
      if (!target) return tr("常见操作", "Common Action");
      return common.some((c) => c.target === target) ? common_action_name(target, common) : tr("常见操作", "Common Action");
    }
    case "shortcut":
      return key_list_label(action.keys);
    case "hold": {
      const keys = key_list_label(action.keys);
      return target === "latch"
        ? tf("保持 {keys}（再按取消）", "Latch {keys} (press again to release)", { keys })
        : tf("按住 {keys} 不放", "Hold {keys}", { keys });
    }
    case "mouse":
      return mouse_target_label(target || undefined);
    case "text":
      return `${action.enter === true ? tr("文本并回车", "Text + Enter") : tr("输入文本", "Text")} · ${short_text(text_of(action.text))}`;
    case "toggle_app":
    case "app": {
      if (!target) return kind_label("toggle_app");
      return `App · ${last_path_element(target).replace(/\.(app|exe|lnk|desktop)$/i, "")}`;
    }
    case "file":
      return target ? `${tr("文件", "File")} · ${last_path_element(target)}` : kind_label("file");
    case "mac_shortcut":
      return target ? `${tr("快捷指令", "Shortcut")} · ${target}` : kind_label("mac_shortcut");
    case "grid": {
      if (target.trim()) return `${tr("九宫格", "9-Grid")} · ${target.trim()}`;
      const cells = Array.isArray(action.cells) ? action.cells : [];
      const count = cells.filter((c) => {
        const a = (c as { action?: RawAction } | null)?.action;
        return !!a && typeof a === "object" && a.kind !== "none";
      }).length;
      return tf("九宫格（{count} 格）", "9-Grid ({count} cells)", { count });
    }
    case "macro": {
      if (target.trim()) return `${tr("动作链", "Macro")} · ${target}`;
      const steps = Array.isArray(action.steps) ? action.steps.length : 0;
      return steps > 0 ? tf("动作链（{count} 步）", "Macro ({count} steps)", { count: steps }) : kind_label("macro");
    }
    case "ui_element": {
      const label = text_of((action.spec as { label?: unknown } | undefined)?.label);
      if (!label.trim()) return kind_label("ui_element");
      return `${target === "focus" ? tr("聚焦", "Focus") : tr("点击", "Click")} · ${label}`;
    }
    case "app_menu": {
      const path = (action.spec as { path?: unknown } | undefined)?.path;
      const titles = Array.isArray(path) ? path.filter((p): p is string => typeof p === "string") : [];
      return titles.length ? `${tr("菜单", "Menu")} · ${titles.join(" → ")}` : kind_label("app_menu");
    }
    default:
      return kind_label(action.kind);
  }
}

export function unsupported_reason(action: RawAction | null | undefined): string | null {
  if (!action || typeof action !== "object") return null;
  if (action.kind === "common" && typeof action.target === "string" && WINDOWS_ONLY_TARGETS.has(action.target)) {
    return tr("这个常见操作只在 Windows 上可用", "This common action is only available on Windows");
  }
  if (action.kind === "macro" && Array.isArray(action.steps)) {
    for (const step of action.steps) {
      const why = unsupported_reason((step as { action?: RawAction } | null)?.action);
      if (why) return tf("动作链里有步骤无法执行（{why}）", "Macro contains an unsupported step ({why})", { why });
    }
  }
  if (action.kind === "grid" && Array.isArray(action.cells)) {
    for (const cell of action.cells) {
      const why = unsupported_reason((cell as { action?: RawAction } | null)?.action);
      if (why) return tf("九宫格里有格位无法执行（{why}）", "9-Grid contains an unsupported cell ({why})", { why });
    }
  }
  return null;
}

const NINE_KEY_SLOTS = ["0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "symbols", "mode", "left", "confirm", "right"];

function nine_key_incomplete(action: RawAction): boolean {
  if (action.kind !== "nine_key") return false;
  const bindings = (action.spec as { bindings?: unknown } | undefined)?.bindings;
  if (!bindings || typeof bindings !== "object" || Object.keys(bindings).length === 0) return false;
  return NINE_KEY_SLOTS.some((slot) => !(slot in (bindings as Record<string, unknown>)));
}

export function library_warnings(library: RemoteLibrary): string {
  let unsupported = 0;
  let shadowed = 0;
  let nine = 0;
  const visit = (action: RawAction | undefined) => {
    if (!action || typeof action !== "object") return;
    if (unsupported_reason(action)) unsupported += 1;
    if (nine_key_incomplete(action)) nine += 1;
  };
  for (const remote of library.remotes ?? []) {
    for (const profile of remote.profiles ?? []) {
      for (const b of profile.buttons ?? []) {
        visit(b.action);
        visit(b.double_action);
        visit(b.long_action);
      }
      for (const layer of profile.app_layers ?? []) {
        for (const entry of Object.values(layer.overrides ?? {})) {
          if (entry && typeof entry === "object") for (const g of GESTURES) visit(entry[g]);
        }
      }
      shadowed += prune_shadowed_overrides(profile).count;
    }
  }
  const parts: string[] = [];
  if (unsupported > 0) {
    parts.push(tf("{n} 个按键动作在当前系统无法执行（已保留，按键详情里有标注）", "{n} action(s) cannot run on this OS (kept and flagged in Key Inspector)", { n: unsupported }));
  }
  if (shadowed > 0) {
    parts.push(tf("{n} 个应用层双击/长按被鼠标键屏蔽，不会触发", "{n} app-layer double/hold override(s) are shadowed by a mouse key", { n: shadowed }));
  }
  if (nine > 0) {
    parts.push(tf("{n} 个九键输入的键位不完整，需重新「设置九键键位」", "{n} 9-Key Input action(s) have incomplete slots — reconfigure 9-Key Slots", { n: nine }));
  }
  if (parts.length === 0) return "";
  return tf("注意：{list}。", "Note: {list}.", { list: parts.join(tr("；", "; ")) });
}
