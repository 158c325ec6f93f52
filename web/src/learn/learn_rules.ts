// Rules of button learning: roles from key ids, names, zones, the learn-mode target, spots, learning a key,
// placeholders, role moves, the dedicated receiver's voice key and the edited remote written back.
import type { LearnTarget } from "../bridge/commands";
import type { Button, Connection, Remote } from "../bridge/types";
import { tf, tr } from "../i18n/language";

export type Zone = "voice" | "keypad" | "nav" | "function";

export const NAV_ROLES = ["up", "down", "left", "right", "ok", "back"];
export const KEYPAD_ROLES = ["1", "2", "3", "4", "5", "6", "7", "8", "9", "star", "0", "hash"];
export const ZONE_ORDER: Zone[] = ["voice", "keypad", "nav", "function"];
export const DEDICATED_VOICE_TRIGGER = "hid:7:62";

const ROLE_BY_TRIGGER: Record<string, string> = {
  "hid:7:82": "up",
  "hid:12:66": "up",
  "hid:7:81": "down",
  "hid:12:67": "down",
  "hid:7:80": "left",
  "hid:12:68": "left",
  "hid:7:79": "right",
  "hid:12:69": "right",
  "hid:7:40": "ok",
  "hid:7:88": "ok",
  "hid:12:65": "ok",
  "hid:12:548": "back",
  "hid:7:41": "back",
  "hid:7:42": "back",
  "hid:7:39": "0",
  "hid:7:98": "0",
  "hid:7:85": "star",
};
for (let d = 1; d <= 9; d += 1) {
  ROLE_BY_TRIGGER[`hid:7:${29 + d}`] = String(d);
  ROLE_BY_TRIGGER[`hid:7:${88 + d}`] = String(d);
}

export function role_from_trigger(trigger: string): string | null {
  return ROLE_BY_TRIGGER[(trigger ?? "").trim()] ?? null;
}

export function zone_of_role(role: string | null | undefined): Zone {
  if (!role) return "function";
  if (role === "voice") return "voice";
  if (NAV_ROLES.includes(role)) return "nav";
  if (KEYPAD_ROLES.includes(role)) return "keypad";
  return "function";
}

export function zone_label(zone: Zone): string {
  switch (zone) {
    case "voice":
      return tr("语音", "Voice");
    case "keypad":
      return tr("数字区", "Keypad");
    case "nav":
      return tr("方向区", "Navigation");
    default:
      return tr("功能区", "Function Keys");
  }
}

export function role_label(role: string): string {
  const labels: Record<string, [string, string]> = {
    up: ["上", "Up"],
    down: ["下", "Down"],
    left: ["左", "Left"],
    right: ["右", "Right"],
    ok: ["确定", "OK"],
    back: ["返回", "Back"],
    voice: ["语音", "Voice"],
    star: ["*", "*"],
    hash: ["#", "#"],
  };
  const pair = labels[role];
  return pair ? tr(pair[0], pair[1]) : role;
}

const KNOWN_NAMES: Record<string, [string, string]> = {
  "hid:12:233": ["音量 +", "Volume +"],
  "hid:12:234": ["音量 −", "Volume −"],
  "hid:12:226": ["静音", "Mute"],
  "hid:12:547": ["主页", "Home"],
  "hid:7:101": ["菜单", "Menu"],
  "hid:12:64": ["菜单", "Menu"],
  "hid:12:205": ["播放 / 暂停", "Play / Pause"],
  "hid:12:181": ["下一曲", "Next Track"],
  "hid:12:182": ["上一曲", "Previous Track"],
  "hid:12:156": ["频道 +", "Channel +"],
  "hid:12:157": ["频道 −", "Channel −"],
  "hid:7:75": ["上一页", "Page Up"],
  "hid:7:78": ["下一页", "Page Down"],
};

export function key_name(trigger: string): string | null {
  const role = role_from_trigger(trigger);
  if (role) return role_label(role);
  const pair = KNOWN_NAMES[(trigger ?? "").trim()];
  return pair ? tr(pair[0], pair[1]) : null;
}

const has_trigger = (b: Button, trigger: string) =>
  b.trigger === trigger || (Array.isArray(b.extra_triggers) && b.extra_triggers.includes(trigger));

export function trigger_owner(buttons: Button[], trigger: string): Button | null {
  return buttons.find((b) => has_trigger(b, trigger)) ?? null;
}

