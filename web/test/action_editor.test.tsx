import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/preact";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { App } from "../src/app/App";
import { demo_library } from "../src/bridge/demo_data";
import type { RawAction, RemoteLibrary } from "../src/bridge/types";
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

function desktop(): MockBridge {
  const bridge = new MockBridge().install();
  let revision = 0;
  bridge.answer("load_library_snapshot", () => ({ library: demo_library(), revision: "r0" }));
  bridge.answer("get_source_status", { keys: { state: "ready" }, voice: { state: "ready" } });
  bridge.answer("list_common_actions", [
    { target: "volume_up", name: "音量 +" },
    { target: "snap_left", name: "窗口靠左" },
  ]);
  bridge.answer("save_library", () => `r${++revision}`);
  return bridge;
}

const saved_button = (bridge: MockBridge, id: string): { action: RawAction; long_action: RawAction } => {
  const calls = bridge.calls_of("save_library");
  const lib = calls[calls.length - 1]!.args.library as RemoteLibrary;
  return lib.remotes[0]!.profiles[0]!.buttons.find((b) => b.id === id)! as never;
};

async function open(bridge: MockBridge, buttonId: string) {
  render(<App />);
  await waitFor(() => expect(document.querySelectorAll(".zx-callout-btn").length).toBe(30));
  fireEvent.click(document.querySelector(`.zx-callout-btn[data-button="${buttonId}"]`)!);
  await waitFor(() => expect(document.querySelector(".zx-palette")).toBeTruthy());
  return bridge;
}

const chip = (id: string) => document.querySelector(`.zx-chip[data-item="${id}"]`) as HTMLButtonElement;

