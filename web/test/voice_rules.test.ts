import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import fc from "fast-check";
import type { AudioOutputDevice, Remote, RemoteLibrary, VoiceConfig } from "../src/bridge/types";
import { set_language_pref } from "../src/i18n/language";
import {
  atv_note_shown,
  check_lines,
  flow_line,
  gain_of,
  level_of,
  merge_voice,
  output_options,
  output_view,
  trigger_mode_options,
  update_voice_settings,
  voice_help_text,
  with_voice_patch,
} from "../src/voice/voice_rules";
import { data_url_base64, WAV_MAX_BYTES, WavTest } from "../src/voice/wav_test";
import { LibraryState } from "../src/state/library_state";
import { deferred, MockBridge } from "./mock_bridge";

function remote(voice: Partial<VoiceConfig>, extra: Partial<Remote> = {}): Remote {
  return {
    id: "r1",
    name: "遥控器",
    connections: [{ transport: "USB", vendor: 0x0416, product: 0x0602 }],
    voice_protocol: "usb-0416-0602",
    active_profile_id: "p1",
    voice: { mic_source: "remote", ...voice },
    profiles: [],
    ...extra,
  };
}

beforeEach(() => set_language_pref("zh-CN", { store: false }));
afterEach(() => {
  delete (window as unknown as Record<string, unknown>).__ZENTRAVOX_BRIDGE__;
  vi.restoreAllMocks();
});

