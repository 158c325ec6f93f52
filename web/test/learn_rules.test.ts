import fc from "fast-check";
import { beforeEach, describe, expect, it } from "vitest";
import { demo_library } from "../src/bridge/demo_data";
import type { Button } from "../src/bridge/types";
import { set_language_pref } from "../src/i18n/language";
import * as L from "../src/learn/learn_rules";
import { map_point, quad_to_unit_square, scaled_size, transform_rect } from "../src/learn/straighten";

beforeEach(() => set_language_pref("zh-CN", { store: false }));

const spot: [number, number, number, number] = [0.4, 0.2, 0.1, 0.05];
const start = (buttons: Button[] = []): L.LearnState => ({ buttons, pending: spot, secondaryTarget: null, manualName: "", manualRole: "" });

describe("learning keys", () => {
  it("names and places arrows, warns on a bound key, learns a second up key without a role", () => {
    let r = L.learn_key(start(), { trigger: "hid:7:82", rawPacket: { press_hex: "01" } }, 1000);
    const up = r.state.buttons[0]!;
    expect([up.id, up.name, up.role, up.trigger, up.rect, up.action.kind]).toEqual(["btn-1000-1", "上", "up", "hid:7:82", spot, "none"]);
    expect(up.raw_packet).toEqual({ press_hex: "01" });
    expect(r.feedback).toEqual({ tone: "good", text: "已学会「上」，自动归入方向区。不对可以在下方改。" });
    expect(r.state.pending).toBeNull();
    const again = L.learn_key({ ...r.state, pending: spot }, { trigger: " hid:7:82 " }, 2000);
    expect(again.feedback).toEqual({ tone: "warn", text: "这个信号已绑定到「上」。若按的是另一颗实体键，请换一颗再按；若就是这颗键，可删除旧的再学。" });
    expect(again.state.pending).toEqual(spot);
    expect(again.state.buttons).toHaveLength(1);
    r = L.learn_key({ ...r.state, pending: spot }, { trigger: "hid:12:66" }, 3000);
    const second = r.state.buttons[1]!;
    expect([second.name, second.role]).toEqual(["上", undefined]);
    expect(r.feedback!.text).toBe("已学会「上」（功能区）。可以在下方改名或指定区位。");
    r = L.learn_key({ ...r.state, pending: spot }, { trigger: "hid:9:9" }, 4000);
    expect(r.state.buttons[2]!.name).toBe("按键 3");
  });

  it("a secondary code fills an empty trigger, else joins the extra triggers once", () => {
    const base = L.learn_key(start(), { trigger: "hid:7:82" }, 1).state;
    const id = base.buttons[0]!.id;
    let s = L.learn_key({ ...base, secondaryTarget: id }, { trigger: "hid:12:66" }, 2).state;
    expect(s.buttons[0]!.extra_triggers).toEqual(["hid:12:66"]);
    expect(s.secondaryTarget).toBeNull();
    s = L.learn_key({ ...s, secondaryTarget: id }, { trigger: "hid:12:66" }, 3).state;
    expect(s.buttons[0]!.extra_triggers).toEqual(["hid:12:66"]);
    const draft = L.add_placeholder({ ...start(), manualName: " 备用 " }, 5, false);
    expect(draft.buttons[0]!.trigger).toBe("");
    const filled = L.learn_key({ ...draft, secondaryTarget: draft.buttons[0]!.id }, { trigger: "hid:7:5", rawPacket: "x" }, 6).state;
    expect([filled.buttons[0]!.name, filled.buttons[0]!.trigger, filled.buttons[0]!.raw_packet]).toEqual(["备用", "hid:7:5", "x"]);
  });

  it("ignores keys without trigger and keys without a spot", () => {
    const s = { ...start(), pending: null };
    expect(L.learn_key(s, { trigger: "hid:7:82" }, 1).state).toBe(s);
    expect(L.learn_key(start(), { trigger: "  " }, 1).feedback).toBeNull();
  });

  it("moves roles and the voice action with them", () => {
    let buttons = L.mark_voice([], [0.1, 0.1, 0.1, 0.1], 7, false);
    buttons = L.add_placeholder({ ...start(buttons) }, 8, false).buttons;
    expect(buttons.map((b) => [b.role, b.action.kind])).toEqual([["voice", "voice"], [undefined, "none"]]);
    buttons = L.assign_role(buttons, buttons[1]!.id, "voice");
    expect(buttons.map((b) => [b.role, b.action.kind])).toEqual([[undefined, "none"], ["voice", "voice"]]);
    buttons = L.assign_role(buttons, buttons[1]!.id, "");
    expect(buttons[1]!.action.kind).toBe("none");
  });

  it("the dedicated receiver's voice key gets hid:7:62 unless some button has it", () => {
    const voice = L.mark_voice([], [0.1, 0.1, 0.1, 0.1], 7, false);
    expect(voice[0]!.id).toBe("btn-voice-7");
    expect(L.fill_voice_trigger(voice, true)[0]!.trigger).toBe("hid:7:62");
    expect(L.fill_voice_trigger(voice, false)[0]!.trigger).toBe("");
    const taken = [...voice, { ...voice[0]!, id: "x", role: undefined, trigger: "hid:1:1", extra_triggers: ["hid:7:62"] }];
    expect(L.fill_voice_trigger(taken, true)[0]!.trigger).toBe("");
    expect(L.is_dedicated_receiver([], null, "usb-0416-0602")).toBe(true);
    expect(L.is_dedicated_receiver([{ transport: "USB", vendor: 1046, product: 1538 }], null, null)).toBe(true);
  });

  it.each([
    [{ id: "ble:aa:bb:cc:dd:ee:ff", vendor: 1, product: 2, transport: "BLE" }, { targetVendor: 1, targetProduct: 2, targetBleAddress: "AA:BB:CC:DD:EE:FF", targetTransport: "ble", targetSourceId: "ble:aa:bb:cc:dd:ee:ff" }],
    [{ id: "usb:0416:0602", vendor: 1046, product: 1538, transport: "USB" }, { targetVendor: 1046, targetProduct: 1538, targetBleAddress: null, targetTransport: "usb", targetSourceId: "usb:0416:0602" }],
    [{ id: "hid:1", vendor: 3, product: 4, transport: "Bluetooth LE" }, { targetVendor: 3, targetProduct: 4, targetBleAddress: null, targetTransport: "ble", targetSourceId: null }],
  ])("learn target of device %j", (device, target) => {
    expect(L.learn_target(device, null)).toEqual(target);
  });

  it("learn target of a connection", () => {
    expect(L.learn_target(null, { transport: "USB", vendor: 1046, product: 1538 })).toEqual({
      targetVendor: 1046,
      targetProduct: 1538,
      targetBleAddress: null,
      targetTransport: "usb",
      targetSourceId: null,
    });
    expect(L.learn_target(null, { transport: "蓝牙", vendor: 5, product: 6, units: ["bad", " 11:22:33:44:55:aa "] }).targetBleAddress).toBe("11:22:33:44:55:AA");
  });

  it("spots: default size, clipped at the edge, a dragged radius", () => {
    expect(L.spot_rect(500, 500, 1000, 800)).toEqual([0.452, 0.565, 0.096, 0.12]);
    expect(L.spot_rect(0, 0, 1000, 800)).toEqual([0, 0, 0.048, 0.06]);
    expect(L.spot_rect(500, 400, 1000, 800, 100)).toEqual([0.4, 0.375, 0.2, 0.25]);
    expect(L.spot_rect(50, 50, 100, 100)).toEqual([0.42, 0.42, 0.16, 0.16]);
  });

  it("saving keeps layer entries of remaining buttons and the other profiles", () => {
    const lib = demo_library();
    const remote = lib.remotes[0]!;
    const other = { ...JSON.parse(JSON.stringify(remote.profiles[0])), id: "p2" };
    remote.profiles.push(other);
    const buttons = remote.profiles[0]!.buttons.filter((b) => b.id !== "tv-ok");
    const next = L.apply_edit_layout(remote, "QUJD", buttons, [], true);
    expect(next.profiles[0]!.image).toBe("QUJD");
    expect(next.profiles[0]!.app_layers[0]!.overrides).toEqual({});
    expect(next.profiles[1]).toBe(remote.profiles[1]);
    expect(next.connections).toBe(remote.connections);
  });
});

