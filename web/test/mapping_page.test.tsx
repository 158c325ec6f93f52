import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/preact";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { App } from "../src/app/App";
import { demo_library } from "../src/bridge/demo_data";
import type { RemoteLibrary } from "../src/bridge/types";
import { set_language_pref } from "../src/i18n/language";
import { NewAppLayerDialog } from "../src/mapping/LayerToolbar";
import { MockBridge } from "./mock_bridge";

beforeEach(() => {
  vi.spyOn(navigator, "languages", "get").mockReturnValue(["zh-CN"]);
  set_language_pref("zh-CN", { store: false });
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.restoreAllMocks();
  delete (window as unknown as Record<string, unknown>).__ZENTRAVOX_BRIDGE__;
});

describe("NewAppLayerDialog", () => {
  it("captures the front application after 2.5 s and fills the name", async () => {
    vi.useFakeTimers();
    const capture = vi.fn(async () => "exe:Foo.Bar.exe");
    const create = vi.fn();
    render(<NewAppLayerDialog captureForegroundApp={capture} onCreate={create} onCancel={() => {}} />);
    const create_button = screen.getByText("创建应用层") as HTMLButtonElement;
    expect(create_button.disabled).toBe(true);
    fireEvent.click(screen.getByText("2.5 秒后抓取"));
    expect(screen.getByText("请切到目标窗口…")).toBeTruthy();
    await act(async () => {
      await vi.advanceTimersByTimeAsync(2499);
    });
    expect(capture).not.toHaveBeenCalled();
    await act(async () => {
      await vi.advanceTimersByTimeAsync(1);
    });
    expect(capture).toHaveBeenCalledTimes(1);
    const [id, name] = screen.getAllByRole("textbox") as HTMLInputElement[];
    expect(id!.value).toBe("exe:Foo.Bar.exe");
    expect(name!.value).toBe("Bar");
    fireEvent.click(screen.getByText("创建应用层"));
    expect(create).toHaveBeenCalledWith("exe:Foo.Bar.exe", "Bar");
  });

  it("keeps a typed name and ignores a failed capture", async () => {
    const waits: number[] = [];
    const wait = async (ms: number) => {
      waits.push(ms);
    };
    let answer: () => Promise<string> = async () => "com.apple.Safari";
    render(<NewAppLayerDialog captureForegroundApp={() => answer()} wait={wait} onCreate={() => {}} onCancel={() => {}} />);
    const [id, name] = screen.getAllByRole("textbox") as HTMLInputElement[];
    fireEvent.input(name!, { target: { value: "浏览器" } });
    fireEvent.click(screen.getByText("2.5 秒后抓取"));
    await waitFor(() => expect(id!.value).toBe("com.apple.Safari"));
    expect(name!.value).toBe("浏览器");
    expect(waits).toEqual([2500]);
    answer = () => Promise.reject(new Error("Command get_foreground_app not found"));
    fireEvent.click(screen.getByText("2.5 秒后抓取"));
    await waitFor(() => expect(screen.getByText("2.5 秒后抓取")).toBeTruthy());
    expect(id!.value).toBe("com.apple.Safari");
  });
});

function desktop(library: RemoteLibrary): MockBridge {
  const bridge = new MockBridge().install();
  bridge.answer("load_library_snapshot", () => ({ library, revision: "r0" }));
  bridge.answer("get_source_status", { keys: { state: "ready" }, voice: { state: "ready" } });
  bridge.answer("list_common_actions", [{ target: "scroll_up", name: "向上滚动" }]);
  return bridge;
}

