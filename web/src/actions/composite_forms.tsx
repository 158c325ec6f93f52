// The forms of the kinds built in their own dialogs: grid preview, macro, element and menu pickers, and
// the nine-key and mouse-move status sentences.
import { useState } from "preact/hooks";
import type { AppLayer, Button as RemoteButton, CommonAction, RawAction } from "../bridge/types";
import { Button } from "../components/buttons";
import { lazy } from "../components/lazy";
import { slot_status } from "../editors/slots";
import { grid_cells } from "../editors/step_rules";
import { tf, tr } from "../i18n/language";
import type { ElementSpec } from "../pickers/capture";

// The dialogs are fetched when first opened.
const GridEditor = lazy(() => import("../editors/GridEditor").then((m) => m.GridEditor));
const MacroEditor = lazy(() => import("../editors/MacroEditor").then((m) => m.MacroEditor));
const MenuCommandPicker = lazy(() => import("../pickers/MenuCommandPicker").then((m) => m.MenuCommandPicker));
const UiElementPicker = lazy(() => import("../pickers/UiElementPicker").then((m) => m.UiElementPicker));

type Assign = (action: RawAction) => Promise<boolean>;

const DEFAULT_GRID: RawAction = { kind: "grid", target: "", cells: Array.from({ length: 9 }, () => ({ title: "", action: { kind: "none" } })) };
const DEFAULT_MACRO: RawAction = { kind: "macro", target: "", steps: [{ action: { kind: "common", target: "copy" }, delay_ms: 120 }] };

export function GridForm(props: { current: RawAction; button: RemoteButton; common: CommonAction[]; shortcuts: string[]; assign: Assign }) {
  const [open, setOpen] = useState(false);
  const grid = props.current.kind === "grid" ? props.current : DEFAULT_GRID;
  const cells = grid_cells(grid);
  return (
    <div class="zx-grid-form">
      <div class="zx-grid-preview">
        {cells.map((c, i) => {
          const empty = c.action.kind === "none";
          const n = i + 1;
          return (
            <button
              type="button"
              key={n}
              class={`zx-grid-preview-cell${empty ? " is-empty" : ""}`}
              title={empty ? tf("第 {n} 格还没有动作，点击设置", "Slot {n} is empty — click to configure", { n }) : tf("第 {n} 格：{title}，点击修改", "Slot {n}: {title} — click to edit", { n, title: c.title || tr("已设置动作", "Assigned") })}
              onClick={() => setOpen(true)}
            >
              {`${n} · ${empty ? tr("空", "Empty") : c.title || tr("已设", "Set")}`}
            </button>
          );
        })}
      </div>
      <Button
        small
        title={tr("设置 3×3 面板每一格的名字和动作；按遥控器数字 1–9 直接执行对应格。", "Configure each cell in the 3×3 panel; press digits 1–9 on your remote to trigger directly.")}
        onClick={() => setOpen(true)}
      >
        {tr("配置九宫格…", "Configure 3×3 Grid…")}
      </Button>
      {open && (
        <GridEditor
          buttonName={props.button.name}
          initial={grid}
          common={props.common}
          shortcuts={props.shortcuts}
          onClose={() => setOpen(false)}
          onSave={(action) => {
            setOpen(false);
            void props.assign(action);
          }}
        />
      )}
    </div>
  );
}

export function MacroForm(props: { current: RawAction; button: RemoteButton; common: CommonAction[]; shortcuts: string[]; assign: Assign }) {
  const [open, setOpen] = useState(false);
  const macro = props.current.kind === "macro" ? props.current : DEFAULT_MACRO;
  const n = props.current.kind === "macro" && Array.isArray(props.current.steps) ? props.current.steps.length : 0;
  return (
    <div class="zx-macro-form">
      <p class="zx-caption">{n > 0 ? tf("已编排 {n} 步连续动作", "{n} steps configured", { n }) : tr("点击下方按钮编排 1–8 步连续动作", "Click below to build a 1–8 step sequence")}</p>
      <Button
        small
        title={tr("按顺序编排最多 8 步操作（按键、文本、等待等）；执行中按返回键可随时中止。", "Chain up to 8 actions (shortcuts, text, waits); press Back on the remote anytime to abort.")}
        onClick={() => setOpen(true)}
      >
        {tr("配置动作链…", "Configure Macro…")}
      </Button>
      {open && (
        <MacroEditor
          buttonName={props.button.name}
          initial={macro}
          common={props.common}
          shortcuts={props.shortcuts}
          onClose={() => setOpen(false)}
          onSave={(action) => {
            setOpen(false);
            void props.assign(action);
          }}
        />
      )}
    </div>
  );
}