describe("straightening math", () => {
  it("maps the corners to the unit square", () => {
    const corners: [number, number][] = [
      [0.1, 0.2],
      [0.9, 0.1],
      [0.8, 0.9],
      [0.2, 0.8],
    ];
    const h = quad_to_unit_square(corners)!;
    const expected = [
      [0, 0],
      [1, 0],
      [1, 1],
      [0, 1],
    ];
    corners.forEach(([x, y], i) => {
      const p = map_point(h, x, y)!;
      expect(p[0]).toBeCloseTo(expected[i]![0]!, 9);
      expect(p[1]).toBeCloseTo(expected[i]![1]!, 9);
    });
    expect(quad_to_unit_square([[0, 0], [0, 0], [0, 0], [0, 0]])).toBeNull();
    expect(quad_to_unit_square([[0, 0], [1, 0], [2, 0], [3, 0]])).toBeNull();
  });

  it("a rectangle mapped outside is clipped and never too small", () => {
    const h = quad_to_unit_square([[0.12, 0.08], [0.88, 0.08], [0.88, 0.92], [0.12, 0.92]])!;
    expect(transform_rect(h, [0, 0, 0.05, 0.05])).toEqual([0, 0, 0.03, 0.025]);
    expect(transform_rect(h, [0.12, 0.08, 0.76, 0.84])).toEqual([0, 0, 1, 1]);
    expect(transform_rect(h, [0.5, 0.5, 0.0, 0.0])).toEqual([0.5, 0.5, 0.03, 0.025]);
  });

  it("transform_rect stays in range for any transform and rectangle", () => {
    const n = fc.oneof(fc.double({ min: -2, max: 3, noNaN: false }), fc.constant(Number.NaN));
    const c = fc.tuple(fc.double({ min: 0.01, max: 0.99, noNaN: true }), fc.double({ min: 0.01, max: 0.99, noNaN: true }));
    fc.assert(
      fc.property(fc.tuple(c, c, c, c), fc.array(n, { minLength: 0, maxLength: 4 }), (corners, rect) => {
        const h = quad_to_unit_square(corners);
        if (!h) return;
        const [x, y, w, hh] = transform_rect(h, rect);
        expect(w).toBeGreaterThanOrEqual(0.03);
        expect(hh).toBeGreaterThanOrEqual(0.025);
        for (const v of [x, y, w, hh]) expect(v >= 0 && v <= 1).toBe(true);
        expect(x + w).toBeLessThanOrEqual(1 + 1e-4);
        expect(y + hh).toBeLessThanOrEqual(1 + 1e-4);
      }),
      { numRuns: 500 },
    );
  });

  it("scales the longer side to 960", () => {
    expect(scaled_size(4000, 3000)).toEqual({ width: 960, height: 720 });
    expect(scaled_size(500, 300)).toEqual({ width: 500, height: 300 });
    expect(scaled_size(8000, 10)).toEqual({ width: 960, height: 32 });
  });
});