describe("mapping page in the desktop program", () => {
  it("a store refusal of a new layer rolls it back with the save failure", async () => {
    const bridge = desktop(demo_library());
    bridge.answer("get_foreground_app", "not an id");
    bridge.fail("save_library", "应用标识格式无效");
    render(<App />);
    await waitFor(() => expect(document.querySelectorAll(".zx-callout-btn").length).toBe(30));
    fireEvent.click(screen.getByText("+ 应用层…"));
    fireEvent.input(screen.getByPlaceholderText("例如 com.microsoft.VSCode"), { target: { value: "bad id!" } });
    fireEvent.click(screen.getByText("创建应用层"));
    await waitFor(() => expect(document.querySelector(".zx-feedback-text")?.textContent).toBe("保存失败：应用标识格式无效"));
    const options = [...document.querySelectorAll(".zx-layer-toolbar option")].map((o) => o.textContent);
    expect(options).toEqual(["全局默认", "VS Code（1 键）"]);
    expect((document.querySelector(".zx-layer-toolbar select") as HTMLSelectElement).value).toBe("");
    const saved = bridge.calls_of("save_library")[0]!.args as { library: RemoteLibrary; expectedRevision: string };
    expect(saved.expectedRevision).toBe("r0");
    expect(saved.library.remotes[0]!.profiles[0]!.app_layers[1]!.app_id).toBe("bad id!");
  });

  it("a profile without buttons shows the empty inspector and a zero counter", async () => {
    const lib = demo_library();
    lib.remotes[0]!.profiles[0]!.buttons = [];
    lib.remotes[0]!.profiles[0]!.app_layers = [];
    desktop(lib);
    render(<App />);
    await waitFor(() => expect(screen.getByText("选择一个按键")).toBeTruthy());
    expect(document.querySelector(".zx-layer-counter")?.textContent).toBe("已分配 0 / 0");
    fireEvent.keyDown(document.querySelector(".zx-diagram")!, { key: "ArrowDown" });
    expect(screen.getByText("选择一个按键")).toBeTruthy();
  });

  it("the voice key shows the voice summary and pressed keys are emphasised", async () => {
    const bridge = desktop(demo_library());
    render(<App />);
    await waitFor(() => expect(document.querySelectorAll(".zx-callout-btn").length).toBe(30));
    fireEvent.click(document.querySelector('.zx-callout-btn[data-button="tv-voice"]')!);
    await waitFor(() => expect(screen.getByText("用遥控器麦克风")).toBeTruthy());
    expect(screen.getByText("⌥ Option")).toBeTruthy();
    const segments = [...document.querySelectorAll(".zx-inspector .zx-segment")] as HTMLButtonElement[];
    expect(segments.map((b) => b.disabled)).toEqual([false, true, true]);
    expect(segments[1]!.dataset.tip).toBe("语音键固定为按住说话，不能设置双击。");
    act(() => bridge.emit("zentravox://event", { type: "key_pressed", button_id: "tv-ok", down: true }));
    await waitFor(() => expect(document.querySelector('.zx-callout-btn[data-button="tv-ok"]')!.className).toContain("is-pressed"));
  });

  it("profiles: a new empty profile, then deleting it returns to the first", async () => {
    const bridge = desktop(demo_library());
    bridge.answer("save_library", () => "r1");
    render(<App />);
    await waitFor(() => expect(document.querySelectorAll(".zx-callout-btn").length).toBe(30));
    expect(screen.queryByText("删")).toBeNull();
    fireEvent.click(screen.getByText("新建…"));
    const input = (await screen.findByDisplayValue("方案 2")) as HTMLInputElement;
    expect(input).toBeTruthy();
    fireEvent.click(screen.getByText("新建方案"));
    await waitFor(() => expect(document.querySelector(".zx-feedback-text")?.textContent).toBe("已新建配置方案「方案 2」"));
    expect(document.querySelector(".zx-layer-counter")?.textContent).toBe("已分配 0 / 28");
    fireEvent.click(screen.getByText("删"));
    fireEvent.click(await screen.findByText("删除方案"));
    await waitFor(() => expect(document.querySelector(".zx-feedback-text")?.textContent).toBe("已删除配置方案「方案 2」"));
    expect(document.querySelector(".zx-layer-counter")?.textContent).toBe("已分配 21 / 28");
  });
});

describe("photo source", () => {
  it("uses the profile's photo, the receiver's picture, or none", async () => {
    const { profile_photo_src } = await import("../src/mapping/MappingPage");
    const { DEFAULT_REMOTE_PICTURE } = await import("../src/app/remote_view");
    const p = demo_library().remotes[0]!.profiles[0]!;
    expect(profile_photo_src(p)).toBe(DEFAULT_REMOTE_PICTURE);
    expect(profile_photo_src({ ...p, image: " /9j/AAAA " })).toBe("data:image/jpeg;base64,/9j/AAAA");
    expect(profile_photo_src({ ...p, image: "iVBOR" })).toBe("data:image/png;base64,iVBOR");
    expect(profile_photo_src({ ...p, image: "data:image/webp;base64,UklG" })).toBe("data:image/webp;base64,UklG");
    expect(profile_photo_src({ ...p, vendor: 1, product: 2 })).toBeNull();
  });

  it("a profile without a photo of another remote offers the photo chooser", async () => {
    const lib = demo_library();
    lib.remotes[0]!.profiles[0]!.vendor = 1;
    desktop(lib);
    render(<App />);
    await waitFor(() => expect(screen.getByText("还没有遥控器照片")).toBeTruthy());
    expect(screen.getByText("导入照片…")).toBeTruthy();
  });
});