export function SlotStatusForm(props: { kind: "nine_key" | "mouse_move"; button: RemoteButton; buttons: RemoteButton[]; current: RawAction; onOpen: () => void }) {
  const nine = props.kind === "nine_key";
  return (
    <div class="zx-slot-status">
      <p class="zx-caption" data-slot-status>
        {slot_status(props.kind, props.buttons, props.current.spec, props.button.id)}
      </p>
      <Button
        small
        title={
          nine
            ? tr("重新指定遥控器上哪颗键对应九键的数字 0–9、方向、确定、退格和切换。", "Reassign which remote keys map to digits 0–9, arrows, OK, Backspace, and Switch.")
            : tr(
                "重新指定鼠标移动模式的上、下、左、右、确定及可选返回键（触发键不可与 5 个控制键重合）。",
                "Reassign Up, Down, Left, Right, OK, and optional Back keys for cursor mode (cannot overlap with the trigger key).",
              )
        }
        onClick={props.onOpen}
      >
        {nine ? tr("调整九键键位…", "Configure T9 Keys…") : tr("调整鼠标控制键…", "Configure Cursor Keys…")}
      </Button>
    </div>
  );
}

const text = (v: unknown) => (typeof v === "string" ? v : "");

export function UiElementForm(props: { current: RawAction; layer: AppLayer | null; assign: Assign }) {
  const [open, setOpen] = useState(false);
  const bound = props.current.kind === "ui_element";
  const spec = (bound && props.current.spec && typeof props.current.spec === "object" ? props.current.spec : {}) as ElementSpec;
  const focus = bound && props.current.target === "focus";
  const app = text(spec.app_name) || (bound ? text(props.current.application) : "");
  const layerApp = props.layer?.app_id ?? "";
  return (
    <div class="zx-ui-element-form">
      {bound ? (
        <p class="zx-caption" data-bound>
          {focus ? tr("已绑定聚焦控件：", "Bound focus target: ") : tr("已绑定点击控件：", "Bound click target: ")}
          <strong>{text(spec.label) || tr("界面控件", "UI Control")}</strong>
          {app && tf("（{app}）", " ({app})", { app })}
        </p>
      ) : (
        <p class="zx-caption">{tr("支持悬停自动捕捉目标软件中的任意按钮或输入框（无需手动输入）。", "Hover to automatically capture any button or input field inside a running app.")}</p>
      )}
      <Button
        small
        title={tr("在屏幕上指定一个按钮或区域：按键时直接点击它，或把焦点移到它（如滚动区、输入框）。", "Pick an on-screen button or region to click or focus directly when pressed.")}
        onClick={() => setOpen(true)}
      >
        {bound ? tr("重新指定界面控件…", "Re-pick UI Control…") : tr("指定界面控件…", "Pick UI Control…")}
      </Button>
      {open && (
        <UiElementPicker
          application={(bound ? text(props.current.application) : "") || layerApp}
          op={focus ? "focus" : "press"}
          spec={bound ? spec : null}
          onClose={() => setOpen(false)}
          onConfirm={(r) => {
            setOpen(false);
            void props.assign({ kind: "ui_element", application: r.application || layerApp || "", target: r.op, spec: r.spec });
          }}
        />
      )}
    </div>
  );
}

export function AppMenuForm(props: { current: RawAction; layer: AppLayer | null; assign: Assign }) {
  const [open, setOpen] = useState(false);
  const bound = props.current.kind === "app_menu";
  const rawPath = bound && props.current.spec && typeof props.current.spec === "object" ? (props.current.spec as { path?: unknown }).path : undefined;
  const path = Array.isArray(rawPath) ? rawPath.filter((p): p is string => typeof p === "string") : [];
  const own = bound ? text(props.current.application) : "";
  const application = own || (props.layer?.app_id ?? "");
  return (
    <div class="zx-app-menu-form">
      {path.length >= 2 ? (
        <p class="zx-caption" data-bound>
          {tr("已选菜单：", "Menu item: ")}
          <strong>{path.join(" → ")}</strong>
          {own ? tf("（仅限 {app}）", " ({app} only)", { app: own }) : tr("（前台任意应用）", " (any foreground app)")}
        </p>
      ) : (
        <p class="zx-caption">{tr("从运行中的应用顶部菜单栏里直接点选命令，支持任意层级子菜单。", "Pick any command directly from a running app's menu bar, including nested submenus.")}</p>
      )}
      <Button
        small
        title={tr("从目标应用顶部菜单栏里点选一个命令；以后按键就直接执行它，不占用快捷键。", "Pick a menu command to trigger directly without needing a keyboard shortcut.")}
        onClick={() => setOpen(true)}
      >
        {path.length > 0 ? tr("重新选择菜单命令…", "Change Menu Command…") : tr("选择菜单命令…", "Pick Menu Command…")}
      </Button>
      {open && (
        <MenuCommandPicker
          application={application}
          path={path}
          onClose={() => setOpen(false)}
          onConfirm={(r) => {
            setOpen(false);
            void props.assign({ kind: "app_menu", application: r.application, spec: { path: r.path } });
          }}
        />
      )}
    </div>
  );
}
