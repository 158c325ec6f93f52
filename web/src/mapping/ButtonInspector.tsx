// The inspector of the selected button: gesture, title, current action, the action row, the voice summary
// or the action palette (filled by the action editor), and the name and position section.
import type { ComponentChildren } from "preact";
import { useEffect, useState } from "preact/hooks";
import { action_summary } from "../actions/action_texts";
import type { AppLayer, Button as RemoteButton, CommonAction, RawAction, Remote } from "../bridge/types";
import { Button } from "../components/buttons";
import { Segmented } from "../components/segmented";
import { Switch } from "../components/switch";
import { tf, tr } from "../i18n/language";
import { combo_label } from "../keys/key_labels";
import { effective_button, type Gesture, gesture_field, is_none, is_voice_button, layer_entry, NONE } from "./button_rules";
import { gesture_label } from "./edits";

export interface InspectorProps {
  remote: Remote;
  button: RemoteButton | null;
  layer: AppLayer | null;
  gesture: Gesture;
  common: CommonAction[];
  regionEdit: boolean;
  dirty?: boolean;
  palette?: ComponentChildren;
  onGesture: (g: Gesture) => void;
  onClear: () => void;
  onRestore: () => void;
  onNoAction: () => void;
  onTest: (action: RawAction) => void;
  onRename: (name: string) => void;
  onRegionEdit: (on: boolean) => void;
  onRectValue: (index: 0 | 1 | 2 | 3, text: string) => void;
  onReplacePhoto: () => void;
  onRemove: () => void;
  onOpenVoice: () => void;
}

// The gesture the inspector works on: the voice key and a mouse single own the whole key.
export function inspector_gesture(button: RemoteButton, layer: AppLayer | null, chosen: Gesture): Gesture {
  if (is_voice_button(button)) return "single";
  return effective_button(button, layer).action?.kind === "mouse" ? "single" : chosen;
}

export function current_action(button: RemoteButton, layer: AppLayer | null, gesture: Gesture): RawAction {
  if (layer) return layer_entry(layer, button.id)?.[gesture] ?? NONE;
  return button[gesture_field(gesture)] ?? NONE;
}

const NO_TEST = new Set(["none", "voice", "repeat_single", "hold_single"]);

function raw_packet_text(raw: unknown): string {
  const p = raw && typeof raw === "object" ? (raw as { source?: unknown; press_hex?: unknown; release_hex?: unknown }) : {};
  const press = typeof p.press_hex === "string" ? p.press_hex : "";
  const release = typeof p.release_hex === "string" ? p.release_hex : "";
  const state =
    p.source === "captured" ? tr("已实测记录", "Captured") : press ? tr("已记录（导出时保留）", "Saved (included in export)") : tr("首次按下后自动记录", "Auto-captured on first press");
  const hex = press ? ` ${press}${release ? ` / ${release}` : ""}` : "";
  return state + hex;
}

function RectField(props: { label: string; value: number; onChange: (text: string) => void }) {
  const shown = Number.isFinite(props.value) ? (props.value * 100).toFixed(1) : "0.0";
  return (
    <label class="zx-rect-field">
      <span>{props.label}</span>
      <input
        type="number"
        class="zx-input"
        step={0.5}
        min={0}
        max={100}
        value={shown}
        data-rect-field={props.label}
        onChange={(e) => props.onChange((e.currentTarget as HTMLInputElement).value)}
      />
      <span>%</span>
    </label>
  );
}