describe("voice settings", () => {
  it.each([
    [{ mic_source: "remote", trigger_mode: "manual" }, { mic_source: "computer" }, "hold"],
    [{ mic_source: "computer", trigger_mode: "hold" }, { trigger_mode: "manual" }, "hold"],
    [{ mic_source: "remote", trigger_mode: "hold" }, { trigger_mode: "manual" }, "manual"],
    [{ mic_source: "disabled", trigger_mode: "manual" }, { gain_db: 3 }, "manual"],
    [{ mic_source: "computer", trigger_mode: "toggle" }, { gain_db: 3 }, "toggle"],
  ])("%j patched with %j keeps trigger mode %s", (voice, patch, mode) => {
    expect(merge_voice(voice as VoiceConfig, patch as Partial<VoiceConfig>).trigger_mode).toBe(mode);
  });

  it("patches only the active remote, and nothing without one", () => {
    const a = remote({ gain_db: 1 }, { id: "a" });
    const b = remote({ gain_db: 2 }, { id: "b" });
    const lib: RemoteLibrary = { version: 2, active: "b", remotes: [a, b], settings: {} };
    const next = with_voice_patch(lib, { gain_db: 9 })!;
    expect(next.remotes.map((r) => r.voice.gain_db)).toEqual([1, 9]);
    expect(with_voice_patch({ version: 2, active: "", remotes: [], settings: {} }, { gain_db: 9 })).toBeNull();
  });

  it("every gain step is saved in turn, each with the revision the one before returned", async () => {
    const bridge = new MockBridge().install();
    const answers = [deferred<string>(), deferred<string>(), deferred<string>()];
    let n = 0;
    bridge.answer("save_library", () => answers[n++].promise);
    const state = new LibraryState({ notify: () => {} });
    bridge.answer("load_library_snapshot", { library: { version: 2, active: "r1", remotes: [remote({ gain_db: 0 })], settings: {} }, revision: "r0" });
    await state.load();
    const saves = [3, 4, 5].map((g) => update_voice_settings(state, { gain_db: g }));
    await vi.waitFor(() => expect(bridge.calls_of("save_library")).toHaveLength(1));
    answers[0].resolve("r1");
    await vi.waitFor(() => expect(bridge.calls_of("save_library")).toHaveLength(2));
    answers[1].resolve("r2");
    await vi.waitFor(() => expect(bridge.calls_of("save_library")).toHaveLength(3));
    answers[2].resolve("r3");
    expect(await Promise.all(saves)).toEqual([true, true, true]);
    const calls = bridge.calls_of("save_library").map((c) => c.args as { library: RemoteLibrary; expectedRevision: string });
    expect(calls.map((c) => [c.library.remotes[0].voice.gain_db, c.expectedRevision])).toEqual([
      [3, "r0"],
      [4, "r1"],
      [5, "r2"],
    ]);
    bridge.uninstall();
  });

  it("offers Manual only with a microphone of the remote's own that is chosen", () => {
    const modes = (r: Remote) => trigger_mode_options(r).map((o) => o.value);
    expect(modes(remote({}))).toEqual(["hold", "toggle", "manual"]);
    expect(modes(remote({}, { voice_protocol: null }))).toEqual(["hold", "toggle"]);
    expect(modes(remote({ mic_source: "computer" }))).toEqual(["hold", "toggle"]);
  });

  it.each([
    ["atv_voice", "remote", "toggle", true],
    ["atv_voice", "remote", "hold", false],
    ["atv_voice", "computer", "toggle", false],
    ["usb-0416-0602", "remote", "toggle", false],
  ])("protocol %s, %s microphone, record %s: three-second note %s", (protocol, mic, record, shown) => {
    expect(atv_note_shown(remote({ mic_source: mic, record_mode: record }, { voice_protocol: protocol }))).toBe(shown);
  });

  it("the flow line and the check lines follow the modes", () => {
    expect(flow_line({ mic_source: "remote", record_mode: "hold", trigger_mode: "hold", trigger_keys: ["alt"] })).toBe(
      "操作顺序：按住遥控器语音键 → 电脑按住 ⌥ Option；松开后结束。单次最长 60 秒，到点自动结束。",
    );
    expect(flow_line({ mic_source: "remote", record_mode: "toggle", trigger_mode: "manual" })).toBe(
      "操作顺序：按一次遥控器语音键开始 → 不发送快捷键（手动控制识别软件）；再按一次结束。单次最长 60 秒，到点自动结束。",
    );
    expect(flow_line({ mic_source: "computer", trigger_mode: "toggle", trigger_keys: ["cmd", "k"] })).toContain("电脑发送一次 ");
    const [manual] = check_lines({ mic_source: "remote", trigger_mode: "manual" });
    expect(manual).toBe("1. 快捷键一致：当前为手动控制模式，不会发送快捷键，你可自行在语音软件里点击开始与结束。");
    const [, mic] = check_lines({ mic_source: "remote" });
    expect(mic).toContain("Zentravox Microphone");
    expect(check_lines({ mic_source: "computer" })[1]).toBe("2. 麦克风设备：保持语音输入法使用你当前的电脑麦克风即可，不需要安装虚拟麦克风。");
  });

  it("clamps gain and level, whatever the stored or reported value", () => {
    expect([gain_of({ mic_source: "remote", gain_db: 30 }), gain_of({ mic_source: "remote", gain_db: -1 }), gain_of({ mic_source: "remote", gain_db: "x" as unknown as number })]).toEqual([24, 0, 0]);
    expect([level_of(NaN), level_of(-5), level_of(1e9), level_of(42.4)]).toEqual([0, 0, 100, 42]);
    fc.assert(fc.property(fc.double(), (x) => level_of(x) >= 0 && level_of(x) <= 100));
  });
});

