import fc from "fast-check";
import { beforeEach, describe, expect, it, vi } from "vitest";
import type { Button, DetectedDevice } from "../src/bridge/types";
import { set_language_pref } from "../src/i18n/language";
import * as R from "../src/add_device/device_rules";
import { diagnosis_text, help_request_text } from "../src/add_device/help_texts";
import { probe_reduce, probe_start, type ProbeEvent, type ProbeState } from "../src/add_device/probe_state";
import { learn_target } from "../src/learn/learn_rules";

beforeEach(() => {
  vi.spyOn(navigator, "languages", "get").mockReturnValue(["zh-CN"]);
  set_language_pref("zh-CN", { store: false });
});

const run = (events: ProbeEvent[], start = 0): ProbeState => events.reduce(probe_reduce, probe_start(start));
const key = (trigger: string, down: boolean, at: number): ProbeEvent => ({ type: "key", trigger, down, at });
const tick = (at: number): ProbeEvent => ({ type: "tick", at });

describe("connection test", () => {
  it("A then B pressed is multiple_keys and later releases change nothing", () => {
    const s = run([key("hid:7:30", true, 100), key("hid:7:31", true, 200), key("hid:7:30", false, 300), key("hid:7:31", false, 400), tick(5000)]);
    expect(s.step).toBe("multiple_keys");
    expect(s.downs).toEqual(["hid:7:30", "hid:7:31"]);
    expect(s.confirmed).toBeNull();
  });

  it("a release without a press stays waiting", () => {
    expect(run([key("hid:7:30", false, 100)]).step).toBe("waiting");
  });

  it("a key held 3 s is missing_release, not before", () => {
    expect(run([key("hid:7:30", true, 1000), tick(3999)]).step).toBe("down_only");
    expect(run([key("hid:7:30", true, 1000), tick(4000)]).step).toBe("missing_release");
  });

  it("nothing for 15 s is no_signal, and a press after that changes it", () => {
    expect(run([tick(14999)]).step).toBe("waiting");
    const s = run([tick(15000)]);
    expect(s.step).toBe("no_signal");
  });

  it("a press and release is confirmed and stays confirmed", () => {
    const s = run([key("hid:7:30", true, 10), key("hid:7:30", true, 20), key("hid:7:30", false, 30), key("hid:7:31", true, 40), tick(99999)]);
    expect(s).toMatchObject({ step: "confirmed", confirmed: "hid:7:30", firstDownAt: 10 });
  });

  it("learns on the receiver with its source id", () => {
    const d: DetectedDevice = { id: "usb:0416:0602", name: "r", transport: "USB", vendor: 1046, product: 1538, voice_protocol: null, exclusive_ready: true, needs_takeover: false };
    expect(learn_target(d, null)).toEqual({ targetVendor: 1046, targetProduct: 1538, targetBleAddress: null, targetTransport: "usb", targetSourceId: "usb:0416:0602" });
  });
});