export function ButtonInspector(props: InspectorProps) {
  const [open, setOpen] = useState(false);
  const [name, setName] = useState(props.button?.name ?? "");
  useEffect(() => setName(props.button?.name ?? ""), [props.button?.id, props.button?.name]);
  const b = props.button;
  if (!b) {
    return (
      <aside class="zx-inspector" aria-label={tr("按键动作检查器", "Button Action Inspector")}>
        <h2 class="zx-inspector-title">{tr("选择一个按键", "Select a Button")}</h2>
        <p class="zx-muted">{tr("在左侧遥控器照片上点任意按键或引线。", "Click any button or callout on the remote photo on the left.")}</p>
      </aside>
    );
  }
  const voice = is_voice_button(b);
  const mouse = !voice && effective_button(b, props.layer).action?.kind === "mouse";
  const gesture = inspector_gesture(b, props.layer, props.gesture);
  const entry = props.layer ? layer_entry(props.layer, b.id) : null;
  const overridesGesture = !!entry && entry[gesture] !== undefined;
  const action = current_action(b, props.layer, gesture);
  const act = action_summary(action, props.common);
  const global = b[gesture_field(gesture)] ?? NONE;
  const g = gesture_label(gesture);
  let summary: string;
  if (props.dirty) summary = tf("未保存 · 原动作保留：{act}", "Unsaved · Current: {act}", { act });
  else if (props.layer && !overridesGesture) summary = tf("继承全局默认：{act}", "Inherits Global Default: {act}", { act: action_summary(global, props.common) });
  else summary = tf("{gesture}动作：{act}", "{gesture}: {act}", { gesture: g, act });
  const lockTips = voice
    ? [
        tr("语音键固定为按住说话，不能设置双击。", "The Voice key is dedicated to voice input and cannot have a Double Press action."),
        tr("语音键固定为按住说话，不能设置长按。", "The Voice key is dedicated to voice input and cannot have a Long Press action."),
      ]
    : mouse
      ? [
          tr("模拟鼠标会独占整颗按键，不能再设置双击。", "Mouse actions take over the entire button and cannot combine with Double Press."),
          tr("模拟鼠标会独占整颗按键，不能再设置长按。", "Mouse actions take over the entire button and cannot combine with Long Press."),
        ]
      : null;
  const v = props.remote.voice ?? { mic_source: "disabled" };
  const rect = Array.isArray(b.rect) ? b.rect : [0, 0, 0, 0];
  return (
    <aside class="zx-inspector" aria-label={tr("按键动作检查器", "Button Action Inspector")}>
      <Segmented<Gesture>
        label="选择按键手势"
        value={gesture}
        onChange={props.onGesture}
        options={[
          {
            value: "single",
            label: tr("单击", "Single"),
            tip: tr(
              "轻按一下就执行。这个键若也设了「双击」，会稍等 0.28 秒确认没有第二下再执行。",
              "Runs on a single tap. If Double Press is also assigned, waits 0.28s to confirm no second press arrives.",
            ),
          },
          {
            value: "double",
            label: tr("双击", "Double"),
            disabled: !!lockTips,
            tip: lockTips?.[0] ?? tr("0.28 秒内连按两下时执行；不设置则这个键没有双击。", "Runs when pressed twice within 0.28s. Leave unassigned to keep single press instant."),
          },
          {
            value: "long",
            label: tr("长按", "Long Press"),
            disabled: !!lockTips,
            tip: lockTips?.[1] ?? tr("按住超过 0.55 秒时执行，不用等松手；不设置则这个键没有长按。", "Triggers after holding for 0.55s (no release needed). Leave unassigned to disable."),
          },
        ]}
      />
      <h2 class="zx-inspector-title">
        <span class="zx-inspector-name">{b.name}</span>
        {props.layer && (
          <span class="zx-inspector-layer">{overridesGesture ? `★ ${props.layer.name}` : tr("继承全局", "Inherited")}</span>
        )}
      </h2>
      <p class={`zx-inspector-summary${props.dirty ? " is-dirty" : ""}`}>{summary}</p>
      {!voice && (
        <div class="zx-inspector-actions">
          {!props.layer && !is_none(action) && (
            <Button small onClick={props.onClear} title={tr("只清除当前手势；另外两种手势的设置保留", "Clears only this gesture; the other two gestures remain unchanged")}>
              {tf("清除{gesture}", "Clear {gesture}", { gesture: g })}
            </Button>
          )}
          {props.layer && overridesGesture && (
            <Button
              small
              onClick={props.onRestore}
              title={tf("移除此应用对{gesture}的覆盖，恢复全局默认（{base}）", "Remove this app's {gesture} override and restore Global Default ({base})", {
                gesture: g,
                base: is_none(global) ? tr("未设置", "Unassigned") : action_summary(global, props.common),
              })}
            >
              {tr("恢复继承全局", "Restore Global")}
            </Button>
          )}
          {props.layer && (
            <Button small onClick={props.onNoAction} title={tr("只在此应用中屏蔽当前手势，不影响全局默认", "Disable this gesture only in this app without changing Global Default")}>
              {tr("此应用无操作", "No Action Here")}
            </Button>
          )}
          {!NO_TEST.has(action.kind) && (
            <Button
              small
              class="zx-inspector-test"
              title={tr("立刻执行一次当前动作，看看效果；不用拿起遥控器。", "Trigger this action immediately to test it without touching the remote.")}
              onClick={() => props.onTest(action)}
            >
              {tr("测试", "Test")}
            </Button>
          )}
        </div>
      )}
      {voice ? (
        <div class="zx-inspector-voice">
          <dl>
            <dt>{tr("麦克风来源", "Microphone Source")}</dt>
            <dd>
              {v.mic_source === "remote"
                ? tr("用遥控器麦克风", "Remote Microphone")
                : v.mic_source === "computer"
                  ? tr("用电脑麦克风", "Computer Microphone")
                  : tr("未启用", "Off")}
            </dd>
            {v.mic_source !== "disabled" && (
              <>
                <dt>{tr("语音软件唤起键", "Voice App Trigger")}</dt>
                <dd>{v.trigger_mode === "manual" ? tr("手动控制识别软件", "Manual") : combo_label(v.trigger_keys ?? [])}</dd>
                <dt>{tr("怎么说话", "Recording Mode")}</dt>
                <dd>{v.record_mode === "hold" ? tr("按住说话", "Hold to Talk") : tr("按一下切换", "Press to Toggle")}</dd>
              </>
            )}
          </dl>
          <p class="zx-caption">
            {tr(
              "所有语音麦克风、唤起快捷键和识别软件对齐设置统一在「语音设置」页面管理，避免多处修改产生混淆。",
              "Microphone, trigger shortcut and speech app settings are all managed on the Voice page to avoid conflicting edits.",
            )}
          </p>
          <Button onClick={props.onOpenVoice}>{tr("前往「语音设置」配置 →", "Open Voice Settings →")}</Button>
        </div>
      ) : (
        <div class="zx-inspector-body">
          <p class="zx-caption">{tr("选择当前手势要执行的动作", "Choose an action for this gesture")}</p>
          {props.palette ?? <div class="zx-palette-slot" />}
        </div>
      )}
      {!props.layer && (
        <details class="zx-inspector-more" open={open} onToggle={(e) => setOpen((e.currentTarget as HTMLDetailsElement).open)}>
          <summary>{tr("名称与位置", "Name & Position")}</summary>
          <label class="zx-field">
            <span>{tr("按键名称", "Button Name")}</span>
            <input
              class="zx-input"
              value={name}
              data-field="button-name"
              onInput={(e) => setName((e.currentTarget as HTMLInputElement).value)}
              onBlur={() => {
                const t = name.trim();
                if (t && t !== b.name) props.onRename(t);
              }}
            />
          </label>
          <label class="zx-field zx-field-row">
            <Switch checked={props.regionEdit} onChange={props.onRegionEdit} label={tr("在照片上框选位置", "Edit Position on Photo")} />
            <span>{tr("在照片上框选位置", "Edit Position on Photo")}</span>
          </label>
          <div class="zx-rect-fields">
            <RectField label="X" value={rect[0] ?? 0} onChange={(t) => props.onRectValue(0, t)} />
            <RectField label="Y" value={rect[1] ?? 0} onChange={(t) => props.onRectValue(1, t)} />
            <RectField label={tr("宽", "W")} value={rect[2] ?? 0} onChange={(t) => props.onRectValue(2, t)} />
            <RectField label={tr("高", "H")} value={rect[3] ?? 0} onChange={(t) => props.onRectValue(3, t)} />
          </div>
          <p class="zx-field">
            <span>{tr("初始按键报文", "Raw Key Packet")}</span> <span class="zx-mono">{raw_packet_text(b.raw_packet)}</span>
          </p>
          <div class="zx-inspector-actions">
            <Button small onClick={props.onReplacePhoto}>
              {tr("更换照片…", "Replace Photo…")}
            </Button>
            <Button small variant="danger" onClick={props.onRemove}>
              {tr("移除这个键", "Remove Button")}
            </Button>
          </div>
        </details>
      )}
    </aside>
  );
}
