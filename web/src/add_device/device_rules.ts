// What the add-device dialog decides about a device: its category, how it is reached, whether its
// microphone works, the case of a device that is not listed, and the remote made from it.
import type { Button, DetectedDevice, Remote } from "../bridge/types";
import { tf, tr } from "../i18n/language";
import { fill_voice_trigger, is_dedicated_receiver } from "../learn/learn_rules";

export type DeviceCategory = "receiver" | "standard_bt" | "partial_bt" | "dongle_bt";
export type AccessLevel = "direct" | "one_click" | "unsupported";
export type MicLevel = "direct" | "dongle" | "none";
export type UnlistedCase = "gatt_only" | "vendor_page" | "system_control" | "gamepad_buttons" | "voice_private";

export const CATEGORY_NUMBER: Record<DeviceCategory, number> = { receiver: 1, standard_bt: 2, partial_bt: 3, dongle_bt: 4 };
export const CATEGORY_ORDER: DeviceCategory[] = ["receiver", "standard_bt", "partial_bt", "dongle_bt"];

export function category_title(c: DeviceCategory): string {
  switch (c) {
    case "receiver":
      return tr("2.4G 接收器遥控器", "2.4G Receiver Remote");
    case "standard_bt":
      return tr("标准蓝牙遥控器", "Standard Bluetooth Remote");
    case "partial_bt":
      return tr("系统读不全的蓝牙遥控器", "Partially-Read Bluetooth Remote");
    case "dongle_bt":
      return tr("蓝牙棒直连遥控器", "USB Bluetooth Dongle Direct Remote");
  }
}

export function category_examples(c: DeviceCategory): string {
  switch (c) {
    case "receiver":
      return tr("运营商机顶盒配套的 2.4G 语音遥控器 0416:0602", "Carrier set-top box 2.4G voice remote 0416:0602");
    case "standard_bt":
      return tr("蓝牙飞鼠 620A:0407、蓝牙键盘", "Bluetooth air mouse 620A:0407, Bluetooth keyboard");
    case "partial_bt":
      return tr("谷歌遥控器 18D1:9450", "Google Remote 18D1:9450");
    case "dongle_bt":
      return tr(
        "运营商 BLE 机顶盒遥控器 0416:0300、小米万能遥控器 2717:32B8",
        "Carrier BLE set-top box remote 0416:0300, Xiaomi Universal Remote 2717:32B8",
      );
  }
}

export function category_how(c: DeviceCategory): [string, string] {
  switch (c) {
    case "receiver":
      return [
        tr("自带一个插在电脑上的 USB 小接收器，多是运营商机顶盒配套的遥控器。", "Comes with a small USB receiver, usually a carrier set-top box remote."),
        tr("插上接收器就能用；Windows 上点一次「让 App 接管这个接收器」。", "Plug in the receiver and it works; on Windows click \"Let the app take over this receiver\" once."),
      ];
    case "standard_bt":
      return [
        tr("飞鼠、蓝牙键盘这类，在系统蓝牙里配对后每个键都有反应。", "Air mice and Bluetooth keyboards: every key responds once paired in system Bluetooth."),
        tr("在系统蓝牙里配对即可。", "Just pair it in system Bluetooth."),
      ];
    case "partial_bt":
      return [
        tr(
          "能在系统蓝牙里配对，但只有部分键有反应，甚至只剩语音键，例如谷歌遥控器及各种兼容款。",
          "Pairs in system Bluetooth but only some keys respond (sometimes only voice), e.g. Google remotes and clones.",
        ),
        tr(
          "配对后装一次补键组件（Windows 装好后用「重启」重启一次电脑），或改用蓝牙棒直连。",
          "After pairing, install the Key Helper once (on Windows restart afterwards), or use a dongle directly.",
        ),
      ];
    case "dongle_bt":
      return [
        tr(
          "电脑自带蓝牙连不上、系统不认，或连上了但声音收不全，例如运营商 BLE 机顶盒遥控器、小米万能遥控器。",
          "Built-in Bluetooth can't connect or recognise it, or audio is incomplete, e.g. carrier BLE set-top box remotes, Xiaomi Universal Remote.",
        ),
        tr(
          "插一只外接 USB 蓝牙棒，在本页下方「外接 USB 蓝牙棒直连」扫描连接。",
          "Plug in an external USB Bluetooth dongle and scan under \"External USB Bluetooth Dongle Direct\" below.",
        ),
      ];
  }
}

export interface DeviceInfo {
  id: string;
  name?: string;
  transport: string;
  vendor: number;
  product: number;
  vendor_id_source?: string;
  voice_protocol?: string | null;
  exclusive_ready?: boolean;
  needs_takeover?: boolean;
  rejected_by_system?: boolean;
}

