// The layer toolbar: which layer is edited, new, enable/disable and delete layer, auto-switching and the
// counters; and the dialog that creates an app layer, with a capture of the front application.
import { useEffect, useRef, useState } from "preact/hooks";
import type { Profile } from "../bridge/types";
import { Button, Select, TextInput } from "../components/buttons";
import { Modal } from "../components/dialogs";
import { Switch } from "../components/switch";
import { tf, tr } from "../i18n/language";
import { entry_is_empty, has_action, is_configurable_button, layer_entry } from "./button_rules";
import { name_from_app_id } from "./edits";

export function layer_option_label(layer: Profile["app_layers"][number]): string {
  const n = Object.keys(layer.overrides ?? {}).length;
  if (!layer.enabled) return layer.name + tr("（已停用）", " (Disabled)");
  return n > 0 ? layer.name + tf("（{n} 键）", " ({n} keys)", { n }) : layer.name;
}

export function toolbar_counter(profile: Profile, layerId: string): string {
  const configurable = (profile.buttons ?? []).filter(is_configurable_button);
  const layer = (profile.app_layers ?? []).find((l) => l.id === layerId) ?? null;
  if (layer) {
    const a = configurable.filter((b) => !entry_is_empty(layer_entry(layer, b.id))).length;
    return tf("已覆盖 {a} / {b}", "{a} / {b} overridden", { a, b: configurable.length });
  }
  const a = configurable.filter(has_action).length;
  return tf("已分配 {a} / {b}", "{a} / {b} assigned", { a, b: configurable.length });
}

export function LayerToolbar(props: {
  profile: Profile;
  layerId: string;
  autoSwitch: boolean;
  onLayer: (id: string) => void;
  onNewLayer: () => void;
  onToggleLayer: () => void;
  onDeleteLayer: () => void;
  onAutoSwitch: (value: boolean) => void;
}) {
  const layers = props.profile.app_layers ?? [];
  const layer = layers.find((l) => l.id === props.layerId) ?? null;
  return (
    <div class="zx-layer-toolbar">
      <label class="zx-layer-label">
        {tr("编辑层", "Layer")}
        <Select
          small
          value={props.layerId}
          title={tr(
            "「全局默认」对所有应用生效；应用层只在指定应用处于前台时生效，没改的键继续用全局默认。",
            "\"Global Default\" applies everywhere; an App Layer applies only while that app is focused, inheriting unassigned keys.",
          )}
          onChange={(e) => props.onLayer((e.currentTarget as HTMLSelectElement).value)}
        >
          <option value="">{tr("全局默认", "Global Default")}</option>
          {layers.map((l) => (
            <option key={l.id} value={l.id}>
              {layer_option_label(l)}
            </option>
          ))}
        </Select>
      </label>
      <Button small onClick={props.onNewLayer}>
        {tr("+ 应用层…", "+ App Layer…")}
      </Button>
      {layer && (
        <Button small onClick={props.onToggleLayer}>
          {layer.enabled ? tr("停用此层", "Disable Layer") : tr("启用此层", "Enable Layer")}
        </Button>
      )}
      {layer && (
        <Button small variant="danger" onClick={props.onDeleteLayer}>
          {tr("删除层", "Delete Layer")}
        </Button>
      )}
      {layers.length > 0 && (
        <label class="zx-layer-auto">
          <Switch checked={props.autoSwitch} onChange={props.onAutoSwitch} label={tr("自动切层", "Auto-switch")} />
          {tr("自动切层", "Auto-switch")}
        </label>
      )}
      <span class="zx-layer-counter">{toolbar_counter(props.profile, props.layerId)}</span>
    </div>
  );
}

export const CAPTURE_DELAY_MS = 2500;

export function NewAppLayerDialog(props: {
  onCreate: (appId: string, name: string) => void;
  onCancel: () => void;
  captureForegroundApp: () => Promise<string>;
  // the clock the capture waits on (tests pass a fake one)
  wait?: (ms: number) => Promise<void>;
}) {
  const [appId, setAppId] = useState("");
  const [name, setName] = useState("");
  const [capturing, setCapturing] = useState(false);
  const alive = useRef(true);
  const nameRef = useRef(name);
  nameRef.current = name;
  useEffect(
    () => () => {
      alive.current = false;
    },
    [],
  );
  const capture = async () => {
    setCapturing(true);
    const wait = props.wait ?? ((ms: number) => new Promise<void>((r) => setTimeout(r, ms)));
    await wait(CAPTURE_DELAY_MS);
    let id = "";
    try {
      id = (await props.captureForegroundApp()).trim();
    } catch {
      id = "";
    }
    if (!alive.current) return;
    setCapturing(false);
    if (!id) return;
    setAppId(id);
    if (!nameRef.current.trim()) setName(name_from_app_id(id));
  };
  return (
    <Modal title={tr("新建应用覆盖层", "New App Override Layer")} onCancel={props.onCancel}>
      <p class="zx-modal-desc">
        {tr(
          "为指定软件创建专属按键覆盖层；未重定义的按键自动继承全局默认。点「2.5 秒后抓取」后切到目标软件窗口即可自动读取。",
          "Create a per-app override layer; keys you don't redefine inherit the global default. Click \"Capture in 2.5s\" and switch to the target app.",
        )}
      </p>
      <label class="zx-field">
        <span>{tr("应用标识", "App Identifier")}</span>
        <TextInput
          value={appId}
          placeholder={tr("例如 com.microsoft.VSCode", "e.g. com.microsoft.VSCode")}
          onInput={(e) => setAppId((e.currentTarget as HTMLInputElement).value)}
        />
      </label>
      <label class="zx-field">
        <span>{tr("显示名称", "Display Name")}</span>
        <TextInput
          value={name}
          placeholder={tr("例如：VS Code、剪映、浏览器", "e.g. VS Code, Premiere, Browser")}
          onInput={(e) => setName((e.currentTarget as HTMLInputElement).value)}
        />
      </label>
      <div class="zx-modal-actions">
        <Button disabled={capturing} onClick={() => void capture()}>
          {capturing ? tr("请切到目标窗口…", "Switch to target window…") : tr("2.5 秒后抓取", "Capture in 2.5s")}
        </Button>
        <Button onClick={props.onCancel}>{tr("取消", "Cancel")}</Button>
        <Button variant="primary" disabled={!appId.trim()} onClick={() => props.onCreate(appId.trim(), name.trim())}>
          {tr("创建应用层", "Create Layer")}
        </Button>
      </div>
    </Modal>
  );
}