describe("action editor in the inspector", () => {
  it("Windows-only targets never appear; cheat_sheet saves at once", async () => {
    const bridge = await open(desktop(), "tv-number-0");
    expect(chip("common:volume_up")).toBeTruthy();
    expect(chip("common:snap_left")).toBeNull();
    fireEvent.click(chip("cheat_sheet"));
    await waitFor(() => expect(bridge.calls_of("save_library")).toHaveLength(1));
    expect(saved_button(bridge, "tv-number-0").action).toEqual({ kind: "cheat_sheet" });
  });

  it("text saves nothing until 保存文本, and leaving with unsaved text asks first", async () => {
    const bridge = await open(desktop(), "tv-number-0");
    fireEvent.click(chip("text"));
    const area = document.querySelector('[data-field="text"]') as HTMLTextAreaElement;
    expect((screen.getByText("保存文本") as HTMLButtonElement).disabled).toBe(true);
    fireEvent.input(area, { target: { value: "你好" } });
    expect(bridge.calls_of("save_library")).toHaveLength(0);
    fireEvent.click(document.querySelector('.zx-callout-btn[data-button="tv-mute"]')!);
    await screen.findByText("当前文本尚未保存。离开前要保存吗？");
    fireEvent.click(screen.getByText("保存"));
    await waitFor(() => expect(bridge.calls_of("save_library")).toHaveLength(1));
    expect(saved_button(bridge, "tv-number-0").action).toEqual({ kind: "text", text: "你好", enter: false });
    await waitFor(() => expect(document.querySelector(".zx-inspector-name")?.textContent).toBe("静音"));
  });

  it("two dropped files bind the first non-blank path; a failing list shows its text", async () => {
    const bridge = await open(desktop(), "tv-number-0");
    fireEvent.click(chip("file"));
    await act(async () => {});
    act(() => bridge.drag({ type: "over" }));
    expect(screen.getByText("松手即可绑定此路径")).toBeTruthy();
    act(() => bridge.drag({ type: "drop", paths: ["  ", "/Users/me/a.pdf", "/Users/me/b.pdf"] }));
    await waitFor(() => expect(bridge.calls_of("save_library")).toHaveLength(1));
    expect(saved_button(bridge, "tv-number-0").action).toEqual({ kind: "file", target: "/Users/me/a.pdf", application: "" });

    fireEvent.click(document.querySelector('.zx-callout-btn[data-button="tv-mute"]')!);
    await waitFor(() => expect(document.querySelector(".zx-inspector-name")?.textContent).toBe("静音"));
    bridge.fail("list_launchable_apps", "读取应用列表失败：permission denied");
    fireEvent.click(chip("toggle_app"));
    fireEvent.click(screen.getByText("从本机应用列表选…"));
    await waitFor(() => expect(document.querySelector(".zx-form-error")?.textContent).toBe("读取应用列表失败：permission denied"));
    expect(bridge.calls_of("save_library")).toHaveLength(1);
  });

  it("the long gesture offers repeat_single with the hint of the single action; the test button runs the saved action", async () => {
    const bridge = await open(desktop(), "tv-volume-up");
    bridge.answer("test_action", null);
    fireEvent.click(document.querySelectorAll(".zx-inspector .zx-segment")[2]!);
    await waitFor(() => expect(chip("repeat_single")).toBeTruthy());
    fireEvent.click(chip("repeat_single"));
    await waitFor(() => expect(bridge.calls_of("save_library")).toHaveLength(1));
    expect(saved_button(bridge, "tv-volume-up").long_action).toEqual({ kind: "repeat_single" });
    await waitFor(() => expect(document.querySelector(".zx-inspector-hint")?.textContent).toBe("按住不放将每隔 80ms 连续触发单击动作「音量 +」，松手即停（可与双击共存）。"));
    fireEvent.click(document.querySelectorAll(".zx-inspector .zx-segment")[0]!);
    fireEvent.click(await screen.findByText("测试"));
    await waitFor(() => expect(document.querySelector(".zx-feedback-text")?.textContent).toBe("已执行一次测试动作"));
    expect(bridge.calls_of("test_action")[0]!.args).toEqual({ action: { kind: "common", target: "volume_up" } });
  });

  it("hover capture shows a command the program does not know as an error and saves nothing", async () => {
    const bridge = await open(desktop(), "tv-number-0");
    fireEvent.click(chip("ui_element"));
    fireEvent.click(screen.getByText("指定界面控件…"));
    fireEvent.click(await screen.findByText("开始悬停捕捉（20 秒）"));
    await waitFor(() => expect(document.querySelector(".zx-element-picker .zx-form-error")?.textContent).toBe("Command probe_ui_element not found"), { timeout: 3000 });
    expect((screen.getByText("保存控件动作") as HTMLButtonElement).disabled).toBe(true);
    expect(bridge.calls_of("save_library")).toHaveLength(0);
  });

  it("a grid needs one set cell; the grid editor asks before dropping changes", async () => {
    const bridge = await open(desktop(), "tv-number-0");
    fireEvent.click(chip("grid"));
    fireEvent.click(screen.getByText("配置九宫格…"));
    // the editor's script arrives when it is first opened
    const save = (await screen.findByText("保存九宫格")) as HTMLButtonElement;
    expect(save.disabled).toBe(true);
    const kinds = document.querySelectorAll('.zx-grid-editor [data-field="step-kind"]');
    fireEvent.change(kinds[0]!, { target: { value: "common" } });
    expect(save.disabled).toBe(false);
    expect((document.querySelector('.zx-grid-editor [data-field="cell-title"]') as HTMLInputElement).value).toBe("音量 +");
    fireEvent.click(screen.getByText("取消"));
    expect(screen.getByText("改动还没保存，关闭会丢失。")).toBeTruthy();
    fireEvent.click(screen.getByText("继续编辑"));
    fireEvent.click(screen.getByText("保存九宫格"));
    await waitFor(() => expect(bridge.calls_of("save_library")).toHaveLength(1));
    const grid = saved_button(bridge, "tv-number-0").action;
    expect(grid.kind).toBe("grid");
    expect(grid.cells).toHaveLength(9);
    expect((grid.cells as { action: RawAction }[])[0]!.action).toEqual({ kind: "common", target: "volume_up" });
  });
});
