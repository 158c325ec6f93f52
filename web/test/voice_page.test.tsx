import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/preact";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { App } from "../src/app/App";
import type { Remote, RemoteLibrary, VoiceConfig } from "../src/bridge/types";
import { set_language_pref } from "../src/i18n/language";
import { deferred, MockBridge } from "./mock_bridge";

function library(voice: Partial<VoiceConfig>, extra: Partial<Remote> = {}): RemoteLibrary {
  return {
    version: 2,
    active: "r1",
    remotes: [
      {
        id: "r1",
        name: "客厅遥控器",
        connections: [{ transport: "USB", vendor: 1046, product: 1538 }],
        voice_protocol: "usb-0416-0602",
        active_profile_id: "p1",
        voice: { mic_source: "remote", trigger_keys: ["alt"], trigger_mode: "hold", record_mode: "hold", gain_db: 12, ...voice },
        profiles: [{ id: "p1", name: "日常", vendor: 1046, product: 1538, image: "", version: 1, buttons: [], app_layers: [] }],
        ...extra,
      },
    ],
    settings: { language: "zh-CN", onboarding_completed: true },
  };
}

function desktop(lib: RemoteLibrary): MockBridge {
  const bridge = new MockBridge().install();
  let current = lib;
  bridge.answer("load_library_snapshot", () => ({ library: current, revision: "r0" }));
  bridge.answer("save_library", (args: Record<string, unknown>) => {
    current = args.library as RemoteLibrary;
    return "r" + bridge.calls_of("save_library").length;
  });
  bridge.answer("get_source_status", { keys: { state: "ready" }, voice: { state: "ready" } });
  bridge.answer("get_permissions_status", { accessibility_granted: true, input_monitoring_granted: true, virtual_mic_installed: true, driver_service_installed: true, platform: "darwin" });
  bridge.answer("phone_remote_status", { enabled: false, running: false, clients: [] });
  bridge.answer("set_ui_locale", null);
  bridge.answer("list_audio_output_devices", [{ id: "zx-mic", name: "Zentravox Microphone", is_virtual_mic: true }]);
  bridge.answer("get_chat_focus_snapshot", { config: { enabled: false, voice_auto_focus: true, apps: {} }, revision: "cf0" });
  bridge.answer("list_running_apps", [{ app_id: "com.tencent.xinWeChat", name: "微信", pid: 1 }]);
  bridge.answer("get_chat_focus_status", []);
  return bridge;
}

async function open_voice() {
  render(<App />);
  await waitFor(() => expect(document.querySelector('[data-nav="voice"]:not([disabled])')).not.toBeNull());
  fireEvent.click(document.querySelector('[data-nav="voice"]')!);
  await screen.findByText("语音来源");
}

const feedback = () => document.querySelector(".zx-feedback-text")?.textContent;
const saved_voice = (bridge: MockBridge) => (bridge.calls_of("save_library").at(-1)?.args as { library: RemoteLibrary }).library.remotes[0].voice;
const choose_file = (file: File) => {
  const input = document.querySelector("[data-wav-input]") as HTMLInputElement;
  Object.defineProperty(input, "files", { value: [file], configurable: true });
  fireEvent.change(input);
};

beforeEach(() => {
  vi.spyOn(navigator, "languages", "get").mockReturnValue(["zh-CN"]);
  set_language_pref("zh-CN", { store: false });
});

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
  localStorage.clear();
  delete (window as unknown as Record<string, unknown>).__ZENTRAVOX_BRIDGE__;
});

