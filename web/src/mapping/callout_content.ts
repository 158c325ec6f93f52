// What each callout says in the editing layer: key label, action rows, state, tooltip and hover hint.
import { action_summary } from "../actions/action_texts";
import type { AppLayer, Button, CommonAction } from "../bridge/types";
import { tf, tr } from "../i18n/language";
import { effective_button, entry_is_empty, is_configurable_button, is_none, layer_entry } from "./button_rules";
import { estimate_label_size, type CalloutRowText, type LabelSize } from "./layout_callouts";

export type CalloutState = "blocked" | "assigned" | "empty";

export interface CalloutContent {
  id: string;
  keyLabel: string;
  note?: string;
  rows: CalloutRowText[];
  state: CalloutState;
  overridden: boolean;
  tooltip: string;
  hint: string;
  size: LabelSize;
}

function rows_of(b: Button, common: CommonAction[]): CalloutRowText[] {
  const rows: CalloutRowText[] = [];
  if (!is_none(b.action)) rows.push({ badge: tr("单击", "Tap"), text: action_summary(b.action, common) });
  if (!is_none(b.double_action)) rows.push({ badge: tr("双击", "2×"), text: action_summary(b.double_action, common) });
  if (!is_none(b.long_action)) {
    rows.push({
      badge: tr("长按", "Hold"),
      text: b.long_action.kind === "repeat_single" ? tr("连发", "Repeat") : action_summary(b.long_action, common),
    });
  }
  return rows;
}

// The global-style tooltip of a button: its name and what its gestures do.
export function button_tooltip(b: Button, common: CommonAction[]): string {
  const single = !is_none(b.action);
  const double = !is_none(b.double_action);
  const long = !is_none(b.long_action);
  if (!single && !double && !long) return b.name;
  const repeat = b.long_action?.kind === "repeat_single";
  const s = action_summary(b.action, common);
  if (single && !double && !long) return `${b.name}  ${s}`;
  if (single && !double && repeat) return `${b.name}  ${s} · ${tr("长按连发", "Hold to repeat")}`;
  const parts: string[] = [];
  if (single) parts.push(s);
  if (double) parts.push(`${tr("双击", "Double")} ${action_summary(b.double_action, common)}`);
  if (long) parts.push(repeat ? tr("长按连发", "Hold to repeat") : `${tr("长按", "Hold")} ${action_summary(b.long_action, common)}`);
  return `${b.name}  ${parts.join(" / ")}`;
}

export function callout_content(button: Button, layer: AppLayer | null, common: CommonAction[]): CalloutContent {
  if (!is_configurable_button(button)) {
    const note = tr("不能设置", "Reserved");
    return {
      id: button.id,
      keyLabel: button.name,
      note,
      rows: [],
      state: "blocked",
      overridden: false,
      tooltip: `${button.name} · ${note}`,
      hint: tr("此键不能设置", "This key cannot be configured"),
      size: estimate_label_size(button.name, [], note),
    };
  }
  const b = effective_button(button, layer);
  const rows = rows_of(b, common);
  if (!layer) {
    return {
      id: button.id,
      keyLabel: button.name,
      rows,
      state: rows.length ? "assigned" : "empty",
      overridden: false,
      tooltip: button_tooltip(b, common),
      hint: tr("点击选择此键，在右侧分配动作", "Click to select this key and assign an action on the right"),
      size: estimate_label_size(button.name, rows),
    };
  }
  const overridden = !entry_is_empty(layer_entry(layer, button.id));
  if (overridden) {
    const keyLabel = `★ ${button.name}`;
    const note = rows.length ? undefined : tr("无操作", "No Action");
    return {
      id: button.id,
      keyLabel,
      ...(note ? { note } : {}),
      rows,
      state: "assigned",
      overridden,
      tooltip: rows.length ? `★ ${button_tooltip(b, common)}` : `★ ${button.name}  ${tr("无操作", "No Action")}`,
      hint: tf("「{name}」专属覆盖 · 点击编辑或恢复继承", 'Override for "{name}" · click to edit or restore default', { name: layer.name }),
      size: estimate_label_size(keyLabel, rows, note),
    };
  }
  return {
    id: button.id,
    keyLabel: button.name,
    rows,
    state: "empty",
    overridden,
    tooltip: button_tooltip(b, common),
    hint: tr("继承全局默认 · 点击可设为此应用专属动作", "Inherits global default · click to override for this app"),
    size: estimate_label_size(button.name, rows),
  };
}
