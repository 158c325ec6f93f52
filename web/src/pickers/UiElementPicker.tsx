// Captures a control of another application by hovering over it (see capture.ts for the rules).
import { useEffect, useRef, useState } from "preact/hooks";
import { use_modal } from "../components/modal";
import * as commands from "../bridge/commands";
import { Button, Select, TextInput } from "../components/buttons";
import { tf, tr } from "../i18n/language";
import { translate_message } from "../i18n/messages";
import {
  type CaptureState,
  type ElementSpec,
  initial_capture,
  lock_now,
  type Op,
  op_label,
  type Picked,
  PROBE_MS,
  probe_error,
  probe_result,
  start_capture,
  stop_capture,
  tick,
} from "./capture";

interface RunningApp {
  app_id: string;
  name: string;
}

export interface UiElementPickerProps {
  title?: string;
  application?: string;
  op?: Op;
  lockOp?: boolean;
  lockApp?: boolean;
  spec?: ElementSpec | null;
  now?: () => number;
  onClose: () => void;
  onConfirm: (result: { application: string; op: Op; spec: ElementSpec }) => void;
}

export function UiElementPicker(props: UiElementPickerProps) {
  const now = props.now ?? (() => Date.now());
  const [app, setApp] = useState(props.application ?? "");
  const [op, setOp] = useState<Op>(props.op ?? "press");
  const [apps, setApps] = useState<RunningApp[]>([]);
  const initialLocked: Picked | null = props.spec && typeof props.spec.signature === "string" && props.spec.signature ? { application: props.application ?? "", spec: props.spec } : null;
  const [state, setState] = useState<CaptureState>(() => initial_capture(initialLocked));
  const ref = useRef(state);
  const alive = useRef(true);
  const put = (s: CaptureState) => {
    ref.current = s;
    setState(s);
  };
  const loadApps = () =>
    commands.list_running_apps().then(
      (list) => alive.current && setApps(list.filter((a) => a && typeof a.app_id === "string")),
      () => {},
    );
  useEffect(() => {
    void loadApps();
    return () => {
      alive.current = false;
    };
  }, []);
  useEffect(() => {
    if (!state.capturing) return;
    const timer = setInterval(() => {
      const step = tick(ref.current, now());
      put(step.state);
      if (!step.probe) return;
      commands.probe_ui_element(app || null, op).then(
        (raw) => alive.current && put(probe_result(ref.current, raw, op)),
        (e: Error) => alive.current && put(probe_error(ref.current, translate_message(e.message))),
      );
    }, PROBE_MS);
    return () => clearInterval(timer);
  }, [state.capturing]);
  // Escape first ends a running capture, then closes.
  const root = useRef<HTMLDivElement>(null);
  use_modal(root, { onCancel: () => (ref.current.capturing ? put(stop_capture(ref.current)) : props.onClose()) });

  const shown = state.locked ?? state.latest;
  const appName = (p: Picked | null): string => {
    const id = p?.application || app;
    if (!id) return tr("前台任意应用", "Any Foreground App");
    if (p?.spec.app_name) return p.spec.app_name;
    return apps.find((a) => a.app_id.toLowerCase() === id.toLowerCase())?.name ?? id;
  };
  const confirm = () => {
    const l = state.locked;
    if (!l) return;
    props.onConfirm({
      application: l.application || app,
      op,
      spec: {
        app_name: l.spec.app_name || appName(l),
        role: l.spec.role ?? "",
        label: state.displayName.trim() || l.spec.label || op_label(op),
        signature: l.spec.signature ?? "",
      },
    });
  };
  return (
    <div class="zx-modal-backdrop" onMouseDown={(e) => e.target === e.currentTarget && !ref.current.capturing && props.onClose()}>
      <div ref={root} class="zx-modal zx-element-picker" role="dialog" aria-modal="true" aria-label={props.title ?? tr("指定界面控件", "Pick UI Element")}>
        <header class="zx-keypicker-head">
          <h2 class="zx-modal-title">{props.title ?? tr("指定界面控件", "Pick UI Element")}</h2>
          <Button small onClick={props.onClose}>
            {tr("关闭", "Close")}
          </Button>
        </header>
        <p class="zx-caption">
          {op === "history"
            ? tr("点击下方按钮后，把鼠标停在目标窗口的聊天记录（消息列表）上约 1 秒即自动锁定。", "Click Start below, then hover over the chat history (message list) for ~1 second to lock.")
            : tr("点击下方按钮后，将鼠标悬停到目标窗口里的按钮或输入框上约 1 秒即自动锁定。", "Click Start below, then hover over the target button or input field for ~1 second to lock.")}
        </p>
        {!props.lockOp && (
          <label class="zx-field">
            <span>{tr("动作类型", "Action Type")}</span>
            <Select value={op} disabled={state.capturing} data-field="op" onChange={(e) => setOp((e.currentTarget as HTMLSelectElement).value as Op)}>
              <option value="press">{tr("点击按钮", "Click Button")}</option>
              <option value="focus">{tr("聚焦输入框 / 区域", "Focus Input / Region")}</option>
            </Select>
          </label>
        )}
        {!props.lockApp && (
          <label class="zx-field">
            <span>{tr("目标应用（可选，留空则自动识别鼠标所在窗口）", "Target App (optional — auto-detects hovered window if blank)")}</span>
            <div class="zx-field-row">
              <Select value={app} disabled={state.capturing} data-field="app" onChange={(e) => setApp((e.currentTarget as HTMLSelectElement).value)}>
                <option value="">{tr("自动识别鼠标所在应用", "Auto-detect hovered app")}</option>
                {apps.map((a) => (
                  <option value={a.app_id} key={a.app_id}>
                    {`${a.name}（${a.app_id}）`}
                  </option>
                ))}
                {app && !apps.some((a) => a.app_id === app) && <option value={app}>{app}</option>}
              </Select>
              <Button small disabled={state.capturing} onClick={() => void loadApps()}>
                {tr("刷新", "Refresh")}
              </Button>
            </div>
          </label>
        )}
        <p class="zx-picker-status" data-capture-status>
          {state.capturing
            ? tf("正在悬停捕捉 · 剩余 {s} 秒", "Capturing hover · {s}s left", { s: state.secondsLeft })
            : state.locked
              ? tr("已锁定目标控件", "Element Locked")
              : tr("等待捕捉", "Ready to Capture")}
        </p>
        {state.info && <p class="zx-caption" data-capture-info>{state.info}</p>}
        {state.error && (
          <p class="zx-form-error" role="alert">
            {state.error}
          </p>
        )}
        <div class="zx-inspector-actions">
          {state.capturing ? (
            <>
              <Button small onClick={() => put(stop_capture(ref.current))}>
                {tr("停止捕捉", "Stop")}
              </Button>
              {state.latest && !state.locked && (
                <Button small onClick={() => put(lock_now(ref.current))}>
                  {tr("立即锁定当前悬停控件", "Lock Hovered Element Now")}
                </Button>
              )}
            </>
          ) : (
            <Button small variant="primary" onClick={() => put(start_capture(ref.current, now()))} data-capture-start>
              {state.locked ? tr("重新悬停捕捉（20 秒）", "Re-capture Hover (20s)") : tr("开始悬停捕捉（20 秒）", "Start Hover Capture (20s)")}
            </Button>
          )}
        </div>
        {shown && (
          <dl class="zx-picker-preview">
            <dt>{tr("所属应用", "App")}</dt>
            <dd>{appName(shown)}</dd>
            <dt>{tr("控件名称", "Label")}</dt>
            <dd>{shown.spec.label || tr("未命名控件", "Unnamed Element")}</dd>
            <dt>{tr("控件类型", "Role")}</dt>
            <dd>{shown.spec.role || "unknown"}</dd>
          </dl>
        )}
        {state.locked && (
          <label class="zx-field">
            <span>{tr("控件显示名称（方便日后识别）", "Display Name (for easy recognition)")}</span>
            <TextInput
              value={state.displayName}
              placeholder={tr("例如：发送按钮、侧边栏切换、聊天输入框", "e.g. Send Button, Toggle Sidebar, Chat Input")}
              onInput={(e) => put({ ...ref.current, displayName: (e.currentTarget as HTMLInputElement).value })}
            />
          </label>
        )}
        <footer class="zx-modal-actions">
          <p class="zx-caption">
            {tr("提示：如需拾取其他窗口里的按钮，开始捕捉后直接移过去悬停即可，无需先切走本窗口。", "Tip: After clicking Start, simply move the mouse over another window — no need to switch focus first.")}
          </p>
          <Button onClick={props.onClose}>{tr("取消", "Cancel")}</Button>
          <Button variant="primary" disabled={!state.locked} onClick={confirm}>
            {tr("保存控件动作", "Save Element Action")}
          </Button>
        </footer>
      </div>
    </div>
  );
}
