// The action palette: its groups and items for a gesture, the item id of an action, what choosing an item
// does, and the hint and warning lines under the form.
import type { Button, CommonAction, RawAction } from "../bridge/types";
import { common_action_name } from "../i18n/common_actions";
import { tf, tr } from "../i18n/language";
import type { Gesture } from "../mapping/button_rules";
import { action_summary, is_repeatable, kind_label, mouse_target_label, unsupported_reason, WINDOWS_ONLY_TARGETS } from "./action_texts";
import { COMMON_NOTES, ITEM_HINTS } from "./hint_tables";

export interface PaletteItem {
  id: string;
  title: string;
}

export interface PaletteGroup {
  title: string;
  items: PaletteItem[];
}

const C = (targets: string[]) => targets.map((t) => `common:${t}`);

const GROUPS: { zh: string; en: string; items: string[]; longOnly?: boolean }[] = [
  { zh: "按住时", en: "While Held", items: ["repeat_single", "hold_single"], longOnly: true },
  { zh: "按键与应用", en: "Keys & Apps", items: ["shortcut", "text", "macro", "toggle_app", "file", "mac_shortcut", "hold", "latch"] },
  { zh: "鼠标", en: "Mouse", items: ["mouse:left", "mouse:right", "mouse:middle", "mouse_move"] },
  { zh: "界面与菜单", en: "UI & Menus", items: ["ui_element", "app_menu"] },
  { zh: "浮层与方案", en: "Overlays & Profiles", items: ["grid", "cheat_sheet", "cycle_profile", "nine_key"] },
  { zh: "窗口", en: "Windows", items: ["minimize_window", "common:maximize_window", "common:snap_left", "common:snap_right", "close_window", "quit_app"] },
  { zh: "滚动与翻页", en: "Scroll & Page", items: C(["scroll_up", "scroll_down", "page_up", "page_down"]) },
  { zh: "媒体", en: "Media", items: C(["volume_up", "volume_down", "mute", "play_pause", "previous_track", "next_track"]) },
  { zh: "编辑", en: "Editing", items: C(["copy", "paste", "cut", "undo", "select_all", "find", "save"]) },
  { zh: "切换与浏览", en: "Switching & Tabs", items: C(["app_switcher", "switch_app", "previous_app", "next_window", "previous_window", "next_tab", "previous_tab"]) },
  { zh: "桌面与窗口总览", en: "Desktops & Overview", items: C(["overview", "app_overview", "show_desktop", "space_left", "space_right", "win_desktop_left", "win_desktop_right"]) },
  { zh: "导航与搜索", en: "Navigation & Search", items: C(["file_explorer", "clipboard_history", "dock", "toggle_dock", "menu_bar", "status_menu", "system_search", "finder_search"]) },
  { zh: "输入法", en: "Input Method", items: C(["previous_input", "next_input", "win_input_switch"]) },
  { zh: "截图与录屏", en: "Screenshots", items: C(["screenshot_region", "screenshot", "screenshot_full", "screenshot_region_clipboard", "screenshot_full_clipboard"]) },
  { zh: "高级导航", en: "Advanced Navigation", items: C(["focus_next_window", "focus_toolbar", "focus_floating"]) },
  { zh: "系统", en: "System", items: C(["system_settings", "task_manager", "lock_screen", "fullscreen", "hide_current_app"]) },
];

export function palette_groups(gesture: Gesture, common: CommonAction[]): PaletteGroup[] {
  const offered = new Set((Array.isArray(common) ? common : []).map((c) => c?.target));
  const groups: PaletteGroup[] = [];
  for (const g of GROUPS) {
    if (g.longOnly && gesture !== "long") continue;
    const items: PaletteItem[] = [];
    for (const id of g.items) {
      if (id.startsWith("common:")) {
        const target = id.slice(7);
        if (!offered.has(target) || WINDOWS_ONLY_TARGETS.has(target)) continue;
        items.push({ id, title: common_action_name(target, common) });
      } else if (id.startsWith("mouse:")) {
        if (gesture !== "single") continue;
        items.push({ id, title: mouse_target_label(id.slice(6)) });
      } else {
        items.push({ id, title: kind_label(id) });
      }
    }
    if (items.length > 0) groups.push({ title: tr(g.zh, g.en), items });
  }
  return groups;
}

export function item_id(action: RawAction | null | undefined): string {
  if (!action || typeof action !== "object" || typeof action.kind !== "string") return "none";
  const target = typeof action.target === "string" ? action.target : "";
  if (action.kind === "hold" && target === "latch") return "latch";
  if (action.kind === "mouse") return `mouse:${target || "left"}`;
  if (action.kind === "common") return `common:${target}`;
  return action.kind;
}

export type Choice = { type: "assign"; action: RawAction } | { type: "edit"; kind: string } | { type: "slots"; kind: "nine_key" | "mouse_move" };

const FORM_KINDS = new Set(["shortcut", "text", "toggle_app", "file", "grid", "macro", "ui_element", "app_menu", "mac_shortcut"]);

