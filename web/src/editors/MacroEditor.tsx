// The macro dialog: a name and one to eight timed steps, with templates and a test per step.
import { useMemo, useRef, useState } from "preact/hooks";
import * as commands from "../bridge/commands";
import type { CommonAction, RawAction } from "../bridge/types";
import { Button, TextInput } from "../components/buttons";
import { tf, tr } from "../i18n/language";
import { translate_message } from "../i18n/messages";
import { DiscardQuestion, use_close_request } from "./DirtyFooter";
import { StepActionField } from "./StepActionField";
import { apply_template, clamp_wait, is_dirty, MAX_STEPS, type MacroStep, macro_steps } from "./step_rules";

export function MacroEditor(props: {
  buttonName: string;
  initial: RawAction;
  common: CommonAction[];
  shortcuts: string[];
  onSave: (action: RawAction) => void;
  onClose: () => void;
  test?: (action: RawAction) => Promise<void>;
}) {
  const [title, setTitle] = useState(typeof props.initial.target === "string" ? props.initial.target : "");
  const [steps, setSteps] = useState<MacroStep[]>(() => macro_steps(props.initial));
  const [note, setNote] = useState("");
  const initialText = useMemo(() => JSON.stringify({ title, steps }), []);
  const [asking, setAsking] = useState(false);
  const dirty = is_dirty(initialText, { title, steps });
  const root = useRef<HTMLDivElement>(null);
  const requestClose = use_close_request(root, dirty, asking, setAsking, props.onClose);
  const test = props.test ?? commands.test_action;
  const setStep = (i: number, step: MacroStep) => setSteps((all) => all.map((s, j) => (j === i ? step : s)));
  const swap = (i: number, j: number) =>
    setSteps((all) => {
      const next = [...all];
      [next[i], next[j]] = [next[j]!, next[i]!];
      return next;
    });
  return (
    <div class="zx-modal-backdrop">
      <div ref={root} class="zx-modal zx-macro-editor" role="dialog" aria-modal="true" aria-label={tr("配置多步动作链", "Configure Multi-Step Macro")}>
        <header class="zx-keypicker-head">
          <h2 class="zx-modal-title">{tf("配置多步动作链 · {btn}", "Configure Multi-Step Macro · {btn}", { btn: props.buttonName })}</h2>
          <Button small onClick={requestClose}>
            {tr("关闭", "Close")}
          </Button>
        </header>
        <label class="zx-field">
          <span>{tr("动作链名称（可选；运行中按遥控器返回键可随时中止）", "Macro Name (optional; press Back on the remote anytime to abort)")}</span>
          <TextInput maxLength={60} value={title} placeholder={tr("例如：复制并切换应用", "e.g. Copy & Switch App")} onInput={(e) => setTitle((e.currentTarget as HTMLInputElement).value)} />
        </label>
        <div class="zx-macro-templates">
          <span class="zx-caption">{tr("常用模板（会替换下方步骤，已填的文字和应用会保留）：", "Templates (replaces steps below while keeping your text & app):")}</span>
          {(["paste_enter", "open_paste"] as const).map((t) => (
            <Button
              small
              key={t}
              onClick={() => {
                const applied = apply_template(steps, t);
                setSteps(applied.steps);
                setNote(applied.note);
              }}
            >
              {t === "paste_enter" ? tr("模板：粘贴文本并回车", "Template: Paste & Enter") : tr("模板：打开应用并粘贴", "Template: Open App & Paste")}
            </Button>
          ))}
        </div>
        <ol class="zx-macro-steps">
          {steps.map((step, i) => (
            <li class="zx-macro-step" key={i} data-step={i + 1}>
              <span class="zx-macro-index">{i + 1}</span>
              <StepActionField action={step.action} allowEmpty={false} common={props.common} shortcuts={props.shortcuts} onChange={(action) => setStep(i, { ...step, action })} />
              <label class="zx-field-row">
                <span>{tr("等待", "Wait")}</span>
                <input
                  type="number"
                  class="zx-input zx-input-narrow"
                  min={0}
                  max={10000}
                  value={step.delay_ms}
                  data-field="wait"
                  onChange={(e) => setStep(i, { ...step, delay_ms: clamp_wait((e.currentTarget as HTMLInputElement).value) })}
                />
                <span>ms</span>
              </label>
              {i > 0 && (
                <Button small title={tr("上移", "Move up")} onClick={() => swap(i, i - 1)}>
                  ↑
                </Button>
              )}
              {i < steps.length - 1 && (
                <Button small title={tr("下移", "Move down")} onClick={() => swap(i, i + 1)}>
                  ↓
                </Button>
              )}
              <Button
                small
                title={tr("测试此步骤", "Test this step")}
                onClick={() =>
                  test(step.action).then(
                    () => setNote(tf("步骤 {n} 测试已执行", "Step {n} executed", { n: i + 1 })),
                    (e: Error) => setNote(tf("步骤 {n} 失败：{err}", "Step {n} failed: {err}", { n: i + 1, err: translate_message(e.message) })),
                  )
                }
              >
                {tr("测", "Test")}
              </Button>
              <Button small disabled={steps.length <= 1} onClick={() => setSteps((all) => all.filter((_, j) => j !== i))}>
                {tr("移除", "Remove")}
              </Button>
            </li>
          ))}
        </ol>
        {note && (
          <p class="zx-caption" role="status" data-macro-note>
            {note}
          </p>
        )}
        <p class="zx-caption">
          {tr(
            "安全提示：任一步骤出错会自动停止后续步骤；等待期间按遥控器返回键可立即中止。",
            "Safety: Execution stops automatically if any step fails. Press Back on the remote during any wait to cancel immediately.",
          )}
        </p>
        {asking ? (
          <DiscardQuestion onDiscard={props.onClose} onKeep={() => setAsking(false)} />
        ) : (
          <footer class="zx-modal-actions">
            <Button
              disabled={steps.length >= MAX_STEPS}
              onClick={() => setSteps((all) => (all.length >= MAX_STEPS ? all : [...all, { action: { kind: "common", target: "paste" }, delay_ms: 120 }]))}
            >
              {tf("+ 添加步骤（{n}/8）", "+ Add Step ({n}/8)", { n: steps.length })}
            </Button>
            <Button onClick={requestClose}>{tr("取消", "Cancel")}</Button>
            <Button variant="primary" onClick={() => props.onSave({ kind: "macro", target: title.trim(), steps })}>
              {tr("保存动作链", "Save Macro")}
            </Button>
          </footer>
        )}
      </div>
    </div>
  );
}
