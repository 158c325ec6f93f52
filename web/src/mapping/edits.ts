// The mapping page's edits: each builds the whole next library from the current one and says what the
// feedback bar shows and whether the edit can be undone. Nothing here saves; the page hands the result to
// the library state. A result of null means nothing happens (no active remote, profile, button or layer).
import { action_summary } from "../actions/action_texts";
import type { AppLayer, Button, CommonAction, Profile, RawAction, Remote, RemoteLibrary } from "../bridge/types";
import { tf, tr } from "../i18n/language";
import { type Gesture, GESTURES, gesture_field, NONE, prune_shadowed_overrides } from "./button_rules";

export interface EditResult {
  library: RemoteLibrary;
  message: string | null;
  undoable: boolean;
}

const clone = <T,>(value: T): T => JSON.parse(JSON.stringify(value)) as T;

function active_remote_index(lib: RemoteLibrary): number {
  const remotes = Array.isArray(lib.remotes) ? lib.remotes : [];
  const i = remotes.findIndex((r) => r && r.id === lib.active);
  return i >= 0 ? i : remotes.length > 0 ? 0 : -1;
}

function active_profile_index(remote: Remote): number {
  const profiles = Array.isArray(remote.profiles) ? remote.profiles : [];
  const i = profiles.findIndex((p) => p && p.id === remote.active_profile_id);
  return i >= 0 ? i : profiles.length > 0 ? 0 : -1;
}

function with_remote(lib: RemoteLibrary, change: (remote: Remote) => Remote | null): RemoteLibrary | null {
  const ri = active_remote_index(lib);
  if (ri < 0) return null;
  const next = change(clone(lib.remotes[ri]!));
  if (!next) return null;
  const remotes = lib.remotes.slice();
  remotes[ri] = next;
  return { ...lib, remotes };
}

export const SHADOW_NOTE_ZH = "；鼠标键不支持双击和长按，已移除应用层里 {n} 个不会触发的双击/长按";
export const SHADOW_NOTE_EN = "; mouse keys do not support Double/Long Press, so {n} unreachable app-layer override(s) were removed";

type ProfileChange = (profile: Profile) => { message: string | null } | null;

// Applies a change to (a copy of) the active profile, then drops the layer overrides a mouse single makes
// unreachable and says how many went.
export function update_profile(lib: RemoteLibrary, change: ProfileChange, undoable: boolean): EditResult | null {
  let removed = 0;
  let message: string | null = null;
  const library = with_remote(lib, (remote) => {
    const pi = active_profile_index(remote);
    if (pi < 0) return null;
    const profile = remote.profiles[pi]!;
    const done = change(profile);
    if (!done) return null;
    message = done.message;
    const pruned = prune_shadowed_overrides(profile);
    removed = pruned.count;
    remote.profiles[pi] = pruned.profile;
    return remote;
  });
  if (!library) return null;
  const text: string | null = message && removed > 0 ? message + tf(SHADOW_NOTE_ZH, SHADOW_NOTE_EN, { n: removed }) : message;
  return { library, message: text, undoable };
}

function find_button(profile: Profile, id: string): Button | null {
  return (Array.isArray(profile.buttons) ? profile.buttons : []).find((b) => b && b.id === id) ?? null;
}

function find_layer(profile: Profile, id: string | null | undefined): AppLayer | null {
  if (!id) return null;
  const layer = (Array.isArray(profile.app_layers) ? profile.app_layers : []).find((l) => l && l.id === id) ?? null;
  if (layer && (!layer.overrides || typeof layer.overrides !== "object")) layer.overrides = {};
  return layer;
}

export interface Target {
  buttonId: string;
  gesture: Gesture;
  // empty or null: the global default
  layerId?: string | null;
}

function put_action(profile: Profile, target: Target, action: RawAction, act: string): { message: string } | null {
  const button = find_button(profile, target.buttonId);
  if (!button) return null;
  const mouse_single = target.gesture === "single" && action.kind === "mouse";
  if (target.layerId) {
    const layer = find_layer(profile, target.layerId);
    if (!layer) return null;
    layer.overrides[button.id] = mouse_single
      ? { single: action, double: NONE, long: NONE }
      : { ...(layer.overrides[button.id] ?? {}), [target.gesture]: action };
    return {
      message: tf("「{layer}」层「{btn}」→ {act}，已保存", 'Saved "{btn}" → {act} in layer "{layer}"', { layer: layer.name, btn: button.name, act }),
    };
  }
  button[gesture_field(target.gesture)] = action;
  if (mouse_single) {
    button.double_action = NONE;
    button.long_action = NONE;
  }
  return { message: tf("「{btn}」→ {act}，已保存", 'Saved "{btn}" → {act}', { btn: button.name, act }) };
}

