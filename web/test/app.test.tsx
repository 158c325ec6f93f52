import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/preact";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { App } from "../src/app/App";
import { demo_library } from "../src/bridge/demo_data";
import type { RemoteLibrary } from "../src/bridge/types";
import { is_hud_hash } from "../src/boot";
import { set_language_pref } from "../src/i18n/language";
import { MockBridge } from "./mock_bridge";

const empty: RemoteLibrary = { version: 2, active: "", remotes: [], settings: {} };

function desktop(library: RemoteLibrary | (() => unknown), phoneEnabled = false): MockBridge {
  const bridge = new MockBridge().install();
  bridge.answer("load_library_snapshot", typeof library === "function" ? library : () => ({ library, revision: "r0" }));
  bridge.answer("get_source_status", { keys: { state: "ready" }, voice: { state: "ready" } });
  bridge.answer("get_permissions_status", {
    accessibility_granted: true,
    input_monitoring_granted: true,
    virtual_mic_installed: true,
    driver_service_installed: true,
    platform: "darwin",
  });
  bridge.answer("phone_remote_status", { enabled: phoneEnabled, running: phoneEnabled, clients: [], host_ip: "192.0.2.1", port: 8765 });
  return bridge;
}

function press(key: string) {
  act(() => {
    window.dispatchEvent(new KeyboardEvent("keydown", { key, metaKey: true, bubbles: true }));
  });
}

const current_title = () => document.querySelector(".zx-title")?.textContent;

beforeEach(() => {
  // A library without a language setting follows the system: a Chinese one here.
  vi.spyOn(navigator, "languages", "get").mockReturnValue(["zh-CN"]);
  set_language_pref("zh-CN", { store: false });
});

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
  delete (window as unknown as Record<string, unknown>).__ZENTRAVOX_BRIDGE__;
});