// Moves a role to one button: the others holding it lose it; a voice action follows the voice role.
export function assign_role(buttons: Button[], id: string, role: string): Button[] {
  return buttons.map((b) => {
    if (b.id === id) {
      const next: Button = { ...b };
      if (role) next.role = role;
      else delete next.role;
      if (role === "voice") next.action = { kind: "voice" };
      else if (b.role === "voice" && b.action?.kind === "voice") next.action = { kind: "none" };
      return next;
    }
    if (role && b.role === role) {
      const next: Button = { ...b };
      delete next.role;
      if (role === "voice" && next.action?.kind === "voice") next.action = { kind: "none" };
      return next;
    }
    return b;
  });
}

export function is_dedicated_receiver(connections: Connection[], device: { vendor: number; product: number } | null, voiceProtocol: string | null): boolean {
  if (device && device.vendor === 1046 && device.product === 1538) return true;
  if (connections.some((c) => c && c.vendor === 1046 && c.product === 1538)) return true;
  return voiceProtocol === "usb-0416-0602";
}

// The dedicated receiver sends its voice key as one fixed key id: a voice button marked without a key gets it.
export function fill_voice_trigger(buttons: Button[], dedicated: boolean): Button[] {
  if (!dedicated || buttons.some((b) => has_trigger(b, DEDICATED_VOICE_TRIGGER))) return buttons;
  const i = buttons.findIndex((b) => b.role === "voice" && !b.trigger);
  if (i < 0) return buttons;
  const out = buttons.slice();
  out[i] = { ...out[i]!, trigger: DEDICATED_VOICE_TRIGGER };
  return out;
}

export interface SelectedDevice {
  id: string;
  vendor: number;
  product: number;
  transport: string;
  vendor_id_source?: string;
  name?: string;
  voice_protocol?: string | null;
}

export function learn_target(device: SelectedDevice | null, connection: Connection | null): LearnTarget {
  if (device) {
    const ble = device.id.startsWith("ble:");
    const transport = (device.transport ?? "").toLowerCase();
    return {
      targetVendor: device.vendor,
      targetProduct: device.product,
      targetBleAddress: ble ? device.id.slice(4).toUpperCase() : null,
      targetTransport: ble || device.transport === "蓝牙" || transport.includes("bluetooth") ? "ble" : "usb",
      targetSourceId: ble || device.id === "usb:0416:0602" ? device.id : null,
    };
  }
  if (!connection) return { targetVendor: null, targetProduct: null, targetBleAddress: null, targetTransport: null, targetSourceId: null };
  const unit = (connection.units ?? []).map((u) => (typeof u === "string" ? u.trim() : "")).find((u) => u.length === 17 && u.split(":").length === 6);
  return {
    targetVendor: connection.vendor ?? null,
    targetProduct: connection.product ?? null,
    targetBleAddress: unit ? unit.toUpperCase() : null,
    targetTransport: connection.transport === "蓝牙" ? "ble" : "usb",
    targetSourceId: null,
  };
}

const round4 = (v: number) => Math.round(v * 10000) / 10000;

// The spot around a press at (x, y) in an area of W × H pixels; `radius` replaces the default once the
// pointer has moved more than 6 px.
export function spot_rect(x: number, y: number, W: number, H: number, radius: number | null = null): [number, number, number, number] {
  const r = radius ?? 0.06 * Math.min(W, H);
  const s = Math.max(8, r);
  const left = Math.max(0, (x - s) / W);
  const top = Math.max(0, (y - s) / H);
  const right = Math.min(1, (x + s) / W);
  const bottom = Math.min(1, (y + s) / H);
  return [round4(left), round4(top), round4(right - left), round4(bottom - top)];
}

export interface Feedback {
  text: string;
  tone: "good" | "warn";
}

export interface LearnInput {
  trigger: string;
  rawPacket?: unknown;
}

export interface LearnState {
  buttons: Button[];
  pending: [number, number, number, number] | null;
  secondaryTarget: string | null;
  manualName: string;
  manualRole: string;
}

export function new_button_id(now: number, count: number): string {
  return `btn-${now}-${count + 1}`;
}