export function assign_action(lib: RemoteLibrary, target: Target, action: RawAction, common: CommonAction[] = []): EditResult | null {
  return update_profile(lib, (p) => put_action(p, target, clone(action), action_summary(action, common)), true);
}

export function clear_gesture(lib: RemoteLibrary, target: Target): EditResult | null {
  return assign_action(lib, { ...target, layerId: null }, NONE);
}

export function no_action_here(lib: RemoteLibrary, target: Target): EditResult | null {
  if (!target.layerId) return null;
  return assign_action(lib, target, NONE);
}

export function restore_inheritance(lib: RemoteLibrary, target: Target): EditResult | null {
  return update_profile(
    lib,
    (profile) => {
      const button = find_button(profile, target.buttonId);
      const layer = find_layer(profile, target.layerId);
      if (!button || !layer) return null;
      const entry = layer.overrides[button.id];
      if (entry && typeof entry === "object") {
        const rest = { ...entry };
        delete rest[target.gesture];
        if (GESTURES.some((g) => rest[g] !== undefined)) layer.overrides[button.id] = rest;
        else delete layer.overrides[button.id];
      }
      return { message: tf("已恢复「{btn}」继承全局默认", 'Restored "{btn}" to inherit Global Default', { btn: button.name }) };
    },
    true,
  );
}

// Nine-key slots are shared: every nine-key action of every profile of the remote takes the new bindings,
// then the selected gesture becomes a nine-key action. Saved as is, without pruning.
export function save_nine_key_slots(lib: RemoteLibrary, target: Target, bindings: unknown): EditResult | null {
  let name = "";
  const library = with_remote(lib, (remote) => {
    const pi = active_profile_index(remote);
    if (pi < 0) return null;
    const rebind = (a: RawAction | undefined) => {
      if (a && typeof a === "object" && a.kind === "nine_key") {
        const spec = a.spec && typeof a.spec === "object" ? (a.spec as Record<string, unknown>) : {};
        a.spec = { ...spec, bindings: clone(bindings) };
      }
    };
    for (const profile of remote.profiles ?? []) {
      for (const b of profile.buttons ?? []) {
        rebind(b.action);
        rebind(b.double_action);
        rebind(b.long_action);
      }
      for (const layer of profile.app_layers ?? []) {
        for (const entry of Object.values(layer.overrides ?? {})) if (entry) for (const g of GESTURES) rebind(entry[g]);
      }
    }
    const profile = remote.profiles[pi]!;
    const button = find_button(profile, target.buttonId);
    if (!button) return null;
    name = button.name;
    const action: RawAction = { kind: "nine_key", spec: { bindings: clone(bindings) } };
    if (target.layerId) {
      const layer = find_layer(profile, target.layerId);
      if (!layer) return null;
      layer.overrides[button.id] = { ...(layer.overrides[button.id] ?? {}), [target.gesture]: action };
    } else {
      button[gesture_field(target.gesture)] = action;
    }
    return remote;
  });
  if (!library) return null;
  return {
    library,
    message: tf("「{btn}」→ 九键输入，键位已保存（全方案共用）", 'Saved T9 Keypad bindings on "{btn}" (shared across all profiles)', { btn: name }),
    undoable: true,
  };
}

export function gesture_label(g: Gesture): string {
  return g === "single" ? tr("单击", "Single") : g === "double" ? tr("双击", "Double") : tr("长按", "Long Press");
}

export function save_mouse_move_slots(lib: RemoteLibrary, target: Target, bindings: unknown): EditResult | null {
  return update_profile(
    lib,
    (profile) => {
      const done = put_action(profile, target, { kind: "mouse_move", spec: { bindings: clone(bindings) } }, "");
      if (!done) return null;
      const button = find_button(profile, target.buttonId)!;
      return {
        message: tf("「{btn}」{gesture} → 鼠标移动模式，控制键已保存", 'Saved Mouse Move Mode keys on "{btn}" ({gesture})', {
          btn: button.name,
          gesture: gesture_label(target.gesture),
        }),
      };
    },
    false,
  );
}