describe("voice page", () => {
  it("choosing the computer microphone while the trigger mode is manual stores hold", async () => {
    const bridge = desktop(library({ trigger_mode: "manual" }));
    await open_voice();
    expect(screen.getByRole("radio", { name: "手动控制" }).getAttribute("aria-checked")).toBe("true");
    fireEvent.click(document.querySelector('[data-mic="computer"]')!);
    await waitFor(() => expect(feedback()).toBe("语音设置已保存"));
    expect(saved_voice(bridge)).toMatchObject({ mic_source: "computer", trigger_mode: "hold" });
    expect(screen.queryByRole("radio", { name: "手动控制" })).toBeNull();
    expect(screen.queryByText("遥控器麦克风与增益")).toBeNull();
  });

  it("a remote without a voice protocol cannot choose its microphone and has no Manual", async () => {
    desktop(library({ mic_source: "computer" }, { voice_protocol: null }));
    await open_voice();
    const card = document.querySelector('[data-mic="remote"]') as HTMLButtonElement;
    expect(card.disabled).toBe(true);
    expect(card.textContent).toContain("当前遥控器不支持自带麦克风，请用电脑麦克风");
    expect(screen.getAllByRole("radio").map((r) => r.textContent)).not.toContain("手动控制");
  });

  it("a saved device that is not listed reads as saved, not detected, with the warning badge", async () => {
    const bridge = desktop(library({ output_device: "USB Speakers" }));
    bridge.answer("check_audio_device_ready", () => Promise.reject("未找到指定的音频输出设备「USB Speakers」，请检查音频路由设置或改选「用电脑麦克风」。"));
    await open_voice();
    const select = screen.getByLabelText("语音输出播放设备") as HTMLSelectElement;
    expect([...select.options].map((o) => o.textContent)).toContain("当前配置：USB Speakers（未检测到）");
    expect(select.value).toBe("USB Speakers");
    await waitFor(() => expect(document.querySelector(".zx-pill-warn")?.textContent).toBe("所选输出设备未找到"));
    expect(screen.getByText(/未找到指定的音频输出设备「USB Speakers」/)).toBeTruthy();
    fireEvent.change(select, { target: { value: "" } });
    await waitFor(() => expect(saved_voice(bridge).output_device).toBe(""));
    await waitFor(() => expect(document.querySelector(".zx-card-badge .zx-pill-ok")?.textContent).toBe("虚拟麦克风已就绪"));
  });

  it("with atv_voice, the remote microphone and toggle, the three-second note shows", async () => {
    desktop(library({ record_mode: "toggle" }, { voice_protocol: "atv_voice" }));
    await open_voice();
    expect(document.querySelector("[data-atv-note]")!.textContent).toContain("开头约 3 秒收不到声音");
    fireEvent.click(screen.getByRole("radio", { name: "按住说话，松开结束" }));
    await waitFor(() => expect(document.querySelector("[data-atv-note]")).toBeNull());
  });

  it("the gain slider stores every change; the meter follows voice events", async () => {
    const bridge = desktop(library({}));
    await open_voice();
    const slider = screen.getByLabelText("语音增益") as HTMLInputElement;
    fireEvent.input(slider, { target: { value: "13" } });
    fireEvent.input(slider, { target: { value: "14" } });
    await waitFor(() => expect(bridge.calls_of("save_library")).toHaveLength(2));
    expect(bridge.calls_of("save_library").map((c) => (c.args as { library: RemoteLibrary }).library.remotes[0].voice.gain_db)).toEqual([13, 14]);
    act(() => bridge.emit("zentravox://event", { type: "voice_active", active: true }));
    act(() => bridge.emit("zentravox://event", { type: "voice_level", level: 140 }));
    expect(document.querySelector("[data-level]")!.textContent).toBe("100%");
    expect((document.querySelector("[data-wav-choose]") as HTMLButtonElement).disabled).toBe(true);
    bridge.answer("emergency_stop_voice", null);
    fireEvent.click(screen.getByText("紧急结束语音"));
    await waitFor(() => expect(feedback()).toBe("已紧急停止当前语音并释放快捷键"));
    act(() => bridge.emit("zentravox://event", { type: "voice_active", active: false }));
    expect(document.querySelector("[data-level]")!.textContent).toBe("0%");
    expect(screen.getByText("等待语音键")).toBeTruthy();
  });
});

describe("voice page in English", () => {
  it("shows no Chinese text of its own", async () => {
    set_language_pref("en", { store: false });
    const lib = library({ record_mode: "toggle", output_device: "Gone" }, { voice_protocol: "atv_voice", name: "Living Room" });
    lib.settings.language = "en";
    const bridge = desktop(lib);
    bridge.answer("list_running_apps", [{ app_id: "com.tencent.xinWeChat", name: "WeChat", pid: 1 }]);
    render(<App />);
    await waitFor(() => expect(document.querySelector('[data-nav="voice"]:not([disabled])')).not.toBeNull());
    fireEvent.click(document.querySelector('[data-nav="voice"]')!);
    await screen.findByText("Voice Source");
    await waitFor(() => expect((screen.getByText("+ Add App") as HTMLButtonElement).disabled).toBe(false));
    const page = document.querySelector('[data-page="voice"]') as HTMLElement;
    const texts = [page.textContent ?? "", ...[...page.querySelectorAll("[aria-label]")].map((e) => e.getAttribute("aria-label") ?? "")];
    expect(texts[0]).toContain("Tap-to-Toggle loses the first ~3 s");
    expect(texts[0]).toContain("Saved: Gone (not detected)");
    expect(texts.join("\n")).not.toMatch(/[\u4e00-\u9fff]/);
  });
});

