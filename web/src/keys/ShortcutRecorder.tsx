// Records the next key or combination pressed in the window; opens the 104-key picker for combinations
// the system swallows. The rules live in recorder_state; this component owns the window listeners.
import { useLayoutEffect, useRef, useState } from "preact/hooks";
import { Button } from "../components/buttons";
import { tf, tr } from "../i18n/language";
import { lazy } from "../components/lazy";
import { key_token_label } from "./key_labels";
import { IDLE, type RecorderEvent, type RecorderState, recorder_step } from "./recorder_state";

// The 104-key picker is fetched when first opened.
const KeyboardPicker = lazy(() => import("./KeyboardPicker").then((m) => m.KeyboardPicker));

export interface ShortcutRecorderProps {
  keys: string[];
  allowModifierOnly?: boolean;
  disabled?: boolean;
  compact?: boolean;
  label?: string;
  onRecorded: (keys: string[], message: string) => void;
}

function Caps(props: { tokens: string[]; sideOfFirst?: "left" | "right" | null }) {
  const { tokens } = props;
  const shown = tokens.length > 6 ? tokens.slice(0, 5) : tokens;
  const caps = shown.map((t, i) => (
    <kbd class="zx-keycap" key={`${t}-${i}`}>
      {key_token_label(t, tokens.length === 1 && i === 0 ? (props.sideOfFirst ?? null) : null)}
    </kbd>
  ));
  const parts: preact.ComponentChildren[] = [];
  caps.forEach((cap, i) => {
    if (i > 0) parts.push(<span class="zx-keycap-plus">+</span>);
    parts.push(cap);
  });
  if (tokens.length > 6) {
    parts.push(<span class="zx-keycap-plus">+</span>);
    parts.push(<kbd class="zx-keycap zx-keycap-more">{tf("另 {more} 键（共 {n}）", "{more} more ({n})", { more: tokens.length - 5, n: tokens.length })}</kbd>);
  }
  return <>{parts}</>;
}