describe("output device", () => {
  const devices: AudioOutputDevice[] = [
    { id: "BlackHole2ch_UID", name: "BlackHole 2ch", is_virtual_mic: false },
    { id: "zx-mic", name: "Zentravox Microphone", is_virtual_mic: true },
  ];
  const v = (output_device: string): VoiceConfig => ({ mic_source: "remote", output_device });

  it.each([
    ["", null, true, "虚拟麦克风已就绪", "ok"],
    ["  ", null, false, "虚拟麦克风待就绪", "warn"],
    ["blackhole 2CH", null, true, "所选输出设备已就绪", "ok"],
    ["blackhole2ch_uid", null, true, "所选输出设备已就绪", "ok"],
    ["Gone", null, false, "所选输出设备未找到", "warn"],
    ["Gone", { ok: true }, true, "所选输出设备已就绪", "ok"],
    ["BlackHole 2ch", { ok: false, error: "未找到指定的音频输出设备「BlackHole 2ch」" }, false, "所选输出设备未找到", "warn"],
  ])("device %j with check %j: ready %s, badge %s (%s)", (device, check, ready, badge, tone) => {
    const view = output_view(v(device), check, devices, device === "" || device === "Gone" || device.includes("lack") ? true : false);
    expect([view.ready, view.badge, view.tone]).toEqual([ready, badge, tone]);
  });

  it("describes a missing device by the check's error, else by its name", () => {
    expect(output_view(v("X"), { ok: false, error: "设备坏了" }, devices, true).description).toBe("设备坏了");
    expect(output_view(v("X"), { ok: false }, devices, true).description).toBe("未找到指定设备「X」，请重新选择或切回默认内置虚拟麦克风。");
  });

  it("lists a saved device that is not present as the saved, not detected entry", () => {
    const missing = output_options(v("USB Speakers"), devices);
    expect(missing.options.map((o) => o.label)).toEqual([
      "自动（内置虚拟麦克风）",
      "当前配置：USB Speakers（未检测到）",
      "BlackHole 2ch",
      "Zentravox Microphone（虚拟麦克风）",
    ]);
    expect(missing.selected).toBe("USB Speakers");
    const byName = output_options(v("BlackHole 2ch"), devices);
    expect(byName.options).toHaveLength(3);
    expect(byName.selected).toBe("BlackHole2ch_UID");
    expect(output_options(v(""), devices).selected).toBe("");
  });
});

describe("voice help request", () => {
  const ua = "Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0)";
  it("with the remote microphone: the remote-mic step, the private voice case, the device and its details", () => {
    const text = voice_help_text({ version: "1.2.3", remote: remote({}), userAgent: ua, virtualMicReady: true });
    expect(text).toContain("Zentravox（1.2.3");
    expect(text).toContain("卡在哪一步：遥控器麦克风收不到声音");
    expect(text).toContain("初步判断：遥控器私有语音通道");
    expect(text).toContain("遥控器类型：第 1 类「2.4G 接收器遥控器」");
    expect(text).toContain("设备：USB 0416:0602");
    const diagnosis = JSON.parse(text.slice(text.indexOf("{")));
    expect(diagnosis).toEqual({
      schema: 1,
      platform: "darwin",
      step: "remote_mic",
      device: { transport: "USB", vendor: "0416", product: "0602" },
      details: { mic_source: "remote", voice_protocol: "usb-0416-0602", virtual_mic_ready: true },
    });
  });

  it("with the computer microphone: the shortcut step; a remote without a protocol still names the private case", () => {
    const withProtocol = voice_help_text({ version: "1", remote: remote({ mic_source: "computer" }), userAgent: ua, virtualMicReady: false });
    expect(withProtocol).toContain("卡在哪一步：已发送识别快捷键，但识别软件没有出字");
    expect(withProtocol).not.toContain("初步判断");
    const ble = remote({ mic_source: "computer" }, { voice_protocol: null, connections: [{ transport: "蓝牙", vendor: 0x18d1, product: 0x9450, units: ["AA:BB"] }] });
    const text = voice_help_text({ version: "1", remote: ble, userAgent: ua, virtualMicReady: false });
    expect(text).toContain("初步判断：遥控器私有语音通道");
    expect(text).toContain("第 4 类");
    expect(JSON.parse(text.slice(text.indexOf("{"))).step).toBe("shortcut_sent");
  });
});