describe("WAV test on the page", () => {
  it("a file one byte over 24 MiB is refused before any command", async () => {
    const bridge = desktop(library({}));
    await open_voice();
    const file = new File([], "long.wav");
    Object.defineProperty(file, "size", { value: 25_165_825 });
    choose_file(file);
    await waitFor(() => expect(feedback()).toBe("录音文件太大，请用 60 秒以内的 WAV"));
    expect(bridge.calls_of("start_wav_test")).toHaveLength(0);
  });

  it("sends the bytes as base64, shows the playing time, and stop calls the program", async () => {
    const bridge = desktop(library({}));
    const answer = deferred<number>();
    bridge.answer("start_wav_test", () => answer.promise);
    bridge.answer("stop_wav_test", null);
    await open_voice();
    choose_file(new File([new Uint8Array([82, 73, 70, 70, 1, 2, 3])], "t.wav", { type: "audio/wav" }));
    await waitFor(() => expect(bridge.calls_of("start_wav_test")).toHaveLength(1));
    expect(bridge.calls_of("start_wav_test")[0].args).toEqual({ wav: btoa("RIFF\x01\x02\x03") });
    answer.resolve(1.5);
    await waitFor(() => expect(feedback()).toBe("正在播放 1.5 秒录音到虚拟麦克风，请看识别软件是否出字"));
    expect(document.querySelector("[data-wav-caption]")!.textContent).toBe("正在把录音送进虚拟麦克风…");
    expect((document.querySelector("[data-wav-choose]") as HTMLButtonElement).disabled).toBe(true);
    fireEvent.click(screen.getByText("停止测试"));
    await waitFor(() => expect(bridge.calls_of("stop_wav_test")).toHaveLength(1));
    expect(screen.queryByText("停止测试")).toBeNull();
    expect((document.querySelector("[data-wav-input]") as HTMLInputElement).value).toBe("");
  });

  it("a file the program refuses shows its text as an error", async () => {
    const bridge = desktop(library({}));
    bridge.answer("start_wav_test", () => Promise.reject("录音文件格式无法识别：缺少 RIFF 头"));
    await open_voice();
    choose_file(new File([], "empty.wav"));
    await waitFor(() => expect(feedback()).toBe("录音文件格式无法识别：缺少 RIFF 头"));
    expect(bridge.calls_of("start_wav_test")[0].args).toEqual({ wav: "" });
    expect(document.querySelector(".zx-feedback-error")).not.toBeNull();
  });
});