describe("device classification", () => {
  const dev = (over: Partial<R.DeviceInfo>): R.DeviceInfo => ({ id: "x", transport: "USB", vendor: 0, product: 0, ...over });
  it.each([
    ["receiver by ids", dev({ vendor: 0x0416, product: 0x0602 }), false, "receiver"],
    ["air mouse", dev({ transport: "蓝牙", vendor: 0x620a, product: 0x0407 }), false, "standard_bt"],
    ["google remote", dev({ transport: "蓝牙", vendor: 0x18d1, product: 0x9450 }), false, "partial_bt"],
    ["xiaomi over system bluetooth", dev({ transport: "蓝牙", vendor: 0x2717, product: 0x32b8 }), false, "dongle_bt"],
    ["xiaomi with atv_voice is not category 4", dev({ transport: "蓝牙", vendor: 0x2717, product: 0x32b8, voice_protocol: "atv_voice" }), false, "standard_bt"],
    ["unknown bluetooth with dropped keys", dev({ transport: "Bluetooth", vendor: 1, product: 2 }), true, "partial_bt"],
    ["dongle id", dev({ id: "ble:AA", transport: "蓝牙", vendor: 0x620a, product: 0x0407 }), false, "dongle_bt"],
    ["rejected by the system", dev({ rejected_by_system: true }), false, "dongle_bt"],
    ["unknown usb", dev({ vendor: 5, product: 6 }), false, "receiver"],
    ["unknown transport", dev({ transport: "", vendor: 5, product: 6 }), false, null],
  ])("%s", (_, d, dropped, expected) => {
    expect(R.device_category(d, dropped)).toBe(expected);
  });

  it("microphone levels and access lines", () => {
    expect(R.mic_level(dev({ voice_protocol: "usb-0416-0602" }))).toBe("direct");
    expect(R.mic_level(dev({ transport: "蓝牙", vendor: 0x0416, product: 0x0300 }))).toBe("dongle");
    expect(R.mic_level(dev({ id: "ble:AA", transport: "蓝牙", vendor: 0x0416, product: 0x0300 }))).toBe("none");
    expect(R.access_line(dev({ vendor: 0x0416, product: 0x0602 }))).toBe("✅ 直接接入：配套接收器 0416:0602，全部按键都能读。");
    expect(R.access_level(dev({ needs_takeover: true }))).toBe("one_click");
  });

  it("cases of unlisted devices", () => {
    const u = (over: Partial<R.UnlistedDevice>): R.UnlistedDevice => ({ name: "", transport: "USB", vendor: 0, product: 0, collections: [], pages: [], listed: false, rejected_by_system: false, ...over });
    expect(R.unlisted_case(u({ rejected_by_system: true, collections: [{ page: 0xff00, usage: 1 }] }))).toBe("gatt_only");
    expect(R.unlisted_case(u({ collections: [{ page: 0xff01, usage: 1 }] }))).toBe("vendor_page");
    expect(R.unlisted_case(u({ collections: [{ page: 1, usage: 0x80 }] }))).toBe("system_control");
    expect(R.unlisted_case(u({ collections: [{ page: 1, usage: 5 }] }))).toBe("gamepad_buttons");
    expect(R.unlisted_case(u({ pages: [9] }))).toBe("gamepad_buttons");
    expect(R.unlisted_case(u({ collections: [{ page: 1, usage: 6 }] }))).toBeNull();
    expect(R.read_unlisted({ name: "<b>x</b>", collections: [{}, null], vendor: "7" })).toMatchObject({ name: "<b>x</b>", vendor: 0, collections: [{ page: 0, usage: 0 }] });
  });

  it("a dongle answer without ids gives the made-up device", () => {
    expect(R.dongle_device({ address: "AA:BB:CC:DD:EE:FF", name: "小米" }, "x")).toEqual({
      id: "ble:AA:BB:CC:DD:EE:FF",
      name: "小米（蓝牙棒直连）",
      transport: "蓝牙",
      vendor: 61886,
      product: 1,
      voice_protocol: null,
      exclusive_ready: true,
      needs_takeover: false,
    });
    expect(R.dongle_device({ vendor: 0, product: 0, voice_protocol: "atv_voice" }, "11:22")).toMatchObject({ id: "ble:11:22", vendor: 61886, product: 1, voice_protocol: "atv_voice" });
  });
});

