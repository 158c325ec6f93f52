// The nine-key and mouse-move slot editors: they replace the inspector and take their picks from clicks
// on the remote diagram (see slots.ts for the rules).
import { useEffect, useState } from "preact/hooks";
import type { Button as RemoteButton } from "../bridge/types";
import { Button } from "../components/buttons";
import { tf, tr } from "../i18n/language";
import {
  type Bindings,
  missing_slots,
  required_slots,
  role_pass,
  type SlotKind,
  slot_label,
  slot_pick,
  slot_short,
  slot_start,
  type SlotState,
} from "./slots";

const NINE_LAYOUT = [["1", "2", "3"], ["4", "5", "6"], ["7", "8", "9"], ["symbols", "0", "mode"], ["left", "confirm", "right"], ["back"]];
const MOUSE_LAYOUT = [["up"], ["left", "ok", "right"], ["down"], ["back"]];

export function SlotEditor(props: {
  kind: SlotKind;
  buttons: RemoteButton[];
  initial: Bindings;
  pick: { buttonId: string; counter: number } | null;
  opener?: { id: string; name: string } | null;
  onSave: (bindings: Bindings) => void;
  onCancel: () => void;
}) {
  const { kind } = props;
  const nine = kind === "nine_key";
  const [state, setState] = useState<SlotState>(() => slot_start(kind, props.initial, props.pick?.counter ?? 0));
  useEffect(() => {
    if (props.pick) setState((s) => slot_pick(s, { kind, buttons: props.buttons, opener: props.opener }, props.pick!));
  }, [props.pick?.counter]);
  const missing = missing_slots(kind, state.bindings);
  const total = required_slots(kind).length;
  const auto = role_pass(kind, props.buttons, props.opener?.id ?? null);
  const openerName = props.opener?.name || "";
  const nameOf = (id: string | undefined) => props.buttons.find((b) => b.id === id)?.name;
  let prompt = state.message;
  if (!prompt) {
    if (state.selected) {
      prompt = nine
        ? tf("请在左侧遥控器图上点「{slot}」键。", 'Click the "{slot}" key on the remote photo on the left.', { slot: slot_label(kind, state.selected) })
        : tf("请在左侧遥控器图上点「{slot}」键（不能选触发键「{opener}」）。", 'Click the "{slot}" key on the remote photo (cannot reuse opener "{opener}").', {
            slot: slot_label(kind, state.selected),
            opener: openerName || tr("当前键", "current key"),
          });
    } else if (missing.length === 0) {
      prompt = nine
        ? tr("必填键位都已登记。核对无误后点「保存键位」；要修改某个键位，先点它再点图上的键。", "All required slots are assigned. Click Save Slots to confirm, or click a slot to change it.")
        : tr("5 个必选控制键都已就绪。核对无误后点「保存键位」；要调整某个键位，先点它再点左侧图上的键。", "All 5 required control keys are ready. Click Save Slots, or click any slot to change it.");
    } else {
      prompt = nine
        ? tr("选择要修改的键位，再点左侧遥控器图上的对应键。", "Select a slot, then click the matching key on the remote photo.")
        : tr("选择要修改的键位，再点左侧遥控器图上的对应键。", "Select a slot, then click the matching button on the photo.");
    }
  }
  const layout = nine ? NINE_LAYOUT : MOUSE_LAYOUT;
  return (
    <aside class="zx-inspector zx-slot-editor" data-slot-editor={kind}>
      <h2 class="zx-inspector-title">
        {nine ? tr("设置九键键位", "Configure 9-Key Slots") : tr("设置鼠标移动键位", "Configure Mouse Move Keys")}{" "}
        <span class="zx-caption">
          {nine ? tf("已登记 {done} / {total}", "Assigned {done} / {total}", { done: total - missing.length, total }) : tf("已指定 {done} / {total}", "Assigned {done} / {total}", { done: total - missing.length, total })}
        </span>
      </h2>
      <p class="zx-slot-prompt" role="status" data-slot-prompt>
        {prompt}
      </p>
      <div class="zx-slot-grid">
        {layout.map((row, r) => (
          <div class="zx-slot-row" key={r}>
            {row.map((slot) => {
              const bound = state.bindings[slot];
              const status = bound
                ? (nameOf(bound) ?? (nine ? tr("已登记", "Assigned") : tr("已指定", "Assigned")))
                : !nine && slot === "back"
                  ? tr("可选 · 自动识别", "Optional · Auto")
                  : nine
                    ? tr("待登记", "Unassigned")
                    : tr("待指定", "Unassigned");
              return (
                <button
                  type="button"
                  key={slot}
                  data-slot={slot}
                  class={`zx-slot${state.selected === slot ? " is-selected" : ""}${bound ? " is-bound" : ""}`}
                  onClick={() => setState((s) => ({ ...s, selected: slot, message: "" }))}
                >
                  <span class="zx-slot-label">{slot_label(kind, slot)}</span>
                  <span class="zx-slot-state">{status}</span>
                </button>
              );
            })}
          </div>
        ))}
      </div>
      <div class="zx-inspector-actions">
        <Button
          small
          disabled={!state.selected || !state.bindings[state.selected]}
          onClick={() =>
            setState((s) => {
              const b = { ...s.bindings };
              if (s.selected) delete b[s.selected];
              return { ...s, bindings: b };
            })
          }
        >
          {tr("清除所选", "Clear Slot")}
        </Button>
        {Object.keys(auto).length > 0 && (
          <Button small onClick={() => setState((s) => ({ ...slot_start(kind, auto, s.lastPick) }))}>
            {tr("恢复自动识别", "Auto-Detect")}
          </Button>
        )}
        <Button small onClick={props.onCancel}>
          {tr("取消", "Cancel")}
        </Button>
        <Button
          small
          variant="primary"
          disabled={missing.length > 0}
          title={missing.length > 0 ? tf("还缺：{names}", "Missing: {names}", { names: missing.map((s) => slot_short(kind, s)).join(tr("、", ", ")) }) : undefined}
          onClick={() => props.onSave(state.bindings)}
          data-slot-save
        >
          {tr("保存键位", "Save Slots")}
        </Button>
      </div>
      <p class="zx-caption">
        {nine
          ? tr(
              "九键浮层打开时，这些键只用来打字，不会触发它们平时的动作；关掉浮层后恢复原来的功能。所以每个键位都可以指定任意一颗已学的键：能识别的（数字、方向、确定、返回）已自动带入，缺的点图上的键补上。「#」切换拼音 / ABC / 数字，「返回」删字和退出，也都要指定。保存后这只遥控器的所有方案共用这套键位。",
              "While the 9-Key overlay is open these keys only type and do not run their usual actions; they return to normal when it closes. Any learned key can take any slot: recognised ones are filled in, click the photo for the rest. # switches Pinyin / ABC / digits and Back deletes and exits. The slots are shared by every profile of this remote.",
            )
          : tf(
              "进入鼠标移动模式后：方向键点按微移、按住持续加速移动（支持斜向）；确定键点按左击、按住不放可拖拽、快速连按双击，且点击后仍保持在移动模式中；再按触发键「{opener}」或返回键退出，其他按键照常可用。",
              'In Mouse Move Mode: tap the arrows to nudge, hold to accelerate (diagonals supported); OK clicks, holds to drag, double-taps to double-click and stays in the mode; press the opener "{opener}" or Back to exit. Other keys work as usual.',
              { opener: openerName || tr("触发键", "Opener Key") },
            )}
      </p>
    </aside>
  );
}