export function rename_button(lib: RemoteLibrary, buttonId: string, newName: string): EditResult | null {
  const name = newName.trim();
  if (!name) return null;
  return update_profile(
    lib,
    (profile) => {
      const button = find_button(profile, buttonId);
      if (!button || button.name === name) return null;
      button.name = name;
      return { message: tf("已将按键重命名为「{name}」", 'Renamed button to "{name}"', { name }) };
    },
    false,
  );
}

const round4 = (v: number) => Math.round(v * 10000) / 10000;

// A typed percentage: not a number counts as 0, the rest is kept to 0-100 and stored as a fraction.
export function typed_rect_value(text: string | number): number {
  const n = typeof text === "number" ? text : Number.parseFloat(String(text));
  const v = Number.isFinite(n) ? Math.min(100, Math.max(0, n)) : 0;
  return round4(v / 100);
}

function valid_rect(rect: unknown): rect is [number, number, number, number] {
  return Array.isArray(rect) && rect.length === 4 && rect.every((v) => typeof v === "number" && Number.isFinite(v) && v >= 0 && v <= 1);
}

export function set_rect_typed(lib: RemoteLibrary, buttonId: string, index: 0 | 1 | 2 | 3, text: string | number): EditResult | null {
  return update_profile(
    lib,
    (profile) => {
      const button = find_button(profile, buttonId);
      if (!button) return null;
      const rect: [number, number, number, number] = valid_rect(button.rect) ? [...button.rect] : [0, 0, 0, 0];
      rect[index] = typed_rect_value(text);
      button.rect = rect;
      return { message: null };
    },
    false,
  );
}

// A drag from a to b in photo fractions; too small a drag (a click) is no rectangle.
export function dragged_rect(a: { x: number; y: number }, b: { x: number; y: number }): [number, number, number, number] | null {
  const c = (v: number) => Math.min(1, Math.max(0, Number.isFinite(v) ? v : 0));
  const x0 = c(a.x);
  const y0 = c(a.y);
  const x1 = c(b.x);
  const y1 = c(b.y);
  const w = Math.abs(x1 - x0);
  const h = Math.abs(y1 - y0);
  if (!(w > 0.015 && h > 0.015)) return null;
  return [round4(Math.min(x0, x1)), round4(Math.min(y0, y1)), round4(w), round4(h)];
}

export function set_rect_dragged(lib: RemoteLibrary, buttonId: string, rect: [number, number, number, number]): EditResult | null {
  if (!valid_rect(rect)) return null;
  return update_profile(
    lib,
    (profile) => {
      const button = find_button(profile, buttonId);
      if (!button) return null;
      button.rect = [...rect];
      return { message: tf("已更新「{btn}」位置", 'Updated position of "{btn}"', { btn: button.name }) };
    },
    false,
  );
}

export function remove_button(lib: RemoteLibrary, buttonId: string): EditResult | null {
  return update_profile(
    lib,
    (profile) => {
      const button = find_button(profile, buttonId);
      if (!button) return null;
      profile.buttons = profile.buttons.filter((b) => b.id !== buttonId);
      for (const layer of profile.app_layers ?? []) if (layer.overrides) delete layer.overrides[buttonId];
      return { message: tf("已移除按键「{name}」", 'Removed button "{name}"', { name: button.name }) };
    },
    true,
  );
}

// The Base64 part of a data URL. A text that claims to be a data URL but has no comma carries no picture.
export function photo_base64(dataUrl: string): string {
  const text = typeof dataUrl === "string" ? dataUrl : "";
  const comma = text.indexOf(",");
  if (comma < 0) return text.startsWith("data:") ? "" : text.trim();
  return text.slice(comma + 1).trim();
}

export function replace_photo(lib: RemoteLibrary, dataUrl: string): EditResult | null {
  const image = photo_base64(dataUrl);
  if (!image) return null;
  return update_profile(
    lib,
    (profile) => {
      profile.image = image;
      return { message: tr("已更新遥控器照片", "Remote photo updated") };
    },
    false,
  );
}

// The name a captured identifier suggests: "exe:Foo.Bar.exe" → "Bar", "com.microsoft.VSCode" → "VSCode".
export function name_from_app_id(appId: string): string {
  const bare = appId.trim().replace(/^exe:/i, "").replace(/\.exe$/i, "");
  return bare.slice(bare.lastIndexOf(".") + 1);
}

