import { afterEach, describe, expect, it, vi } from "vitest";
import { app_version, invoke_command, on_drag_drop, read_drag_event } from "../src/bridge/bridge";
import * as commands from "../src/bridge/commands";
import { init_theme, set_theme_pref, THEME_KEY, theme_pref } from "../src/theme/theme";
import { MockBridge } from "./mock_bridge";

afterEach(() => {
  delete (window as unknown as Record<string, unknown>).__ZENTRAVOX_BRIDGE__;
  window.localStorage.clear();
  vi.restoreAllMocks();
});

describe("command wrappers", () => {
  it("preview answers from the demo data and rejects what has no preview", async () => {
    await expect(invoke_command("anything")).rejects.toThrow("preview-mode");
    expect(app_version()).toBe("preview");
    expect((await commands.load_library_snapshot()).library.remotes[0].name).toBe("客厅遥控器");
    expect(await commands.save_library({ version: 2, active: "", remotes: [], settings: {} }, "r7")).toBe("r7");
    expect(await commands.get_foreground_app()).toBe("com.apple.Safari");
    expect((await commands.get_update_settings()).current_version).toBe("1.0.0");
    await expect(commands.export_logs()).rejects.toThrow("预览模式不支持导出日志");
    await expect(commands.start_wav_test("")).rejects.toThrow("预览模式不支持录音测试");
    await expect(commands.rectify_remote_photo([], 1, 1, [])).rejects.toThrow("preview-mode");
    const backup = JSON.parse(await commands.export_remote_backup_json("remote", "demo-remote"));
    expect(backup).toMatchObject({ format: "zentravox.backup.v1", scope: "remote", active: "demo-remote" });
  });

  it("a command the program does not know fails like any other, and fallbacks apply", async () => {
    const bridge = new MockBridge().install();
    await expect(commands.get_source_status()).rejects.toThrow("Command get_source_status not found");
    expect(await commands.list_common_actions()).toHaveLength(17);
    expect(await commands.list_mac_shortcuts()).toEqual(["专注模式", "晚安模式"]);
    expect(await commands.get_hud_snapshot()).toEqual({ kind: "hidden" });
    expect(await commands.key_topup_status()).toEqual({ supported: false, installed: false });
    expect(await commands.check_audio_device_ready("X")).toEqual({ ok: false, error: "Command check_audio_device_ready not found" });
    await commands.set_ui_locale("en");
    await commands.open_backups_folder();
    bridge.answer("list_mac_shortcuts", { not: "a list" });
    expect(await commands.list_mac_shortcuts()).toEqual(["专注模式", "晚安模式"]);
  });

  it("open_external_url shows the program's refusal in the desktop and never opens a tab there", async () => {
    const open = vi.spyOn(window, "open").mockReturnValue(null);
    await commands.open_external_url("https://example.org/");
    expect(open).toHaveBeenCalledWith("https://example.org/", "_blank", "noopener,noreferrer");
    open.mockClear();
    new MockBridge().install().fail("open_external_url", "地址必须以 https:// 开头");
    await expect(commands.open_external_url("http://example.org/")).rejects.toThrow("地址必须以 https:// 开头");
    expect(open).not.toHaveBeenCalled();
  });

  it("set_learn_mode calls run one after the other and ignore failures", async () => {
    const bridge = new MockBridge().install();
    const order: string[] = [];
    let release!: () => void;
    bridge.answer("set_learn_mode", (args: Record<string, unknown>) => {
      order.push(`start ${args.enabled}`);
      return args.enabled ? new Promise<void>((r) => (release = () => (order.push("end true"), r()))) : Promise.reject("busy");
    });
    const a = commands.set_learn_mode(true, { targetVendor: 1046 });
    const b = commands.set_learn_mode(false);
    await Promise.resolve();
    await Promise.resolve();
    expect(order).toEqual(["start true"]);
    release();
    await a;
    await b;
    expect(order).toEqual(["start true", "end true", "start false"]);
    expect(bridge.calls_of("set_learn_mode")[0].args).toMatchObject({ targetVendor: 1046, targetProduct: null });
  });

  it("phone commands change the preview record", async () => {
    const status = await commands.phone_remote_set_enabled(true);
    expect(status).toMatchObject({ enabled: true, running: true });
    expect(status.pair_uri).toBe(`quobble://${status.host_ip}:8765?token=${status.token}`);
    const moved = await commands.phone_remote_update_settings({ preferred_port: 9000, preferred_ip: "" });
    expect(moved).toMatchObject({ port: 9000, preferred_ip: null, host_ip: status.all_ips[0] });
    const app = await commands.phone_remote_add_app("", "C:/Tools/My Editor.EXE");
    expect(app).toEqual({ id: "my_editor", name: "My Editor", path: "C:/Tools/My Editor.EXE" });
    expect(await commands.phone_remote_import_modes_json('{"custom_modes":[1,2]}')).toEqual({ count: 2, delivered: 0 });
    await expect(commands.phone_remote_import_modes_json("not json")).rejects.toThrow("这不是Quobble的配置文件");
    await commands.phone_remote_set_enabled(false);
  });
});

describe("drag and drop", () => {
  it.each([
    [{ type: "hover" }, { type: "hover" }],
    [{ type: "enter" }, { type: "hover" }],
    [{ type: "drop", paths: ["/a b/c.png", 5, "/d"] }, { type: "drop", paths: ["/a b/c.png", "/d"] }],
    [{ type: "drop" }, { type: "drop", paths: [] }],
    [{ type: "weird" }, { type: "leave" }],
    [null, { type: "leave" }],
    ["drop", { type: "leave" }],
  ])("%j reads as %j", (raw, expected) => {
    expect(read_drag_event(raw)).toEqual(expected);
  });

  it("subscribes through the bridge and hands on normalised events, 500 paths included", async () => {
    const bridge = new MockBridge().install();
    const seen: unknown[] = [];
    const unlisten = await on_drag_drop((e) => seen.push(e));
    const paths = Array.from({ length: 500 }, (_, i) => `/tmp/f${i}`);
    bridge.drag({ type: "hover" });
    bridge.drag({ type: "drop", paths });
    unlisten();
    bridge.drag({ type: "leave" });
    expect(seen).toEqual([{ type: "hover" }, { type: "drop", paths }]);
  });
});

describe("theme", () => {
  it("sets data-theme and the window's theme only when the preference changes; auto clears it", () => {
    const bridge = new MockBridge().install();
    window.localStorage.setItem(THEME_KEY, "dark");
    init_theme();
    expect(document.documentElement.getAttribute("data-theme")).toBe("dark");
    expect(bridge.themes).toEqual(["dark"]);
    set_theme_pref("dark");
    set_theme_pref("blue");
    expect(theme_pref()).toBe("auto");
    set_theme_pref("light");
    expect(bridge.themes).toEqual(["dark", null, "light"]);
    expect(document.documentElement.getAttribute("data-theme")).toBe("light");
    expect(window.localStorage.getItem(THEME_KEY)).toBe("light");
  });
});