export function choose_item(id: string, current: RawAction | null | undefined): Choice {
  if (id === "hold" || id === "latch") {
    const keys = current?.kind === "hold" && Array.isArray(current.keys) ? current.keys.filter((k) => typeof k === "string") : [];
    const key = keys[0] ?? (id === "latch" ? "cmd" : "shift");
    return { type: "assign", action: { kind: "hold", target: id, keys: [key] } };
  }
  if (id === "nine_key" || id === "mouse_move") return { type: "slots", kind: id };
  if (FORM_KINDS.has(id)) return { type: "edit", kind: id };
  if (id.startsWith("common:")) return { type: "assign", action: { kind: "common", target: id.slice(7) } };
  if (id.startsWith("mouse:")) return { type: "assign", action: { kind: "mouse", target: id.slice(6) } };
  return { type: "assign", action: { kind: id } };
}

const NOTE_ONLY = new Set(["overview", "show_desktop", "system_search", "next_window", "menu_bar", "status_menu", "finder_search", "focus_next_window", "focus_toolbar", "focus_floating"]);

export function item_hint(id: string): string {
  if (id.startsWith("common:")) {
    const target = id.slice(7);
    const note = Object.hasOwn(COMMON_NOTES, target) ? COMMON_NOTES[target] : undefined;
    if (note || NOTE_ONLY.has(target)) {
      const [zh, en] = note ?? ["", ""];
      return tr(
        `${zh}每次执行时读取当前系统设置里的快捷键，改过也会自动跟上。`,
        `${en}${en ? " " : ""}Reads your current macOS Keyboard Shortcuts at runtime so custom changes are followed automatically.`,
      );
    }
  }
  const row = Object.hasOwn(ITEM_HINTS, id) ? ITEM_HINTS[id] : id.startsWith("common:") ? ITEM_HINTS.common : undefined;
  return row ? tr(row[0], row[1]) : "";
}

// The hint line: the voice key, the two held-gesture cases that depend on the single action, else the
// hint of the item being edited.
export function hint_line(opts: { voice: boolean; editing: string; effective: Button | null; common: CommonAction[] }): string {
  if (opts.voice) {
    return tr(
      "语音键固定负责开始与结束语音输入（单次最长 60 秒），不会与其他按键冲突。",
      "The Voice key is dedicated to starting and stopping dictation (up to 60s per session) without conflicting with other buttons.",
    );
  }
  const single = opts.effective?.action;
  const unbound = !single || single.kind === "none";
  const act = action_summary(single, opts.common);
  if (opts.editing === "repeat_single") {
    if (unbound) {
      return tr("当前尚未设置「单击」动作；请先切回「单击」选一个动作，按住就会连续触发它。", 'No "Single" press action is assigned yet. Assign a Single press action first so holding repeats it.');
    }
    if (is_repeatable(single)) {
      return tf("按住不放将每隔 80ms 连续触发单击动作「{act}」，松手即停（可与双击共存）。", 'Holding repeats "{act}" every 80 ms until released (compatible with Double Press).', { act });
    }
    return tf(
      "当前单击动作（{act}）不支持连续重复。可以连发的是按键/组合键、文本，以及滚动、翻页、音量、切歌、标签页、窗口、桌面切换和撤销这类常见操作。",
      "The current Single action ({act}) cannot auto-repeat. Repeatable actions include shortcuts, text, scrolling, paging, volume, tracks, tabs, windows, desktops, and undo.",
      { act },
    );
  }
  if (opts.editing === "hold_single") {
    if (single?.kind === "shortcut" && Array.isArray(single.keys) && single.keys.length > 0) {
      const double = opts.effective?.double_action;
      if (double && double.kind !== "none") {
        return tr(
          "这个键设了「双击」，按下时要先等着看是不是双击，所以「按住不放」不会生效；要用它请先清除双击。",
          'This button has a Double Press action, so a press must wait to see if a second one follows and "Hold Key Down" cannot apply. Clear Double Press to use it.',
        );
      }
      return tf(
        "按下就按住「{act}」，松手才松开，和按住真键盘一样（比如视频网站按住 → 快进）；点一下仍是按一下。",
        'Pressing holds "{act}" down until you let go, just like a real key (e.g. hold → to fast-forward a video); a quick tap is still one press.',
        { act },
      );
    }
    if (unbound) {
      return tr("当前尚未设置「单击」动作；请先切回「单击」录一个按键，按住就会一直按着它。", 'No "Single" press action is assigned yet. Record a key for Single press first so holding keeps it pressed.');
    }
    return tf(
      "当前单击动作（{act}）不是按键。「按住不放」只对按键或组合键有效，请先把「单击」改成按键。",
      'The current Single action ({act}) is not a key. "Hold Key Down" only works with a key or shortcut; set Single press to a key first.',
      { act },
    );
  }
  return item_hint(opts.editing);
}

export function warning_line(chosen: string | null, current: RawAction): string {
  if (chosen !== null) return "";
  const why = unsupported_reason(current);
  return why ? tf("当前系统无法执行这个动作：{why}。配置已保留，可以改选其他动作。", "Cannot run on this OS: {why}. Saved configuration is preserved; you may pick another action.", { why }) : "";
}