describe("application shell", () => {
  it("preview shows the demo remote on the remotes page", async () => {
    render(<App />);
    await waitFor(() => expect(document.querySelector(".zx-side-remote-name")?.textContent).toBe("客厅遥控器"));
    press("1");
    await screen.findByText("USB · 28 颗可配置按键");
    expect(document.querySelector(".zx-thumb img")?.getAttribute("src")).toMatch(/default-remote/);
  });

  it("with no remote ⌘2 opens the remotes page and mapping and voice are disabled", async () => {
    desktop(empty);
    render(<App />);
    await waitFor(() => expect(current_title()).toBe("我的遥控器"));
    press("2");
    expect(current_title()).toBe("我的遥控器");
    expect((document.querySelector('[data-nav="mapping"]') as HTMLButtonElement).disabled).toBe(true);
    expect((document.querySelector('[data-nav="voice"]') as HTMLButtonElement).disabled).toBe(true);
    screen.getByText(/还没有添加任何控制设备/);
  });

  it("with the phone remote off ⌘3 opens the voice page; with it on, the phone page", async () => {
    desktop(demo_library());
    render(<App />);
    await screen.findByText("按键已就绪");
    press("3");
    expect(current_title()).toBe("语音设置");
    cleanup();
    desktop(demo_library(), true);
    render(<App />);
    await waitFor(() => expect(document.querySelector('[data-nav="phone"]')).not.toBeNull());
    press("3");
    expect(current_title()).toBe("微信扫码遥控");
  });

  it("a damaged library shows the banner; backing up without a path lifts the lock", async () => {
    let calls = 0;
    const bridge = desktop(() => (++calls === 1 ? Promise.reject("配置文件解析失败：bad") : { library: empty, revision: "r1" }));
    bridge.answer("recover_corrupt_config", null);
    render(<App />);
    const alert = await screen.findByRole("alert");
    expect(alert.textContent).toContain("配置文件解析失败：bad");
    expect(current_title()).toBe("我的遥控器");
    fireEvent.click(screen.getByText("备份原文件并重置"));
    // The setup guide opens over the empty library, so the message also shows as a toast.
    await waitFor(() => expect(document.querySelector(".zx-feedback-text")?.textContent).toBe("已解除只读保护，可重新配置或导入备份"));
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it("library texts, errors and toasts render as text", async () => {
    const lib = demo_library();
    const markup = '<img src=x onerror="window.__hit=1">';
    lib.remotes[0].name = markup + "x".repeat(10000);
    const bridge = desktop(lib);
    render(<App />);
    await waitFor(() => expect(document.querySelector(".zx-side-remote-name")?.textContent?.startsWith(markup)).toBe(true));
    bridge.emit("zentravox://event", { type: "toast", message: markup, is_error: true });
    await waitFor(() => expect(document.querySelector(".zx-feedback-text")?.textContent).toBe(markup));
    expect(document.querySelectorAll("img[src='x']")).toHaveLength(0);
    expect((window as unknown as { __hit?: number }).__hit).toBeUndefined();
  });

  it("mistyped events and wrongly shaped answers leave a working page", async () => {
    const bridge = desktop(demo_library());
    bridge.answer("get_source_status", "not an object");
    render(<App />);
    await waitFor(() => expect(document.querySelector(".zx-side-remote-name")?.textContent).toBe("客厅遥控器"));
    for (const payload of [null, 5, "x", { type: 3 }, { type: "battery", remote_id: 1 }, { type: "key_pressed" }, { type: "toast" }]) {
      bridge.emit("zentravox://event", payload);
    }
    bridge.emit("zentravox://navigate", { target: 9 });
    bridge.emit("zentravox://locale-changed", null);
    bridge.emit("zentravox://event", { type: "battery", remote_id: "demo-remote", percent: 15 });
    await screen.findByText("电量低 15%");
    expect(screen.getByText("等待遥控器接入")).toBeTruthy();
  });

  it("a key press shows its feedback; a second remote's open mapping saves it as active", async () => {
    const lib = demo_library();
    lib.remotes.push({ ...lib.remotes[0], id: "second", name: "卧室遥控器" });
    const bridge = desktop(lib);
    bridge.answer("save_library", () => "r2");
    render(<App />);
    await screen.findByLabelText("切换当前遥控器");
    bridge.emit("zentravox://event", { type: "key_pressed", button_id: "tv-ok", button_name: "确定", down: true, layer_name: "VS Code", configured: false });
    await screen.findByText("已收到「确定」按键（VS Code 层），未配置动作");
    press("1");
    const card = document.querySelector('[data-remote="second"]')!;
    fireEvent.click(card.querySelector(".zx-remote-actions button")!);
    await waitFor(() => expect(current_title()).toBe("按键映射"));
    expect(bridge.calls_of("save_library")[0].args.library).toMatchObject({ active: "second" });
  });

  it("renaming through the prompt saves once, and the same name saves nothing", async () => {
    const bridge = desktop(demo_library());
    bridge.answer("save_library", () => "r2");
    render(<App />);
    await screen.findByText("按键已就绪");
    press("1");
    fireEvent.click(await screen.findByText("重命名"));
    const input = (await screen.findByPlaceholderText("输入新的遥控器名称")) as HTMLInputElement;
    fireEvent.click(screen.getByText("保存名称"));
    await waitFor(() => expect(screen.queryByPlaceholderText("输入新的遥控器名称")).toBeNull());
    expect(bridge.calls_of("save_library")).toHaveLength(0);
    fireEvent.click(screen.getByText("重命名"));
    const again = (await screen.findByPlaceholderText("输入新的遥控器名称")) as HTMLInputElement;
    expect(again).not.toBe(input);
    fireEvent.input(again, { target: { value: "  书房遥控器 " } });
    fireEvent.click(screen.getByText("保存名称"));
    await screen.findByText("已重命名为「书房遥控器」");
    expect(bridge.calls_of("save_library")).toHaveLength(1);
    screen.getByText("撤销上一步");
  });

  it("in English device names and transports are rendered", async () => {
    set_language_pref("en", { store: false });
    const lib = demo_library();
    lib.settings = { language: "en" };
    lib.remotes[0].name = "蓝牙遥控器 (1)";
    lib.remotes[0].connections = [{ transport: "蓝牙", vendor: 1, product: 2 }];
    desktop(lib);
    render(<App />);
    await screen.findByText("Keys ready");
    press("1");
    await screen.findByText("Bluetooth · 28 configurable keys");
    expect(screen.getAllByText("Bluetooth Remote (1)").length).toBeGreaterThan(0);
  });
});

describe("window face", () => {
  it.each([
    ["#hud", true],
    ["#HUD", true],
    ["#Hud", true],
    ["", false],
    ["#hudx", false],
    ["#settings", false],
  ])("%j selects the HUD: %s", (hash, hud) => {
    expect(is_hud_hash(hash)).toBe(hud);
  });
});