describe("chat focus on the pages", () => {
  it("on the settings page every control is disabled until the snapshot loads, and stays so after a failed read", async () => {
    const bridge = desktop(library({}));
    bridge.fail("get_chat_focus_snapshot", "读取 chat-focus.json 失败（已保护原文件未被覆盖）：bad");
    bridge.answer("get_update_settings", { current_version: "1.0.0", auto_check: true, feed_url: "", default_feed_url: "" });
    render(<App />);
    await waitFor(() => expect(document.querySelector('[data-nav="settings"]')).not.toBeNull());
    fireEvent.click(document.querySelector('[data-nav="settings"]')!);
    await screen.findByText("聊天输入框自动聚焦");
    await waitFor(() => expect(document.querySelector("[data-chat-focus-error]")).not.toBeNull());
    expect(document.querySelector("[data-chat-focus-error]")!.textContent).toContain(
      "读取聊天输入框配置失败，已锁定编辑以保护原配置：读取 chat-focus.json 失败（已保护原文件未被覆盖）：bad",
    );
    const controls = [...document.querySelectorAll("[data-chat-focus] button, [data-chat-focus] select")] as HTMLButtonElement[];
    expect(controls.filter((c) => c.textContent !== "重试加载").every((c) => c.disabled)).toBe(true);
    bridge.answer("reload_chat_focus_snapshot", { config: { enabled: true, voice_auto_focus: false, apps: {} }, revision: "cf1" });
    fireEvent.click(screen.getByText("重试加载"));
    await waitFor(() => expect(document.querySelector("[data-chat-focus-error]")).toBeNull());
    expect(screen.getByRole("switch", { name: "切换回聊天应用时自动聚焦输入框" }).getAttribute("aria-checked")).toBe("true");
    expect(bridge.calls_of("save_chat_focus_config")).toHaveLength(0);
  });

  it("on the voice page adds an app, polls statuses every 1.5 s and shows one differing in case on its entry", async () => {
    const bridge = desktop(library({}));
    bridge.answer("save_chat_focus_config", (args: Record<string, unknown>) => `cf-${(args.expectedRevision as string) ?? "none"}`);
    await open_voice();
    await waitFor(() => expect((screen.getByText("+ 添加应用") as HTMLButtonElement).disabled).toBe(false));
    fireEvent.click(screen.getByText("+ 添加应用"));
    await waitFor(() => expect(feedback()).toBe("已将「微信」加入聊天输入框聚焦列表"));
    expect(bridge.calls_of("save_chat_focus_config")[0].args).toEqual({
      config: { enabled: false, voice_auto_focus: true, apps: { "com.tencent.xinWeChat": { name: "微信", mode: "auto", enabled: true } } },
      expectedRevision: "cf0",
    });
    expect(screen.getByText("暂无更多运行中的应用")).toBeTruthy();
    bridge.answer("get_chat_focus_status", [{ app: "com.tencent.xinwechat", code: "manual_needed", message: "请学习输入框", at_ms: 1 }]);
    const polls = bridge.calls_of("get_chat_focus_status").length;
    await waitFor(() => expect(document.querySelector("[data-entry-status]")?.textContent).toBe("最近一次：请学习输入框"), { timeout: 4000 });
    expect(bridge.calls_of("get_chat_focus_status").length).toBeGreaterThan(polls);
    expect(document.querySelector("[data-entry-status]")!.getAttribute("data-entry-status")).toBe("warn");
    fireEvent.click(screen.getByRole("switch", { name: "切换回聊天应用时自动聚焦输入框" }));
    await waitFor(() => expect(bridge.calls_of("save_chat_focus_config")).toHaveLength(2));
    expect(bridge.calls_of("save_chat_focus_config")[1].args.expectedRevision).toBe("cf-cf0");
    await waitFor(() => expect(document.querySelector(".zx-chat-focus .zx-card-badge")!.textContent).toBe("已启用（1）"));
  });
  it("learning an input box opens the picker fixed to the app and op, and stores the pick as a manual entry", async () => {
    const bridge = desktop(library({}));
    bridge.answer("get_chat_focus_snapshot", {
      config: { enabled: true, voice_auto_focus: true, apps: { "com.tencent.xinWeChat": { name: "微信", mode: "manual", enabled: false, locator: { old: true } } } },
      revision: "cf0",
    });
    bridge.answer("probe_ui_element", (args: Record<string, unknown>) => ({
      application: args.targetApp,
      spec: { app_name: "微信", role: "AXTextArea", label: "消息输入", signature: "struct:AXWindow/AXTextArea[0]" },
    }));
    bridge.answer("save_chat_focus_config", "cf1");
    await open_voice();
    await waitFor(() => expect(document.querySelector("[data-entry-line]")?.textContent).toBe("检测到旧版手动定位规则，请点「重新学习输入框」完成升级 · 聊天记录区域：自动识别"));
    fireEvent.click(screen.getByText("重新学习输入框…"));
    const dialog = await screen.findByRole("dialog", { name: "学习「微信」的聊天输入框" });
    expect(dialog.querySelector('[data-field="op"]')).toBeNull();
    expect(dialog.querySelector('[data-field="app"]')).toBeNull();
    fireEvent.click(dialog.querySelector("[data-capture-start]")!);
    await waitFor(() => expect((screen.getByText("保存控件动作") as HTMLButtonElement).disabled).toBe(false), { timeout: 5000 });
    expect(bridge.calls_of("probe_ui_element")[0].args).toEqual({ targetApp: "com.tencent.xinWeChat", op: "composer" });
    fireEvent.click(screen.getByText("保存控件动作"));
    await waitFor(() => expect(feedback()).toBe("已学会「微信」的聊天输入框"));
    expect((bridge.calls_of("save_chat_focus_config")[0].args.config as { apps: Record<string, unknown> }).apps["com.tencent.xinWeChat"]).toEqual({
      name: "微信",
      mode: "manual",
      enabled: true,
      spec: { app_name: "微信", role: "AXTextArea", label: "消息输入", signature: "struct:AXWindow/AXTextArea[0]" },
    });
    expect(document.querySelector("[data-entry-line]")!.textContent).toBe("输入框：已学习（消息输入） · 聊天记录区域：自动识别");
    expect(screen.queryByRole("dialog")).toBeNull();
  });
});
