// Choosing and straightening a remote's photo, marking its buttons on it and learning each from the real
// remote. Used whole by the edit-layout dialog and as step 3 of the add-device dialog.
import { useEffect, useMemo, useRef, useState } from "preact/hooks";
import * as commands from "../bridge/commands";
import type { Button as RemoteButton, Connection, DetectedDevice } from "../bridge/types";
import { Button, Select } from "../components/buttons";
import { tf, tr } from "../i18n/language";
import { translate_message } from "../i18n/messages";
import type { LearnedKey } from "../state/learned_keys";
import { photo_base64 } from "../mapping/edits";
import * as L from "./learn_rules";
import { type Corner, is_decodable_image, type Rectifier, START_CORNERS, straighten_photo, photo_data_url } from "./straighten";
import { HiddenFileInput } from "../components/file_input";

export type VoiceDialog = "none" | "ask_has_voice" | "mark_voice_pos" | "voice_marked_next" | "no_voice_next";

export interface LearnStepState {
  photo: string;
  buttons: RemoteButton[];
  linked: Connection[];
  dirty: boolean;
}

export interface LearnPhotoStepProps {
  mode: "edit" | "add";
  initialPhoto: string;
  initialButtons: RemoteButton[];
  connections: Connection[];
  voiceProtocol: string | null;
  device: L.SelectedDevice | null;
  detected: DetectedDevice[];
  learned: LearnedKey | null;
  now?: () => number;
  rectify?: Rectifier;
  onState?: (state: LearnStepState) => void;
  // Escape asks the step first: it leaves an open voice dialog and says so.
  escape?: { current: (() => boolean) | null };
}

const ROLE_OPTIONS: { zone: L.Zone; roles: string[] }[] = [
  { zone: "voice", roles: ["voice"] },
  { zone: "keypad", roles: L.KEYPAD_ROLES },
  { zone: "nav", roles: L.NAV_ROLES },
];

function role_option_label(role: string): string {
  if (role === "voice") return tr("语音键", "Voice Key");
  if (L.KEYPAD_ROLES.includes(role)) return tf("数字 {key}", "Key {key}", { key: L.role_label(role) });
  return L.role_label(role);
}

function RoleSelect(props: { value: string; onChange: (role: string) => void; label?: string }) {
  return (
    <Select small aria-label={props.label ?? tr("按键区位", "Button Zone / Role")} value={props.value} onChange={(e) => props.onChange((e.currentTarget as HTMLSelectElement).value)}>
      {ROLE_OPTIONS.map((g) => (
        <optgroup key={g.zone} label={L.zone_label(g.zone)}>
          {g.roles.map((r) => (
            <option key={r} value={r}>
              {role_option_label(r)}
            </option>
          ))}
        </optgroup>
      ))}
      <optgroup label={L.zone_label("function")}>
        <option value="">{tr("功能键（自定义）", "Function Key (Custom)")}</option>
      </optgroup>
    </Select>
  );
}

const same_device = (c: Connection, d: DetectedDevice) =>
  c.vendor === d.vendor && c.product === d.product && (c.transport === "蓝牙") === is_bluetooth(d.transport);
const is_bluetooth = (t: string) => /ble|bluetooth|蓝牙/i.test(t ?? "");

