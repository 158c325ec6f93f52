import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/preact";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { set_language_pref } from "../src/i18n/language";
import { MenuCommandPicker } from "../src/pickers/MenuCommandPicker";
import { deferred, MockBridge } from "./mock_bridge";

beforeEach(() => set_language_pref("zh-CN", { store: false }));
afterEach(() => {
  cleanup();
  delete (window as unknown as Record<string, unknown>).__ZENTRAVOX_BRIDGE__;
});

describe("MenuCommandPicker", () => {
  it("drops a slow answer for an earlier application and keeps save disabled for a path chosen for another", async () => {
    const bridge = new MockBridge().install();
    bridge.answer("list_running_apps", [
      { app_id: "com.a", name: "A", pid: 1 },
      { app_id: "com.b", name: "B", pid: 2 },
    ]);
    const slowA = deferred<unknown>();
    bridge.answer("list_app_menus", (args: Record<string, unknown>) =>
      args.application === "com.a" ? slowA.promise : [{ path: ["显示", "隐藏侧边栏"], display: "显示 → 隐藏侧边栏", shortcut: "⌥⌘S" }],
    );
    const confirm = vi.fn();
    render(<MenuCommandPicker application="com.a" onClose={() => {}} onConfirm={confirm} />);
    await waitFor(() => expect(bridge.calls_of("list_app_menus")).toHaveLength(1));
    fireEvent.change(document.querySelector('[data-field="menu-app"]')!, { target: { value: "com.b" } });
    await screen.findByText("显示 → 隐藏侧边栏");
    await act(async () => slowA.resolve([{ path: ["文件", "新建"], display: "文件 → 新建", shortcut: "" }]));
    expect(screen.queryByText("文件 → 新建")).toBeNull();
    expect(screen.getByText("显示 → 隐藏侧边栏")).toBeTruthy();

    const save = screen.getByText("保存菜单命令") as HTMLButtonElement;
    const manual = document.querySelector('[data-field="menu-path"]') as HTMLInputElement;
    fireEvent.input(manual, { target: { value: "显示" } });
    expect(save.disabled).toBe(true);
    fireEvent.input(manual, { target: { value: "显示 / 隐藏侧边栏" } });
    expect(save.disabled).toBe(false);
    // chosen for B, then A selected without choosing again: not savable while the switch is on
    bridge.answer("list_app_menus", (args: Record<string, unknown>) =>
      args.application === "com.a" ? [] : [{ path: ["显示", "隐藏侧边栏"], display: "显示 → 隐藏侧边栏", shortcut: "⌥⌘S" }],
    );
    fireEvent.change(document.querySelector('[data-field="menu-app"]')!, { target: { value: "com.a" } });
    await waitFor(() => expect(screen.getByText("未读取到该应用的菜单命令，请确认该应用已打开窗口，且已开启辅助功能权限。")).toBeTruthy());
    expect(save.disabled).toBe(true);
    fireEvent.change(document.querySelector('[data-field="menu-app"]')!, { target: { value: "com.b" } });
    fireEvent.dblClick(await screen.findByText("显示 → 隐藏侧边栏"));
    expect(confirm).toHaveBeenCalledWith({ application: "com.b", path: ["显示", "隐藏侧边栏"] });
  });

  it("a command the program does not know is shown as the error and nothing can be saved", async () => {
    new MockBridge().install();
    render(<MenuCommandPicker onClose={() => {}} onConfirm={() => {}} />);
    await waitFor(() => expect(document.querySelector(".zx-form-error")?.textContent).toBe("Command list_running_apps not found"));
    expect((screen.getByText("保存菜单命令") as HTMLButtonElement).disabled).toBe(true);
  });
});