export function ShortcutRecorder(props: ShortcutRecorderProps) {
  const [state, setState] = useState<RecorderState>(IDLE);
  const [picker, setPicker] = useState(false);
  const stateRef = useRef(state);
  stateRef.current = state;
  const propsRef = useRef(props);
  propsRef.current = props;
  const rootRef = useRef<HTMLDivElement>(null);
  const allow = props.allowModifierOnly === true;

  const dispatch = (ev: RecorderEvent) => {
    const step = recorder_step(stateRef.current, ev, propsRef.current.allowModifierOnly === true);
    stateRef.current = step.state;
    setState(step.state);
    if (step.recorded) propsRef.current.onRecorded(step.recorded.keys, step.recorded.message);
  };

  // Installed as the recording state is committed, not after the next paint: a key pressed right after
  // the start click must already be heard here rather than reach the page.
  useLayoutEffect(() => {
    if (!state.recording) return;
    const onKeyDown = (e: KeyboardEvent) => {
      e.preventDefault();
      e.stopImmediatePropagation();
      dispatch({ type: "keydown", event: e });
    };
    const onKeyUp = (e: KeyboardEvent) => {
      e.preventDefault();
      e.stopImmediatePropagation();
      dispatch({ type: "keyup", event: e });
    };
    const onMouseDown = (e: MouseEvent) => {
      if (rootRef.current && e.target instanceof Node && rootRef.current.contains(e.target)) return;
      dispatch({ type: "cancel" });
    };
    const onBlur = () => dispatch({ type: "cancel" });
    window.addEventListener("keydown", onKeyDown, true);
    window.addEventListener("keyup", onKeyUp, true);
    window.addEventListener("mousedown", onMouseDown, true);
    window.addEventListener("blur", onBlur);
    return () => {
      window.removeEventListener("keydown", onKeyDown, true);
      window.removeEventListener("keyup", onKeyUp, true);
      window.removeEventListener("mousedown", onMouseDown, true);
      window.removeEventListener("blur", onBlur);
    };
  }, [state.recording]);

  const keys = Array.isArray(props.keys) ? props.keys.filter((k) => typeof k === "string") : [];
  let box: preact.ComponentChildren;
  if (state.recording && state.held.length === 0) {
    box = <span class="zx-recorder-prompt">{allow ? tr("请直接按下任意单键、修饰键或组合键…", "Press any key, modifier, or combo…") : tr("请直接按下快捷键或组合键…", "Press a key or shortcut combo…")}</span>;
  } else if (state.recording) {
    box = <Caps tokens={state.held} sideOfFirst={state.side} />;
  } else if (keys.length > 0) {
    box = <Caps tokens={keys} />;
  } else {
    box = <span class="zx-muted">{tr("未设置快捷键", "No shortcut set")}</span>;
  }
  const mods = state.held.map((m, i) => key_token_label(m, i === 0 ? state.side : null)).join(" + ");
  return (
    <div ref={rootRef} class={`zx-recorder${props.compact ? " is-compact" : ""}`} aria-label={props.label ?? tr("录制快捷键", "Record Shortcut")}>
      <div class={`zx-recorder-box${state.recording ? " is-recording" : ""}${props.disabled ? " is-disabled" : ""}`} data-recorder-box>
        {box}
      </div>
      <div class="zx-recorder-buttons">
        {state.recording ? (
          <>
            <Button small onClick={() => { dispatch({ type: "cancel" }); setPicker(true); }}>
              {tr("手动选键", "Pick Keys")}
            </Button>
            <Button small onClick={() => dispatch({ type: "cancel" })}>
              {tr("取消", "Cancel")}
            </Button>
          </>
        ) : (
          <>
            <Button small variant="primary" disabled={props.disabled} onClick={() => dispatch({ type: "start" })} data-recorder-start>
              {keys.length > 0 ? tr("重新录制", "Re-record") : tr("点击录制", "Record")}
            </Button>
            <Button
              small
              disabled={props.disabled}
              title={tr(
                "打开 104 键完整键盘手动点选（适合 Win+H 等会被系统直接拦截的组合键）",
                "Open full 104-key visual keyboard to pick keys directly (ideal for OS-intercepted shortcuts like Win+H)",
              )}
              onClick={() => {
                setState({ ...stateRef.current, feedback: null });
                setPicker(true);
              }}
            >
              {tr("手动选键", "Pick Keys")}
            </Button>
          </>
        )}
      </div>
      {state.recording && (
        <div class="zx-recorder-hints">
          {state.held.length > 0 && (
            <p class="zx-caption">
              {allow
                ? tf("已按住「{mods}」· 继续按其他键可组成组合键，直接松开即保存", 'Holding "{mods}" · press another key for a combo, or release to save as standalone', { mods })
                : tr("继续按一个主键（字母 / 数字 / 方向键 / F 键）即可完成录制", "Press a main key (letter, digit, arrow, or F-key) to finish")}
            </p>
          )}
          <p class="zx-caption">
            {tr(
              "Esc 可正常录制，取消请点右侧按钮。若遇到 ⌘Space 等被系统直接拦截的快捷键，点「手动选键」在键盘上勾选即可。",
              'Esc can be recorded — click Cancel to abort. If macOS intercepts a hotkey like ⌘Space, click "Pick Keys" to select it visually.',
            )}
          </p>
        </div>
      )}
      {state.feedback && (
        <p class={`zx-recorder-feedback is-${state.feedback.tone}`} role="status" aria-live="polite" data-recorder-feedback>
          {state.feedback.tone === "ok" ? "✓ " : "! "}
          {state.feedback.text}
        </p>
      )}
      {picker && (
        <KeyboardPicker
          initial={keys}
          onCancel={() => setPicker(false)}
          onApply={(picked) => {
            setPicker(false);
            dispatch({ type: "picked", keys: picked });
          }}
        />
      )}
    </div>
  );
}