export function LearnPhotoStep(props: LearnPhotoStepProps) {
  const now = props.now ?? (() => Date.now());
  const [photo, setPhoto] = useState(props.initialPhoto ?? "");
  const [buttons, setButtons] = useState<RemoteButton[]>(() => JSON.parse(JSON.stringify(props.initialButtons ?? [])));
  const [linked, setLinked] = useState<Connection[]>(() => JSON.parse(JSON.stringify(props.connections ?? [])));
  const [lastLinked, setLastLinked] = useState<Connection | null>(null);
  const [pending, setPending] = useState<[number, number, number, number] | null>(null);
  const [drawing, setDrawing] = useState<{ x: number; y: number; r: number | null; W: number; H: number } | null>(null);
  const [secondary, setSecondary] = useState<string | null>(null);
  const [manualName, setManualName] = useState("");
  const [manualRole, setManualRole] = useState("");
  const [feedback, setFeedback] = useState<L.Feedback | null>(null);
  const [hoverRow, setHoverRow] = useState<string | null>(null);
  const [straighten, setStraighten] = useState(false);
  const [corners, setCorners] = useState<Corner[]>(START_CORNERS);
  const [dragCorner, setDragCorner] = useState<number | null>(null);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState("");
  const [voice, setVoice] = useState<VoiceDialog>("none");
  const area = useRef<HTMLDivElement>(null);
  const fileInput = useRef<HTMLInputElement>(null);
  const handledSeq = useRef<number | null>(props.learned?.seq ?? null);
  const startText = useRef({ photo: props.initialPhoto ?? "", buttons: JSON.stringify(props.initialButtons ?? []) });
  const stateRef = useRef({ buttons, pending, secondary, manualName, manualRole });
  stateRef.current = { buttons, pending, secondary, manualName, manualRole };

  if (props.escape) {
    props.escape.current = () => {
      if (voice === "none") return false;
      setVoice("none");
      return true;
    };
  }
  const dedicated = L.is_dedicated_receiver(linked, props.device, props.voiceProtocol);
  const dirty = pending !== null || photo !== startText.current.photo || JSON.stringify(buttons) !== startText.current.buttons;
  useEffect(() => props.onState?.({ photo, buttons, linked, dirty }), [photo, buttons, linked, dirty]);

  // Learn mode is on while keys can be learned here.
  const target = useMemo(
    () => L.learn_target(props.device, props.device ? null : (lastLinked ?? linked[0] ?? props.connections[0] ?? null)),
    [props.device, lastLinked, linked, props.connections],
  );
  const active = !straighten && voice === "none";
  const targetKey = JSON.stringify(target);
  useEffect(() => {
    if (!active) return;
    void commands.set_learn_mode(true, target);
    return () => void commands.set_learn_mode(false);
  }, [active, targetKey]);

  useEffect(() => {
    const key = props.learned;
    if (!key || key.seq === handledSeq.current) return;
    handledSeq.current = key.seq;
    if (straighten || !key.down || !key.trigger) return;
    const s = stateRef.current;
    const result = L.learn_key(
      { buttons: s.buttons, pending: s.pending, secondaryTarget: s.secondary, manualName: s.manualName, manualRole: s.manualRole },
      { trigger: key.trigger, rawPacket: key.rawPacket },
      now(),
    );
    setButtons(result.state.buttons);
    setPending(result.state.pending);
    setSecondary(result.state.secondaryTarget);
    setManualName(result.state.manualName);
    setManualRole(result.state.manualRole);
    if (result.feedback) setFeedback(result.feedback);
  }, [props.learned?.seq]);

  const choosePhoto = (file: File | undefined) => {
    if (!file) return;
    const reader = new FileReader();
    reader.onload = async () => {
      const url = typeof reader.result === "string" ? reader.result : "";
      const image = photo_base64(url);
      if (!image || !(await is_decodable_image(url))) return;
      setPhoto(image);
      setCorners(START_CORNERS);
      setError("");
      setPending(null);
      setSecondary(null);
      if (props.mode === "add" && !stateRef.current.buttons.some((b) => b.role === "voice")) setVoice("ask_has_voice");
    };
    reader.readAsDataURL(file);
  };

  const toggleStraighten = () => {
    setStraighten((s) => !s);
    setError("");
    setPending(null);
    setVoice("none");
  };

  const apply = async () => {
    setBusy(true);
    setError("");
    try {
      const rectify = props.rectify ?? ((rgba, w, h, c) => commands.rectify_remote_photo(rgba, w, h, c));
      const out = await straighten_photo(photo, corners, buttons, rectify, {
        decode: tr("无法读取照片像素", "Could not decode photo pixels"),
        context: tr("无法创建画布上下文", "Could not create canvas context"),
        render: tr("无法输出裁切后的图像", "Could not render rectified image"),
      });
      setPhoto(out.photo);
      setButtons(out.buttons);
      setCorners(START_CORNERS);
      setStraighten(false);
    } catch (e) {
      setError(tf("裁切拉正失败：{err}", "Perspective rectify failed: {err}", { err: translate_message((e as Error).message) }));
    } finally {
      setBusy(false);
    }
  };

  const areaPoint = (e: PointerEvent) => {
    const box = area.current!.getBoundingClientRect();
    return { x: e.clientX - box.left, y: e.clientY - box.top, W: box.width, H: box.height };
  };

  const onPointerDown = (e: PointerEvent) => {
    if (!photo || e.button !== 0) return;
    if (straighten) return;
    if (voice !== "none" && voice !== "mark_voice_pos") return;
    e.preventDefault();
    (e.currentTarget as HTMLElement).setPointerCapture?.(e.pointerId);
    const p = areaPoint(e);
    setDrawing({ x: p.x, y: p.y, r: null, W: p.W, H: p.H });
  };
  const onPointerMove = (e: PointerEvent) => {
    if (dragCorner !== null) {
      const p = areaPoint(e);
      const c = (v: number) => Math.min(0.99, Math.max(0.01, v));
      setCorners((old) => old.map((k, i) => (i === dragCorner ? [c(p.x / p.W), c(p.y / p.H)] : k)) as Corner[]);
      return;
    }
    if (!drawing) return;
    const p = areaPoint(e);
    const d = Math.hypot(p.x - drawing.x, p.y - drawing.y);
    if (d > 6 || drawing.r !== null) setDrawing({ ...drawing, r: d });
  };
  const onPointerUp = () => {
    if (dragCorner !== null) {
      setDragCorner(null);
      return;
    }
    if (!drawing) return;
    const rect = L.spot_rect(drawing.x, drawing.y, drawing.W, drawing.H, drawing.r !== null && drawing.r > 6 ? drawing.r : null);
    setDrawing(null);
    if (voice === "mark_voice_pos") {
      setButtons((old) => L.mark_voice(old, rect, now(), dedicated));
      setVoice("voice_marked_next");
    } else if (voice === "none") {
      setPending(rect);
      setSecondary(null);
      setManualName("");
      setManualRole("");
    }
  };

  const shownSpot = drawing ? L.spot_rect(drawing.x, drawing.y, drawing.W, drawing.H, drawing.r !== null && drawing.r > 6 ? drawing.r : null) : pending;
  const secondaryButton = secondary ? buttons.find((b) => b.id === secondary) : null;

  const panel = () => {
    if (!photo) {
      return (
        <>
          <strong>{tr("① 选择遥控器正面照片", "① Choose a front-facing photo")}</strong>
          <p>{tr("拍正面、尽量填满画面；歪了可以用「四角摆正照片」拉正。", 'Shoot straight-on filling the frame; use "4-Corner Straighten" if tilted.')}</p>
        </>
      );
    }
    if (straighten) {
      return (
        <>
          <strong>{tr("四角摆正", "4-Corner Straighten")}</strong>
          <div class="zx-learn-actions">
            <Button small onClick={() => setCorners(START_CORNERS)} disabled={busy}>
              {tr("重置角点", "Reset Corners")}
            </Button>
            <Button small variant="primary" onClick={() => void apply()} disabled={busy}>
              {busy ? tr("正在摆正…", "Straightening…") : tr("应用摆正", "Apply")}
            </Button>
          </div>
          <p class={error ? "zx-learn-error" : ""}>
            {error || tr("拖动 4 个蓝色角点贴合遥控器四角，再点「应用摆正」。", 'Drag the 4 blue handles onto the corners of the remote, then click "Apply".')}
          </p>
        </>
      );
    }
    if (voice === "mark_voice_pos") {
      return (
        <>
          <strong>{tr("标出语音键", "Mark Voice Key")}</strong>
          <p>
            {tr("在照片上点一下语音键的位置即可，", "Just click where the Voice key is on the photo — ")}
            <em>{tr("不需要按手里的语音键", "do not press the physical Voice key")}</em>
            {tr("。", ".")}
          </p>
          <Button small onClick={() => setVoice("no_voice_next")}>
            {tr("没有语音键", "No Voice Key")}
          </Button>
        </>
      );
    }
    if (secondary) {
      return (
        <>
          <strong>
            {tf("补录「{name}」的第二个键码", 'Learn Secondary Key Code for "{name}"', { name: secondaryButton?.name || tr("当前按键", "Selected Button") })}
          </strong>
          <p>{tr("用另一种连接方式（蓝牙 / USB）按一下同一颗实体键。", "Press the same physical button over the other connection (Bluetooth / USB).")}</p>
          <Button small onClick={() => setSecondary(null)}>
            {tr("取消补录", "Cancel")}
          </Button>
        </>
      );
    }
    if (pending) {
      return (
        <>
          <strong>{tr("② 按一下遥控器上的这颗键", "② Press this button on your remote")}</strong>
          <p>
            {tr(
              "按下就会自动识别：方向键、确定、返回、数字键会自动命名并归区；其他键可在下方改名。",
              "Arrows, OK, Back, and digits are named and categorized automatically; rename any button below.",
            )}
          </p>
          <div class="zx-learn-actions">
            <Button
              small
              onClick={() => {
                const s = L.add_placeholder({ buttons, pending, secondaryTarget: null, manualName, manualRole }, now(), dedicated);
                setButtons(s.buttons);
                setPending(null);
                setManualName("");
                setManualRole("");
              }}
            >
              {tr("暂不按键，先占位", "Add Placeholder")}
            </Button>
            <Button small onClick={() => setPending(null)}>
              {tr("取消这个位置", "Cancel Spot")}
            </Button>
          </div>
          <details>
            <summary>{tr("手动命名或指定区位", "Manual name or role")}</summary>
            <RoleSelect value={manualRole} onChange={setManualRole} />
            <input
              class="zx-input"
              value={manualName}
              placeholder={tr("留空则按键码自动命名", "Leave blank to auto-name from key code")}
              onInput={(e) => setManualName((e.currentTarget as HTMLInputElement).value)}
            />
          </details>
        </>
      );
    }
    return (
      <>
        <strong>{tr("① 在照片上点出下一颗键的位置", "① Click the next button on the photo")}</strong>
        <p>{tr("点击处会画一个圆；按住拖动可以调整圆的大小。", "Click to place a circle, or press and drag to adjust its size.")}</p>
      </>
    );
  };

  const zones = L.ZONE_ORDER.map((z) => ({ zone: z, list: buttons.filter((b) => L.zone_of_role(b.role) === z) })).filter((z) => z.list.length > 0);
  const box = (r: readonly number[]) => ({ left: `${(r[0] ?? 0) * 100}%`, top: `${(r[1] ?? 0) * 100}%`, width: `${(r[2] ?? 0) * 100}%`, height: `${(r[3] ?? 0) * 100}%` });

  return (
    <div class="zx-learn">
      <div class="zx-learn-photo-col">
        <div class="zx-learn-photo-bar">
          <Button small onClick={() => fileInput.current?.click()}>
            {photo ? tr("更换照片…", "Replace Photo…") : tr("选择遥控器照片…", "Choose Remote Photo…")}
          </Button>
          {photo && (
            <Button small onClick={toggleStraighten} disabled={busy}>
              {straighten ? tr("退出四角摆正", "Exit Straighten") : tr("四角摆正照片", "4-Corner Straighten")}
            </Button>
          )}
          <HiddenFileInput
            inputRef={fileInput}
            accept="image/png,image/jpeg,image/webp"
            data-learn-photo
            onFile={choosePhoto}
          />
        </div>
        {photo && (
          <div
            ref={area}
            class={`zx-learn-area${straighten ? " is-straighten" : ""}`}
            onPointerDown={onPointerDown}
            onPointerMove={onPointerMove}
            onPointerUp={onPointerUp}
          >
            <img class="zx-learn-img" src={photo_data_url(photo)} alt="" draggable={false} />
            {!straighten &&
              buttons.map((b) => (
                <div key={b.id} class={`zx-learn-btn${hoverRow === b.id ? " is-hovered" : ""}`} style={box(b.rect)} data-learn-button={b.id}>
                  <span>{(b.role === "voice" ? "🎤 " : "") + b.name}</span>
                </div>
              ))}
            {!straighten && shownSpot && <div class="zx-learn-spot" style={box(shownSpot)} />}
            {straighten && (
              <>
                <svg class="zx-learn-quad" viewBox="0 0 1 1" preserveAspectRatio="none">
                  <polygon points={corners.map((c) => c.join(",")).join(" ")} />
                </svg>
                {corners.map((c, i) => (
                  <div
                    key={i}
                    class="zx-learn-handle"
                    data-corner={i + 1}
                    style={{ left: `${c[0] * 100}%`, top: `${c[1] * 100}%` }}
                    onPointerDown={(e) => {
                      e.stopPropagation();
                      e.preventDefault();
                      area.current?.setPointerCapture?.(e.pointerId);
                      setDragCorner(i);
                    }}
                  >
                    {i + 1}
                  </div>
                ))}
              </>
            )}
          </div>
        )}
      </div>
      <div class="zx-learn-side">
        <div class="zx-learn-step" aria-live="polite">
          {panel()}
        </div>
        {!straighten && feedback && <p class={`zx-learn-feedback is-${feedback.tone}`}>{feedback.text}</p>}
        {props.mode === "edit" && props.detected.length > 0 && (
          <div class="zx-learn-conns">
            <span>{tr("连接方式（可同时勾选 USB 与蓝牙）", "Connections (USB & Bluetooth can both be linked)")}</span>
            {props.detected.map((d) => {
              const on = linked.some((c) => same_device(c, d));
              return (
                <button
                  type="button"
                  key={d.id}
                  class={`zx-chip${on ? " is-on" : ""}`}
                  onClick={() => {
                    if (on) {
                      if (linked.length <= 1) return;
                      setLinked(linked.filter((c) => !same_device(c, d)));
                    } else {
                      const c: Connection = { transport: is_bluetooth(d.transport) ? "蓝牙" : "USB", vendor: d.vendor, product: d.product };
                      if (d.vendor_id_source) c.vendor_id_source = d.vendor_id_source;
                      setLinked([...linked, c]);
                      setLastLinked(c);
                    }
                  }}
                >
                  {(on ? "✓ " : "+ ") + `${d.name}（${d.transport}）`}
                </button>
              );
            })}
          </div>
        )}
        <div class="zx-learn-list">
          <strong>{buttons.length ? tf("已学 {n} 颗按键", "{n} buttons learned", { n: buttons.length }) : tr("还没有学习按键。", "No buttons learned yet.")}</strong>
          {zones.map((z) => (
            <div key={z.zone} class="zx-learn-zone">
              <div class="zx-learn-zone-title">{`${L.zone_label(z.zone)} · ${z.list.length}`}</div>
              {z.list.map((b) => {
                const extra = Array.isArray(b.extra_triggers) ? b.extra_triggers.length : 0;
                return (
                  <div key={b.id} class="zx-learn-row" data-row={b.id} onPointerEnter={() => setHoverRow(b.id)} onPointerLeave={() => setHoverRow(null)}>
                    <input
                      class="zx-input"
                      value={b.name}
                      aria-label={tr("按键名称", "Button Name")}
                      onInput={(e) => {
                        const name = (e.currentTarget as HTMLInputElement).value;
                        setButtons((old) => old.map((x) => (x.id === b.id ? { ...x, name } : x)));
                      }}
                    />
                    <RoleSelect value={b.role ?? ""} onChange={(role) => setButtons((old) => L.fill_voice_trigger(L.assign_role(old, b.id, role), dedicated))} />
                    <span class="zx-learn-code" title={b.trigger || tr("未绑定实体键", "Unbound placeholder")}>
                      {b.trigger ? (extra > 0 ? `+${extra}` : "✓") : tr("占位", "Draft")}
                    </span>
                    <Button
                      small
                      class={secondary === b.id ? "is-on" : ""}
                      title={tr("补录第二个键码（同一颗键的 USB + 蓝牙）", "Learn a second key code for this button (e.g. dual USB + Bluetooth)")}
                      onClick={() => {
                        setSecondary(secondary === b.id ? null : b.id);
                        setPending(null);
                      }}
                    >
                      {tr("副码", "+Code")}
                    </Button>
                    <Button
                      small
                      variant="danger"
                      title={tr("删除此按键", "Delete button")}
                      onClick={() => {
                        setButtons((old) => old.filter((x) => x.id !== b.id));
                        if (secondary === b.id) setSecondary(null);
                      }}
                    >
                      ×
                    </Button>
                  </div>
                );
              })}
            </div>
          ))}
        </div>
      </div>
      {voice !== "none" && voice !== "mark_voice_pos" && (
        <div class="zx-modal-backdrop zx-nested">
          <div class="zx-modal" role="alertdialog" aria-modal="true" data-voice-dialog={voice}>
            {voice === "ask_has_voice" && (
              <>
                <h2 class="zx-modal-title">{tr("这只遥控器上有语音键吗？", "Does this remote have a Voice button?")}</h2>
                <p class="zx-modal-desc">
                  {tr(
                    "• 有语音键：只需先在照片上点一下标出语音键的位置（不需要按手里的语音键），避免误触发脱离添加流程。",
                    "• Yes: simply click its position on the photo first (do NOT press the physical Voice key) so it won't interrupt setup.",
                  )}
                  <br />
                  {tr("• 没有语音键：直接开始录入其他按键。", "• No: jump straight into learning normal buttons.")}
                </p>
                <div class="zx-modal-actions">
                  <Button onClick={() => setVoice("no_voice_next")}>{tr("没有语音键", "No Voice Button")}</Button>
                  <Button variant="primary" onClick={() => setVoice("mark_voice_pos")}>
                    {tr("有语音键，先标位置", "Yes, Mark It First")}
                  </Button>
                </div>
              </>
            )}
            {voice === "voice_marked_next" && (
              <>
                <h2 class="zx-modal-title">{tr("已标定语音键位置", "Voice Key Marked")}</h2>
                <p class="zx-modal-desc">
                  {tr("语音键位置已记录，无需按手里遥控器的语音键。", "The Voice button location is saved — no need to press it physically.")}
                  <br />
                  {tr("如需启用语音输入功能，完成添加后请前往左侧「语音设置」页面进行配置。", 'To enable dictation after setup, visit the "Voice" tab on the left.')}
                </p>
                <p class="zx-modal-desc">
                  {tr(
                    "下一步请绑定其他普通按键：先在照片上点击按键位置，再按一下手里遥控器对应的实体键即可。",
                    "Next, bind your other buttons: click a button on the photo, then press the matching physical button on the remote.",
                  )}
                </p>
                <div class="zx-modal-actions">
                  <Button variant="primary" onClick={() => setVoice("none")}>
                    {tr("继续，开始录入其他按键", "Continue to Other Buttons")}
                  </Button>
                </div>
              </>
            )}
            {voice === "no_voice_next" && (
              <>
                <h2 class="zx-modal-title">{tr("开始录入遥控器按键", "Start Learning Buttons")}</h2>
                <p class="zx-modal-desc">
                  {tr("接下来请逐个绑定遥控器按键：", "Bind buttons one by one:")}
                  <br />
                  {tr("1. 先在照片上点击要录入的按键位置；", "1. Click a button's position on the photo;")}
                  <br />
                  {tr("2. 再按一下手里遥控器上对应的实体按键，即可完成该键录入。", "2. Press the corresponding physical button on your remote.")}
                </p>
                <div class="zx-modal-actions">
                  <Button variant="primary" onClick={() => setVoice("none")}>
                    {tr("继续，开始录入", "Start Learning")}
                  </Button>
                </div>
              </>
            )}
          </div>
        </div>
      )}
    </div>
  );
}