// One learned key press: a secondary code, a new button at the pending spot, or nothing.
export function learn_key(state: LearnState, key: LearnInput, now: number): { state: LearnState; feedback: Feedback | null } {
  const trigger = (key.trigger ?? "").trim();
  if (!trigger) return { state, feedback: null };
  const raw = key.rawPacket ?? null;
  if (state.secondaryTarget) {
    const buttons = state.buttons.map((b) => {
      if (b.id !== state.secondaryTarget) return b;
      if (!b.trigger) return { ...b, trigger, ...(b.raw_packet == null && raw != null ? { raw_packet: raw } : {}) };
      if (b.trigger === trigger) return b;
      const extra = Array.isArray(b.extra_triggers) ? b.extra_triggers : [];
      return extra.includes(trigger) ? b : { ...b, extra_triggers: [...extra, trigger] };
    });
    return { state: { ...state, buttons, secondaryTarget: null }, feedback: null };
  }
  if (!state.pending) return { state, feedback: null };
  const owner = trigger_owner(state.buttons, trigger);
  if (owner) {
    return {
      state,
      feedback: {
        tone: "warn",
        text: tf(
          "这个信号已绑定到「{owner}」。若按的是另一颗实体键，请换一颗再按；若就是这颗键，可删除旧的再学。",
          'This key signal is already bound to "{owner}". Press another physical key, or delete the existing one first.',
          { owner: owner.name },
        ),
      },
    };
  }
  const auto = role_from_trigger(trigger);
  const role = state.manualRole || (auto && !state.buttons.some((b) => b.role === auto) ? auto : "");
  const n = state.buttons.length + 1;
  const name = state.manualName.trim() || (role ? role_label(role) : "") || key_name(trigger) || tf("按键 {n}", "Button {n}", { n });
  const button: Button = {
    id: new_button_id(now, state.buttons.length),
    name,
    trigger,
    rect: state.pending,
    action: { kind: role === "voice" ? "voice" : "none" },
    double_action: { kind: "none" },
    long_action: { kind: "none" },
  };
  if (raw != null) button.raw_packet = raw;
  let buttons = [...state.buttons, button];
  if (role) buttons = assign_role(buttons, button.id, role);
  const feedback: Feedback = role
    ? { tone: "good", text: tf("已学会「{name}」，自动归入{zone}。不对可以在下方改。", 'Learned "{name}" (auto-placed in {zone}). You can adjust it below.', { name, zone: zone_label(zone_of_role(role)) }) }
    : { tone: "good", text: tf("已学会「{name}」（功能区）。可以在下方改名或指定区位。", 'Learned "{name}" (Function keys). You can rename or change its role below.', { name }) };
  return { state: { ...state, buttons, pending: null, manualName: "", manualRole: "" }, feedback };
}

export function add_placeholder(state: LearnState, now: number, dedicated: boolean): LearnState {
  if (!state.pending) return state;
  const role = state.manualRole;
  const n = state.buttons.length + 1;
  const name =
    state.manualName.trim() || (role ? role_label(role) : "") || tf("按键 {n}", "Button {n}", { n });
  const button: Button = {
    id: new_button_id(now, state.buttons.length),
    name,
    trigger: "",
    rect: state.pending,
    action: { kind: role === "voice" ? "voice" : "none" },
    double_action: { kind: "none" },
    long_action: { kind: "none" },
  };
  let buttons = [...state.buttons, button];
  if (role) buttons = assign_role(buttons, button.id, role);
  buttons = fill_voice_trigger(buttons, dedicated);
  return { ...state, buttons, pending: null, manualName: "", manualRole: "" };
}

// Marking the voice key on the photo: the voice button moves there, or one is created.
export function mark_voice(buttons: Button[], rect: [number, number, number, number], now: number, dedicated: boolean): Button[] {
  const i = buttons.findIndex((b) => b.role === "voice");
  let out: Button[];
  if (i >= 0) {
    out = buttons.slice();
    out[i] = { ...out[i]!, rect };
  } else {
    out = [
      ...buttons,
      {
        id: `btn-voice-${now}`,
        name: tr("语音", "Voice"),
        trigger: "",
        role: "voice",
        rect,
        action: { kind: "voice" },
        double_action: { kind: "none" },
        long_action: { kind: "none" },
      },
    ];
  }
  return fill_voice_trigger(out, dedicated);
}

// The remote after "Save Changes": the active profile takes the photo and buttons, its layers keep only
// entries of buttons that still exist; the name stays; linked connections replace the old ones.
export function apply_edit_layout(remote: Remote, photo: string, buttons: Button[], linked: Connection[], dedicated: boolean): Remote {
  const final = fill_voice_trigger(buttons, dedicated);
  const ids = new Set(final.map((b) => b.id));
  const active = (remote.profiles ?? []).find((p) => p.id === remote.active_profile_id) ?? remote.profiles?.[0];
  const profiles = (remote.profiles ?? []).map((p) => {
    if (p !== active) return p;
    return {
      ...p,
      image: photo,
      buttons: JSON.parse(JSON.stringify(final)) as Button[],
      app_layers: (p.app_layers ?? []).map((l) => ({
        ...l,
        overrides: Object.fromEntries(Object.entries(l.overrides ?? {}).filter(([id]) => ids.has(id))),
      })),
    };
  });
  return { ...remote, profiles, connections: linked.length > 0 ? linked : remote.connections };
}