export const is_ble_id = (d: { id: string }) => d.id.startsWith("ble:");
export const is_bluetooth_transport = (t: string | undefined) => {
  const s = t ?? "";
  return s === "蓝牙" || s.toLowerCase().includes("bluetooth");
};
// Reached through the system's own Bluetooth, not through our dongle.
export const is_system_bluetooth = (d: DeviceInfo) => !is_ble_id(d) && is_bluetooth_transport(d.transport);

const ids = (d: { vendor: number; product: number }, v: number, p: number) => d.vendor === v && d.product === p;

export function device_category(d: DeviceInfo, keysDropped: boolean): DeviceCategory | null {
  if (is_ble_id(d) || d.rejected_by_system) return "dongle_bt";
  const transport = d.transport ?? "";
  const bluetooth = is_bluetooth_transport(transport) || transport.toLowerCase().includes("ble");
  if (ids(d, 0x0416, 0x0602)) return "receiver";
  if (ids(d, 0x620a, 0x0407)) return "standard_bt";
  if (ids(d, 0x18d1, 0x9450)) return "partial_bt";
  const dongle_entry = ids(d, 0x0416, 0x0300) || ids(d, 0x2717, 0x32b8);
  if (dongle_entry && !(bluetooth && d.voice_protocol === "atv_voice")) return "dongle_bt";
  if (bluetooth) return keysDropped ? "partial_bt" : "standard_bt";
  if (transport.includes("USB")) return "receiver";
  return null;
}

export const is_receiver_0602 = (d: DeviceInfo) => ids(d, 0x0416, 0x0602) || d.voice_protocol === "usb-0416-0602";

export function access_level(d: DeviceInfo): AccessLevel {
  return d.needs_takeover ? "one_click" : "direct";
}

export function access_head(level: AccessLevel): string {
  if (level === "direct") return tr("✅ 直接接入", "✅ Direct Support");
  if (level === "one_click") return tr("🔧 点一下就能接入", "🔧 One-Click Setup");
  return tr("⚠️ 目前无法自动接入", "⚠️ Not Automatically Supported Yet");
}

export function access_line(d: DeviceInfo): string {
  if (d.needs_takeover) {
    return tf("{head}：点下方「让 App 接管这个接收器」，App 就能自己读它的全部按键。", "{head}: Click \"Let the app take over this receiver\" below so the app can read all its keys.", {
      head: access_head("one_click"),
    });
  }
  let text: string;
  if (is_receiver_0602(d)) text = tr("配套接收器 0416:0602，全部按键都能读。", "Dedicated receiver 0416:0602 — all keys are readable.");
  else if (is_ble_id(d)) text = tr("已通过外接蓝牙棒直连，按键都能读。", "Connected directly via external dongle — all keys are readable.");
  else if (is_system_bluetooth(d)) text = tr("电脑蓝牙已经读到这只遥控器的按键。", "Your computer's Bluetooth already reads this remote's keys.");
  else text = tr("电脑已经读到这个 USB 接收器的按键。", "Your computer already reads this USB receiver's keys.");
  return tr("✅ 直接接入：", "✅ Direct Support: ") + text;
}

export function mic_level(d: DeviceInfo): MicLevel {
  if (d.voice_protocol) return "direct";
  if (is_system_bluetooth(d) && (ids(d, 0x0416, 0x0300) || ids(d, 0x2717, 0x32b8))) return "dongle";
  return "none";
}

export function mic_level_label(level: MicLevel): string {
  if (level === "direct") return tr("直接能用", "Works Directly");
  if (level === "dongle") return tr("换蓝牙棒直连能用", "Works via External Bluetooth Dongle");
  return tr("目前用不了", "Not Supported Yet");
}

export const VIRTUAL_MIC_NAME = "Zentravox Microphone";

export function mic_line(d: DeviceInfo): string {
  const level = mic_level(d);
  const head = tf("遥控器麦克风{lvl}：", "Remote microphone ({lvl}): ", { lvl: mic_level_label(level) });
  if (level === "direct") {
    return (
      head +
      tf(
        "保存后到「语音设置」选「用遥控器麦克风」，按语音键说话即可；输入法的麦克风请选「系统默认」或「{vmic}」。",
        'After saving, select Remote Microphone in Voice Settings; set your speech app\'s mic to System Default or "{vmic}".',
        { vmic: VIRTUAL_MIC_NAME },
      )
    );
  }
  if (level === "dongle") {
    return (
      head +
      tr(
        "通过电脑自带蓝牙收不到这只遥控器的声音；插一只外接 USB 蓝牙棒直连后就能收音。在那之前语音键可以触发识别，用电脑麦克风说话。",
        "Built-in Bluetooth can't receive this remote's audio; connect it through an external USB Bluetooth dongle to use its mic. Until then the voice key can still trigger dictation with your computer's microphone.",
      )
    );
  }
  return (
    head +
    tr(
      "语音键仍可触发识别，用电脑麦克风说话；想用遥控器自带的麦克风，可以点「复制给 AI 的求助」请 AI 协助适配。",
      "The voice key can still trigger dictation with your computer's microphone; to use the remote's own mic, click Copy Help Request for AI to get help adapting it.",
    )
  );
}

