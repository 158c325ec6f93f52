import { cleanup, fireEvent, render, screen, waitFor } from "@testing-library/preact";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { AddDeviceDialog, type AddDeviceProps } from "../src/add_device/AddDeviceDialog";
import { set_language_pref } from "../src/i18n/language";
import type { LearnedKey } from "../src/state/learned_keys";
import { MockBridge, deferred } from "./mock_bridge";

beforeEach(() => {
  vi.spyOn(navigator, "languages", "get").mockReturnValue(["zh-CN"]);
  set_language_pref("zh-CN", { store: false });
});

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
  delete (window as unknown as Record<string, unknown>).__ZENTRAVOX_BRIDGE__;
});

const receiver = { id: "usb:0416:0602", name: "专用 USB 接收器", transport: "USB", vendor: 1046, product: 1538, voice_protocol: "usb-0416-0602", exclusive_ready: true, needs_takeover: false };

function props(over: Partial<AddDeviceProps> = {}): AddDeviceProps {
  return {
    learned: null,
    keysDropped: null,
    phoneEnabled: false,
    onChoosePhone: async () => {},
    onClose: () => {},
    onCreated: async () => true,
    ...over,
  };
}

describe("add-device dialog", () => {
  it("tests the receiver with learn mode and enables the photo step after a clean press", async () => {
    const bridge = new MockBridge().install();
    bridge.answer("list_detected_devices", [receiver]).answer("set_learn_mode", null).answer("list_bt_dongles", []).answer("list_unlisted_devices", []);
    const view = render(<AddDeviceDialog {...props()} />);
    await screen.findByText("已检测到 1 台");
    fireEvent.click(screen.getByText("选择物理遥控器 →"));
    expect((screen.getByRole("textbox") as HTMLInputElement).value).toBe("专用 USB 接收器");
    fireEvent.click(screen.getByText("下一步"));
    await screen.findByText("正在测试：专用 USB 接收器");
    await waitFor(() => expect(bridge.calls_of("set_learn_mode").length).toBe(1));
    expect(bridge.calls_of("set_learn_mode")[0]!.args).toEqual({
      enabled: true,
      targetVendor: 1046,
      targetProduct: 1538,
      targetBleAddress: null,
      targetTransport: "usb",
      targetSourceId: "usb:0416:0602",
    });
    const next = () => screen.getByText("下一步：照片学键") as HTMLButtonElement;
    expect(next().disabled).toBe(true);
    const key = (seq: number, down: boolean): LearnedKey => ({ trigger: "hid:7:30", down, rawPacket: null, seq });
    view.rerender(<AddDeviceDialog {...props({ learned: key(1, true) })} />);
    await screen.findByText("已经收到按下。请松开；若仍卡在这一步，可换一个普通键再试。");
    view.rerender(<AddDeviceDialog {...props({ learned: key(2, false) })} />);
    await screen.findByText("已确认能读到这只遥控器");
    expect(next().disabled).toBe(false);
    expect(screen.getByText(/这只遥控器属于第 1 类「2.4G 接收器遥控器」/)).toBeTruthy();
    fireEvent.click(screen.getByText("上一步：换设备"));
    await waitFor(() => expect(bridge.calls_of("set_learn_mode").at(-1)!.args).toMatchObject({ enabled: false, targetVendor: null }));
  });

  it("the photo step keeps learn mode on: the connection test's clean-up runs before the photo turns it on", async () => {
    const bridge = new MockBridge().install();
    bridge.answer("list_detected_devices", [receiver]).answer("set_learn_mode", null).answer("list_bt_dongles", []).answer("list_unlisted_devices", []);
    const view = render(<AddDeviceDialog {...props()} />);
    await screen.findByText("已检测到 1 台");
    fireEvent.click(screen.getByText("选择物理遥控器 →"));
    fireEvent.click(screen.getByText("下一步"));
    await screen.findByText("正在测试：专用 USB 接收器");
    const key = (seq: number, down: boolean): LearnedKey => ({ trigger: "hid:7:30", down, rawPacket: null, seq });
    view.rerender(<AddDeviceDialog {...props({ learned: key(1, true) })} />);
    await screen.findByText("已经收到按下。请松开；若仍卡在这一步，可换一个普通键再试。");
    view.rerender(<AddDeviceDialog {...props({ learned: key(2, false) })} />);
    await screen.findByText("已确认能读到这只遥控器");
    fireEvent.click(screen.getByText("下一步：照片学键"));
    await waitFor(() => expect(bridge.calls_of("set_learn_mode").length).toBeGreaterThanOrEqual(3));
    await new Promise((resolve) => setTimeout(resolve, 50));
    const calls = bridge.calls_of("set_learn_mode").map((c) => (c.args as { enabled: boolean }).enabled);
    expect(calls.at(-1)).toBe(true);
    expect(calls.slice(-2)).toEqual([false, true]);
  });

  it("the dongle section shares one busy flag and a connection answer joins the device list", async () => {
    const bridge = new MockBridge().install();
    const scan = deferred<unknown>();
    bridge
      .answer("list_detected_devices", [])
      .answer("list_unlisted_devices", [])
      .answer("list_bt_dongles", [{ vendor: 0x0bda, product: 0x8771, label: "USB 蓝牙棒 (0BDA:8771)" }])
      .answer("scan_ble_remotes", () => scan.promise)
      .answer("connect_ble_remote", () => ({ address: "AA:BB:CC:DD:EE:FF", name: "小米遥控器" }));
    render(<AddDeviceDialog {...props()} />);
    fireEvent.click(await screen.findByText("选择物理遥控器 →"));
    await screen.findByText("暂未发现已接入的 USB 或蓝牙遥控器。");
    fireEvent.click(await screen.findByText("扫描蓝牙遥控器"));
    expect((screen.getByText("请稍候…") as HTMLButtonElement).disabled).toBe(true);
    scan.resolve([{ address: "AA:BB:CC:DD:EE:FF", address_type: "random", name: "小米遥控器", rssi: -50, has_hid_uuid: true }, { name: "no address" }]);
    await screen.findByText("已发现 1 个蓝牙设备，点击即可直连");
    fireEvent.click(screen.getByText("信号 -50 dBm · 有按键服务"));
    await screen.findByText("已通过外接蓝牙棒直连 小米遥控器");
    expect(bridge.calls_of("connect_ble_remote")[0]!.args).toEqual({ address: "AA:BB:CC:DD:EE:FF", addressType: "random", name: "小米遥控器" });
    expect(screen.getByText("小米遥控器（蓝牙棒直连）")).toBeTruthy();
    expect((screen.getByText("下一步") as HTMLButtonElement).disabled).toBe(false);
  });

  it("a failed device scan shows the error line", async () => {
    const bridge = new MockBridge().install();
    bridge.fail("list_detected_devices", "权限不足");
    render(<AddDeviceDialog {...props()} />);
    fireEvent.click(await screen.findByText("选择物理遥控器 →"));
    await screen.findByText("扫描本机设备失败：权限不足");
    expect((screen.getByText("下一步") as HTMLButtonElement).disabled).toBe(true);
  });
});
