import { cleanup, fireEvent, render, screen, waitFor } from "@testing-library/preact";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { App } from "../src/app/App";
import { demo_library } from "../src/bridge/demo_data";
import type { RemoteLibrary } from "../src/bridge/types";
import { set_language_pref } from "../src/i18n/language";
import { MockBridge } from "./mock_bridge";

beforeEach(() => {
  vi.spyOn(navigator, "languages", "get").mockReturnValue(["zh-CN"]);
  set_language_pref("zh-CN", { store: false });
});

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
  delete (window as unknown as Record<string, unknown>).__ZENTRAVOX_BRIDGE__;
});

describe("edit-layout dialog", () => {
  it("links and unlinks connections, never the last, and learns on the last linked one", async () => {
    const bridge = new MockBridge().install();
    bridge.answer("load_library_snapshot", () => ({ library: demo_library(), revision: "r0" }));
    bridge.answer("set_learn_mode", null);
    bridge.answer("save_library", () => "r1");
    bridge.answer("list_detected_devices", [
      { id: "usb:0416:0602", name: "专用 USB 接收器", transport: "USB", vendor: 1046, product: 1538, voice_protocol: null, exclusive_ready: true, needs_takeover: false },
      { id: "ble:aa:bb:cc:dd:ee:ff", name: "蓝牙遥控器", transport: "Bluetooth LE", vendor: 7, product: 9, vendor_id_source: "bluetooth", voice_protocol: null, exclusive_ready: true, needs_takeover: false },
    ]);
    render(<App />);
    await waitFor(() => expect(document.querySelector('[data-nav="remotes"]')).not.toBeNull());
    fireEvent.click(document.querySelector('[data-nav="remotes"]')!);
    fireEvent.click(await screen.findByText("补录按键 / 照片"));
    await screen.findByText("补录按键与照片 · 客厅遥控器");
    expect(screen.getByText("当前共 30 颗按键")).toBeTruthy();
    await waitFor(() => expect(bridge.calls_of("set_learn_mode").length).toBe(1));
    expect(bridge.calls_of("set_learn_mode")[0]!.args).toMatchObject({ enabled: true, targetVendor: 1046, targetTransport: "usb" });
    fireEvent.click(screen.getByText("+ 蓝牙遥控器（Bluetooth LE）"));
    await waitFor(() => expect(screen.getByText("✓ 蓝牙遥控器（Bluetooth LE）")).toBeTruthy());
    await waitFor(() => expect(bridge.calls_of("set_learn_mode").length).toBe(3));
    expect(bridge.calls_of("set_learn_mode")[2]!.args).toMatchObject({ enabled: true, targetVendor: 7, targetProduct: 9, targetTransport: "ble" });
    fireEvent.click(screen.getByText("✓ 专用 USB 接收器（USB）"));
    await waitFor(() => expect(screen.getByText("+ 专用 USB 接收器（USB）")).toBeTruthy());
    fireEvent.click(screen.getByText("✓ 蓝牙遥控器（Bluetooth LE）"));
    expect(screen.getByText("✓ 蓝牙遥控器（Bluetooth LE）")).toBeTruthy();
    fireEvent.click(screen.getByText("保存修改"));
    await waitFor(() => expect(document.querySelector(".zx-feedback-text")?.textContent).toBe("已更新遥控器「客厅遥控器」按键与布局"));
    const saved = (bridge.calls_of("save_library").at(-1)!.args as { library: RemoteLibrary }).library;
    expect(saved.remotes[0]!.connections).toEqual([{ transport: "蓝牙", vendor: 7, product: 9, vendor_id_source: "bluetooth" }]);
    expect(bridge.calls_of("set_learn_mode").at(-1)!.args).toMatchObject({ enabled: false, targetVendor: null });
  });

  it("a failed save keeps the dialog open with its message", async () => {
    const bridge = new MockBridge().install();
    bridge.answer("load_library_snapshot", () => ({ library: demo_library(), revision: "r0" }));
    bridge.fail("save_library", "配置文件已被其他进程（如命令行工具）修改，请刷新后再保存以避免覆盖外部更改");
    render(<App />);
    await waitFor(() => expect(document.querySelector('[data-nav="remotes"]')).not.toBeNull());
    fireEvent.click(document.querySelector('[data-nav="remotes"]')!);
    fireEvent.click(await screen.findByText("补录按键 / 照片"));
    fireEvent.click(await screen.findByText("保存修改"));
    await screen.findByText("保存失败，具体原因见窗口底部的错误提示。");
    expect(screen.getByText("补录按键与照片 · 客厅遥控器")).toBeTruthy();
  });
});