export function new_layer(lib: RemoteLibrary, appId: string, name: string, nowMs: number): { result: EditResult; layerId: string } | null {
  const app_id = appId.trim();
  if (!app_id) return null;
  const layerName = name.trim() || app_id;
  const layerId = `layer-${nowMs}`;
  const result = update_profile(
    lib,
    (profile) => {
      profile.app_layers = [...(profile.app_layers ?? []), { id: layerId, app_id, name: layerName, enabled: true, overrides: {} }];
      return { message: tf("已创建「{name}」应用覆盖层", 'Created app layer "{name}"', { name: layerName }) };
    },
    false,
  );
  return result ? { result, layerId } : null;
}

export function toggle_layer(lib: RemoteLibrary, layerId: string): EditResult | null {
  return update_profile(
    lib,
    (profile) => {
      const layer = find_layer(profile, layerId);
      if (!layer) return null;
      layer.enabled = !layer.enabled;
      return {
        message: layer.enabled
          ? tf("已启用「{name}」层", 'Enabled layer "{name}"', { name: layer.name })
          : tf("已停用「{name}」层", 'Disabled layer "{name}"', { name: layer.name }),
      };
    },
    false,
  );
}

export function delete_layer(lib: RemoteLibrary, layerId: string): EditResult | null {
  return update_profile(
    lib,
    (profile) => {
      const layer = find_layer(profile, layerId);
      if (!layer) return null;
      profile.app_layers = profile.app_layers.filter((l) => l.id !== layerId);
      return { message: tf("已删除「{name}」应用层", 'Deleted app layer "{name}"', { name: layer.name }) };
    },
    false,
  );
}

export function set_auto_switch(lib: RemoteLibrary, enabled: boolean): EditResult | null {
  const library = with_remote(lib, (remote) => {
    remote.voice = { ...(remote.voice ?? { mic_source: "disabled" }), app_layers_enabled: enabled };
    return remote;
  });
  return library ? { library, message: tr("语音设置已保存", "Voice settings saved"), undoable: false } : null;
}

export function new_profile(lib: RemoteLibrary, name: string, copyMappings: boolean, nowMs: number): EditResult | null {
  const trimmed = name.trim();
  if (!trimmed) return null;
  const library = with_remote(lib, (remote) => {
    const pi = active_profile_index(remote);
    if (pi < 0) return null;
    const base = remote.profiles[pi]!;
    const id = `prof-${nowMs}`;
    const copy: Profile = copyMappings
      ? { ...base, id, name: trimmed }
      : {
          ...base,
          id,
          name: trimmed,
          buttons: (base.buttons ?? []).map((b) => ({ ...b, action: NONE, double_action: NONE, long_action: NONE })),
          app_layers: [],
        };
    remote.profiles = [...remote.profiles, clone(copy)];
    remote.active_profile_id = id;
    return remote;
  });
  return library ? { library, message: tf("已新建配置方案「{name}」", 'Created profile "{name}"', { name: trimmed }), undoable: false } : null;
}

export function rename_profile(lib: RemoteLibrary, name: string): EditResult | null {
  const trimmed = name.trim();
  if (!trimmed) return null;
  return update_profile(
    lib,
    (profile) => {
      if (profile.name === trimmed) return null;
      profile.name = trimmed;
      return { message: tr("已重命名配置方案", "Profile renamed") };
    },
    false,
  );
}

export function switch_profile(lib: RemoteLibrary, profileId: string): EditResult | null {
  const library = with_remote(lib, (remote) => {
    if (!(remote.profiles ?? []).some((p) => p.id === profileId)) return null;
    remote.active_profile_id = profileId;
    return remote;
  });
  return library ? { library, message: tr("已切换配置方案", "Switched profile"), undoable: false } : null;
}

export function delete_profile(lib: RemoteLibrary, profileId: string): EditResult | null {
  let name = "";
  const library = with_remote(lib, (remote) => {
    const profiles = remote.profiles ?? [];
    const victim = profiles.find((p) => p.id === profileId);
    if (!victim || profiles.length < 2) return null;
    name = victim.name;
    remote.profiles = profiles.filter((p) => p.id !== profileId);
    remote.active_profile_id = remote.profiles[0]!.id;
    return remote;
  });
  return library ? { library, message: tf("已删除配置方案「{name}」", 'Deleted profile "{name}"', { name }), undoable: false } : null;
}