describe("WAV test", () => {
  function clock() {
    let now = 0;
    const timers: { at: number; fn: () => void; id: number }[] = [];
    let seq = 0;
    return {
      setTimer: (fn: () => void, ms: number) => {
        timers.push({ at: now + ms, fn, id: ++seq });
        return seq;
      },
      clearTimer: (id: unknown) => {
        const i = timers.findIndex((t) => t.id === id);
        if (i >= 0) timers.splice(i, 1);
      },
      advance(ms: number) {
        now += ms;
        for (const t of [...timers].filter((t) => t.at <= now)) {
          timers.splice(timers.indexOf(t), 1);
          t.fn();
        }
      },
    };
  }

  function harness(answer: () => Promise<number>) {
    const c = clock();
    const sent: string[] = [];
    const notes: [string, boolean][] = [];
    const stops: number[] = [];
    const test = new WavTest({
      start: (wav) => {
        sent.push(wav);
        return answer();
      },
      stop: async () => void stops.push(1),
      notify: (text, isError) => notes.push([text, isError]),
      setTimer: c.setTimer,
      clearTimer: c.clearTimer,
    });
    return { test, clock: c, sent, notes, stops };
  }

  it.each([
    ["data:audio/wav;base64,UklGRg==", "UklGRg=="],
    ["data:application/octet-stream;base64,", ""],
    ["data:,plain", ""],
    ["garbage", ""],
  ])("the base64 part of %j is %j", (url, part) => expect(data_url_base64(url)).toBe(part));

  it("refuses a file one byte over 24 MiB before any command; exactly 24 MiB is sent", async () => {
    const h = harness(async () => 1);
    await h.test.choose({ size: WAV_MAX_BYTES + 1 } as Blob);
    expect(h.sent).toEqual([]);
    expect(h.notes).toEqual([["录音文件太大，请用 60 秒以内的 WAV", true]]);
    const big = new Blob([new Uint8Array(WAV_MAX_BYTES)]);
    expect(big.size).toBe(25_165_824);
    await h.test.choose(big);
    expect(h.sent).toHaveLength(1);
    expect(h.sent[0].length).toBe((WAV_MAX_BYTES / 3) * 4);
    expect(h.sent[0].startsWith("AAAA")).toBe(true);
  });

  it("sends the file's bytes as base64, shows the playing time and ends 800 ms after it", async () => {
    const h = harness(async () => 1.5);
    await h.test.choose(new Blob([new Uint8Array([82, 73, 70, 70, 0, 255])]));
    expect(h.sent).toEqual([btoa(String.fromCharCode(82, 73, 70, 70, 0, 255))]);
    expect(h.notes.at(-1)).toEqual(["正在播放 1.5 秒录音到虚拟麦克风，请看识别软件是否出字", false]);
    expect(h.test.view.get().playing).toBe(true);
    h.clock.advance(2299);
    expect(h.test.view.get().playing).toBe(true);
    h.clock.advance(1);
    expect(h.test.view.get().playing).toBe(false);
  });

  it("stop calls the program and clears the flag at once; a refusal is shown translated and nothing plays", async () => {
    const h = harness(async () => 10);
    await h.test.choose(new Blob([new Uint8Array([1])]));
    await h.test.stop();
    expect(h.stops).toHaveLength(1);
    expect(h.test.view.get().playing).toBe(false);
    const failing = harness(() => Promise.reject(new Error("不是有效的 WAV 文件（缺少 RIFF 头）")));
    await failing.test.choose(new Blob([]));
    expect(failing.sent).toEqual([""]);
    expect(failing.notes).toEqual([["不是有效的 WAV 文件（缺少 RIFF 头）", true]]);
    expect(failing.test.view.get()).toEqual({ playing: false, busy: false });
  });

  it("an odd answer plays for the settle time only", async () => {
    for (const answer of [NaN, -3]) {
      const h = harness(async () => answer);
      await h.test.choose(new Blob([new Uint8Array([1])]));
      expect(h.notes.at(-1)![0]).toContain("正在播放 0.0 秒");
      h.clock.advance(800);
      expect(h.test.view.get().playing).toBe(false);
    }
  });
});