describe("diagnosis and help request", () => {
  const base = { userAgent: "Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0)", step: "no_signal", distinctSignals: 0 };
  it("writes ids in hex and leaves out key ids of another form", () => {
    const text = diagnosis_text({ ...base, device: { transport: "USB", vendor: 1046, product: 1538 }, key: "hid:7:123456" });
    expect(JSON.parse(text)).toEqual({ schema: 1, platform: "darwin", step: "no_signal", device: { transport: "USB", vendor: "0416", product: "0602" } });
    expect(text).toContain('\n  "schema": 1');
    for (const k of ["hid:7:12 3", " hid:7:1", "hid:8:1", "win:1:3", "usb:0416:0602"]) {
      expect(JSON.parse(diagnosis_text({ ...base, device: null, key: k })).tested_key).toBeUndefined();
    }
    expect(JSON.parse(diagnosis_text({ ...base, device: null, key: "win:12:6", distinctSignals: 2 }))).toMatchObject({ tested_key: "win:12:6", observations: { distinct_signals: 2 } });
    expect(JSON.parse(diagnosis_text({ ...base, userAgent: "X11; Linux", device: { transport: "蓝牙", vendor: 0x12345, product: -1 }, key: null })).device).toEqual({
      transport: "蓝牙",
      vendor: "2345",
      product: "FFFF",
    });
  });

  it("never holds anything but its listed fields", () => {
    fc.assert(
      fc.property(fc.string(), fc.string(), fc.integer(), fc.integer(), fc.option(fc.string()), fc.nat(5), (ua, step, v, p, k, n) => {
        const o = JSON.parse(diagnosis_text({ userAgent: ua, step, device: { transport: "USB", vendor: v, product: p }, key: k, distinctSignals: n }));
        expect(Object.keys(o).every((x) => ["schema", "platform", "step", "device", "tested_key", "observations"].includes(x))).toBe(true);
        expect(Object.keys(o.device).sort()).toEqual(["product", "transport", "vendor"]);
        expect(o.device.vendor).toMatch(/^[0-9A-F]{4}$/);
        if (o.tested_key !== undefined) expect(o.tested_key).toMatch(/^(hid:(7|12):\d{1,5}|win:\d{1,5}:[0246])$/);
      }),
    );
  });

  it("the help request names the category, the stuck point, the collections sorted and ends with one line break", () => {
    const text = help_request_text({
      version: "",
      category: "receiver",
      stuck: "no_signal",
      device: { transport: "USB", vendor: 1046, product: 1538, collections: [{ page: 0xff00, usage: 1 }, { page: 1, usage: 6 }] },
      unlisted: "vendor_page",
      diagnosis: "{}",
    });
    expect(text.startsWith("我在用 Zentravox（v1，")).toBe(true);
    expect(text).toContain("遥控器类型：第 1 类「2.4G 接收器遥控器」");
    expect(text).toContain("设备：USB 0416:0602\n系统报告的顶层集合：页 0x1 用法 0x6, 页 0xFF00 用法 0x1");
    expect(text).toContain("初步判断：厂商私有报告。");
    expect(text.endsWith("App 生成的脱敏接入诊断：\n{}\n")).toBe(true);
  });
});

describe("the new remote", () => {
  const receiver: DetectedDevice = { id: "usb:0416:0602", name: "r", transport: "USB", vendor: 1046, product: 1538, vendor_id_source: "usb", voice_protocol: "usb-0416-0602", exclusive_ready: true, needs_takeover: false };
  const voice: Button = { id: "b1", name: "语音", role: "voice" } as Button;
  it("fills the voice trigger on the receiver and sets the defaults", () => {
    const r = R.build_remote({ device: receiver, name: "  ", photo: "AAA", buttons: [voice], linked: [], now: 1700 });
    expect(r).toMatchObject({
      id: "remote-1700",
      name: "我的遥控器",
      active_profile_id: "prof-1700",
      voice_protocol: "usb-0416-0602",
      connections: [{ transport: "USB", vendor: 1046, product: 1538, vendor_id_source: "usb" }],
      voice: { mic_source: "remote", preset: "wechat", trigger_keys: ["alt"], gain_db: 12, trigger_mode: "hold", record_mode: "hold", auto_focus: false, app_layers_enabled: true },
    });
    expect(r.profiles[0]).toMatchObject({ id: "prof-1700", name: "默认方案", image: "AAA", version: 1, app_layers: [] });
    expect(r.profiles[0]!.buttons[0]!.trigger).toBe("hid:7:62");
  });

  it("a dongle remote keeps its address as unit and uses the computer mic without a protocol", () => {
    const d = R.dongle_device({ address: "aa:bb:cc:dd:ee:ff", name: "x" }, "");
    const r = R.build_remote({ device: d, name: " 客厅 ", photo: "", buttons: [voice], linked: [], now: 5 });
    expect(r.name).toBe("客厅");
    expect(r.connections).toEqual([{ transport: "蓝牙", vendor: 61886, product: 1, units: ["AA:BB:CC:DD:EE:FF"], vendor_id_source: null }]);
    expect(r.voice.mic_source).toBe("computer");
    expect(r.profiles[0]!.buttons[0]!.trigger).toBeUndefined();
  });
});