// A device that did not show among the detected ones, as the system describes it.
export interface UnlistedDevice {
  name: string;
  transport: string;
  vendor: number;
  product: number;
  collections: { page: number; usage: number }[];
  pages: number[];
  listed: boolean;
  rejected_by_system: boolean;
}

const num = (v: unknown) => (typeof v === "number" && Number.isFinite(v) ? v : 0);

// Shapes one entry of list_unlisted_devices, whatever fields it lacks.
export function read_unlisted(v: unknown): UnlistedDevice | null {
  if (!v || typeof v !== "object") return null;
  const o = v as Record<string, unknown>;
  const collections = Array.isArray(o.collections)
    ? o.collections
        .filter((c): c is Record<string, unknown> => !!c && typeof c === "object")
        .map((c) => ({ page: num(c.page ?? c.usage_page), usage: num(c.usage) }))
    : [];
  return {
    name: typeof o.name === "string" ? o.name : "",
    transport: typeof o.transport === "string" ? o.transport : "",
    vendor: num(o.vendor),
    product: num(o.product),
    collections,
    pages: Array.isArray(o.pages) ? o.pages.filter((p): p is number => typeof p === "number") : [],
    listed: o.listed === true,
    rejected_by_system: o.rejected_by_system === true,
  };
}

export function unlisted_case(d: UnlistedDevice): UnlistedCase | null {
  if (d.rejected_by_system) return "gatt_only";
  if (d.collections.some((c) => c.page >= 0xff00) || d.pages.some((p) => p >= 0xff00)) return "vendor_page";
  if (d.collections.some((c) => c.page === 1 && c.usage === 0x80)) return "system_control";
  if (d.collections.some((c) => c.page === 1 && (c.usage === 4 || c.usage === 5)) || d.pages.includes(9)) return "gamepad_buttons";
  return null;
}

// A device found through the dongle, from connect_ble_remote's answer.
export function dongle_device(answer: Record<string, unknown>, fallbackAddress: string): DetectedDevice {
  const address = typeof answer.address === "string" && answer.address ? answer.address : fallbackAddress;
  const name = typeof answer.name === "string" ? answer.name : "";
  const vendor = num(answer.vendor) > 0 ? num(answer.vendor) : 61886;
  const product = num(answer.product) > 0 ? num(answer.product) : 1;
  return {
    id: "ble:" + address,
    name: tf("{name}（蓝牙棒直连）", "{name} (Direct Dongle)", { name: name || tr("蓝牙遥控器", "Bluetooth Remote") }),
    transport: "蓝牙",
    vendor,
    product,
    voice_protocol: typeof answer.voice_protocol === "string" && answer.voice_protocol ? answer.voice_protocol : null,
    exclusive_ready: true,
    needs_takeover: false,
  };
}

export const hex4 = (n: number) => ((Math.trunc(Number.isFinite(n) ? n : 0) & 0xffff) >>> 0).toString(16).toUpperCase().padStart(4, "0");

// The new remote made at the end of the dialog.
export function build_remote(args: {
  device: DetectedDevice;
  name: string;
  photo: string;
  buttons: Button[];
  linked: { vendor: number; product: number }[];
  now: number;
}): Remote {
  const { device, now } = args;
  const dedicated = is_dedicated_receiver(args.linked as never, device, device.voice_protocol ?? null);
  const buttons = fill_voice_trigger(args.buttons, dedicated);
  const profileId = "prof-" + now;
  const connection: Remote["connections"][number] = {
    transport: device.transport === "蓝牙" ? "蓝牙" : "USB",
    vendor: device.vendor,
    product: device.product,
  };
  if (is_ble_id(device)) connection.units = [device.id.slice(4).toUpperCase()];
  (connection as { vendor_id_source?: string | null }).vendor_id_source = device.vendor_id_source ?? null;
  const voiceProtocol = device.voice_protocol ?? null;
  return {
    id: "remote-" + now,
    name: args.name.trim() || tr("我的遥控器", "My Remote"),
    connections: [connection],
    voice_protocol: voiceProtocol,
    active_profile_id: profileId,
    voice: {
      mic_source: voiceProtocol ? "remote" : "computer",
      preset: "wechat",
      trigger_keys: ["alt"],
      trigger_mode: "hold",
      record_mode: "hold",
      gain_db: 12,
      auto_focus: false,
      app_layers_enabled: true,
    } as Remote["voice"],
    profiles: [
      {
        id: profileId,
        name: tr("默认方案", "Default Profile"),
        vendor: device.vendor,
        product: device.product,
        image: args.photo,
        version: 1,
        buttons,
        app_layers: [],
      },
    ],
  };
}
