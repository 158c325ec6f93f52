// One select of action kinds plus the fields of the chosen kind, for grid cells and macro steps.
import { action_summary } from "../actions/action_texts";
import type { CommonAction, RawAction } from "../bridge/types";
import { Select, TextInput } from "../components/buttons";
import { common_action_name } from "../i18n/common_actions";
import { tf, tr } from "../i18n/language";
import { choose_step_kind, offered_common, parse_shortcut_text, step_value } from "./step_rules";

export function StepActionField(props: {
  action: RawAction;
  allowEmpty: boolean;
  common: CommonAction[];
  shortcuts: string[];
  onChange: (action: RawAction, suggestedTitle: string | null) => void;
}) {
  const { action, common } = props;
  const value = step_value(action, props.allowEmpty);
  const offered = offered_common(common);
  const target = typeof action.target === "string" ? action.target : "";
  return (
    <div class="zx-step-field">
      <Select
        small
        value={value}
        data-field="step-kind"
        onChange={(e) => {
          const choice = choose_step_kind((e.currentTarget as HTMLSelectElement).value, common, props.shortcuts);
          if (choice) props.onChange(choice.action, choice.title);
        }}
      >
        {props.allowEmpty && <option value="none">{tr("空槽位", "Empty Slot")}</option>}
        <option value="common">{tr("常用操作", "Common Action")}</option>
        <option value="shortcut">{tr("按键 / 组合键", "Key / Shortcut")}</option>
        <option value="text">{tr("输入文本", "Type Text")}</option>
        <option value="toggle_app">{tr("打开 / 切换应用", "Open / Switch App")}</option>
        <option value="mac_shortcut">{tr("运行快捷指令", "Run Apple Shortcut")}</option>
        <option value="minimize_window">{tr("收起当前窗口", "Minimize Window")}</option>
        <option value="close_window">{tr("关闭当前窗口", "Close Window")}</option>
        <option value="quit_app">{tr("退出当前应用", "Quit App")}</option>
        {value === "preserved" && <option value="preserved">{tf("保留原动作（{act}）", "Keep Existing ({act})", { act: action_summary(action, common) })}</option>}
      </Select>
      {value === "common" && action.kind === "common" && (
        <Select
          small
          value={target}
          data-field="step-common"
          onChange={(e) => {
            const t = (e.currentTarget as HTMLSelectElement).value;
            props.onChange({ kind: "common", target: t }, common_action_name(t, common));
          }}
        >
          {!offered.some((c) => c.target === target) && (
            <option value={target}>{tf("{name}（当前系统不支持）", "{name} (unsupported on this OS)", { name: common_action_name(target, common) })}</option>
          )}
          {offered.map((c) => (
            <option value={c.target} key={c.target}>
              {common_action_name(c.target, common)}
            </option>
          ))}
        </Select>
      )}
      {value === "shortcut" && (
        <TextInput
          value={(Array.isArray(action.keys) ? action.keys : []).join("+")}
          data-field="step-keys"
          placeholder={tr("用 + 分隔，如 cmd+s 或 alt+space", "Separate with +, e.g. cmd+s or alt+space")}
          onInput={(e) => props.onChange({ kind: "shortcut", keys: parse_shortcut_text((e.currentTarget as HTMLInputElement).value) }, null)}
        />
      )}
      {value === "text" && (
        <>
          <TextInput
            value={typeof action.text === "string" ? action.text : ""}
            data-field="step-text"
            placeholder={tr("输入要自动发送的文字", "Text to paste automatically")}
            onInput={(e) => props.onChange({ ...action, kind: "text", text: (e.currentTarget as HTMLInputElement).value, enter: action.enter === true }, null)}
          />
          <label class="zx-check">
            <input type="checkbox" checked={action.enter === true} onChange={(e) => props.onChange({ ...action, enter: (e.currentTarget as HTMLInputElement).checked }, null)} />
            {tr("回车", "Enter")}
          </label>
        </>
      )}
      {value === "toggle_app" && (
        <TextInput
          value={target}
          data-field="step-app"
          placeholder={tr("如 /Applications/Safari.app", "e.g. /Applications/Safari.app")}
          onInput={(e) => props.onChange({ kind: "toggle_app", target: (e.currentTarget as HTMLInputElement).value }, null)}
        />
      )}
      {value === "mac_shortcut" && (
        <>
          {props.shortcuts.length > 0 && (
            <Select
              small
              value=""
              onChange={(e) => {
                const t = (e.currentTarget as HTMLSelectElement).value;
                if (t) props.onChange({ kind: "mac_shortcut", target: t }, t);
              }}
            >
              <option value="">{tr("从系统快捷指令选择…", "Pick from Apple Shortcuts…")}</option>
              {props.shortcuts.map((n) => (
                <option value={n} key={n}>
                  {n}
                </option>
              ))}
            </Select>
          )}
          <TextInput
            value={target}
            placeholder={tr("快捷指令精确名称", "Exact Shortcut name")}
            onInput={(e) => {
              const t = (e.currentTarget as HTMLInputElement).value;
              props.onChange({ kind: "mac_shortcut", target: t }, t);
            }}
          />
        </>
      )}
    </div>
  );
}
