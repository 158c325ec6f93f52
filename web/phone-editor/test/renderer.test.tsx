import { cleanup, render } from "@testing-library/preact";
import { afterEach, describe, expect, it, vi } from "vitest";
import { builtInPanel } from "../src/panels/builtins";
import type { PanelControl, PanelKey } from "../src/panels/records";
import {
  comboText,
  compactClasses,
  controlGreyed,
  faceKind,
  iconOfKey,
  labelUnits,
  messageForm,
  placement,
} from "../src/renderer/faces";
import { ICON_NAMES, iconMaskUrl, iconSvg } from "../src/renderer/icons";
import { effectiveOrient, ModeRenderer } from "../src/renderer/ModeRenderer";
import { headerTopPadding, ModeHeader } from "../src/renderer/ModeHeader";

const server = (caps: string[], commonActions?: string[]) => ({ has: (c: string) => caps.includes(c), commonActions });
const k = (send: object, extra: Partial<PanelKey> = {}): PanelKey => ({ label: "x", send, ...extra }) as PanelKey;

describe("faces", () => {
  it("every icon name a built-in key or rule uses is drawn", () => {
    const used = new Set<string>();
    for (const panel of ["standard", "air", "ppt", "vibe"]) {
      for (const os of ["macos", "windows"]) {
        for (const c of builtInPanel(panel)!.build(os)) for (const item of c.items ?? []) {
          const icon = iconOfKey(item);
          if (icon) used.add(icon);
          if (item.icon) used.add(item.icon);
        }
      }
    }
    for (const name of used) expect(ICON_NAMES).toContain(name);
    expect(ICON_NAMES).toHaveLength(59);
    expect(iconSvg("copy")).toContain('viewBox="0 0 24 24"');
    expect(iconSvg("copy")).toContain('stroke-width="2.1"');
    expect(iconMaskUrl("copy").startsWith("data:image/svg+xml,")).toBe(true);
  });

  it.each([
    [k({ kind: "common", target: "find" }, { icon: "copy" }), "search"],
    [k({ kind: "common", target: "show_desktop" }), "home"],
    [k({ kind: "common", target: "maximize_window" }), "maximize"],
    [k({ kind: "common", target: "lock" }, { icon: "copy" }), null],
    [k({ kind: "quit_app" }, { icon: "copy" }), "power"],
    [k({ kind: "shortcut", keys: ["up"] }, { icon: "send" }), "send"],
    [k({ kind: "shortcut", keys: ["up"] }, { icon: "nothing" }), "arrowUp"],
    [k({ kind: "toggle_app", target: "" }), "app"],
    [k({ kind: "zx_action", value: "a" }), "bolt"],
    [k({ kind: "shortcut", keys: ["space"] }, { labelKey: "remote.playPause" }), "playPause"],
    [k({ kind: "shortcut", keys: ["enter"] }), "ok"],
    [k({ kind: "shortcut", keys: ["ctrl", "enter"] }), null],
    [k({ kind: "action", value: "clearScreen" }), "clear"],
  ])("icon of %j is %s", (item, icon) => {
    expect(iconOfKey(item)).toBe(icon);
  });

  it.each([
    [["ctrl", "shift", "a"], "windows", "Ctrl+Shift+A"],
    [["ctrl", "shift", "a"], "", "Ctrl+Shift+A"],
    [["cmd", "alt", "f5"], "macos", "⌘⌥F5"],
    [["shift", "enter"], "macos", "⇧↩"],
    [["cmd", "pagedown"], "linux", "Win+PgDn"],
    [["/"], "windows", "/"],
  ])("%j on %s reads %s", (keys, os, text) => {
    expect(comboText(keys, os)).toBe(text);
  });

  it("counts wide characters as 1.7 and chooses faces", () => {
    expect(labelUnits("ab截图")).toBeCloseTo(5.4);
    const shortcut = k({ kind: "shortcut", keys: ["ctrl", "c"] }, { label: "CTRL+C" });
    expect(faceKind(shortcut, "CTRL+C", true, false)).toBe("icon");
    expect(faceKind(k({}, { display: "text" }), "x", true, false)).toBe("text");
    expect(faceKind(k({}), "x", false, false)).toBe("text");
    expect(faceKind(k({}, { display: "both" }), "＋", true, false)).toBe("icon");
    expect(faceKind(k({}, { display: "both" }), "复制", true, false)).toBe("both");
    expect(faceKind(k({}), "复制", true, true)).toBe("icon");
    expect(faceKind(k({}), "复制", true, false)).toBe("both");
  });

  it("message forms follow the server's capabilities and common list", () => {
    const desk = server(["act", "actions", "shortcut", "common_actions", "launch_app"], ["copy"]);
    expect(messageForm({ kind: "action", value: "redo" }, desk)).toEqual({ type: "action", data: { name: "redo" }, reply: false });
    expect(messageForm({ kind: "action", value: "redo" }, server(["act"]))).toBeNull();
    expect(messageForm({ kind: "common", target: "copy" }, desk)).toMatchObject({ type: "act", reply: true });
    expect(messageForm({ kind: "common", target: "paste" }, desk)).toBeNull();
    expect(messageForm({ kind: "common", target: "paste" }, server(["act"], []))).not.toBeNull();
    expect(messageForm({ kind: "shortcut", keys: ["a"] }, desk)).toMatchObject({ reply: false });
    expect(messageForm({ kind: "toggle_app", target: "" }, desk)).toBeNull();
    expect(messageForm({ kind: "shortcut", keys: ["a", "b"] }, desk)).toBeNull();
  });

  it("greys out only while connected, and never an unset application key on a server that launches", () => {
    const appKey = { id: "a", type: "buttons", items: [k({ kind: "toggle_app", target: "" })] };
    expect(controlGreyed(appKey, server(["act", "launch_app"]), true)).toBe(false);
    expect(controlGreyed(appKey, server(["act"]), true)).toBe(true);
    expect(controlGreyed(appKey, server(["act"]), false)).toBe(false);
    const zx = { id: "z", type: "buttons", items: [k({ kind: "zx_action", value: "v" })] };
    expect(controlGreyed(zx, server(["act", "actions"]), true)).toBe(true);
    expect(controlGreyed({ id: "v", type: "voice" }, server(["act"]), true)).toBe(true);
  });

  it("a one-key control whose label does not fit makes its whole size class compact", () => {
    const one = (id: string, label: string, x: number, h = 2): PanelControl => ({
      id,
      type: "buttons",
      items: [{ label, send: { kind: "shortcut", keys: ["ctrl", "a"] } }],
      layout: { x, y: 0, w: 2, h },
    });
    const label = (item: PanelKey) => item.label ?? "";
    // 360 px wide: a 2-cell key is 54 px, room for (54 − 14) / 8.7 ≈ 4.6 units of text.
    expect(compactClasses([one("a", "abcd", 0), one("b", "ab", 2)], 360, 640, "portrait", label).size).toBe(0);
    expect([...compactClasses([one("a", "全部选中", 0)], 360, 640, "portrait", label)]).toEqual(["54x80"]);
    expect(compactClasses([one("a", "全部选中", 0, 4)], 360, 640, "portrait", label).size).toBe(0);
  });

  it("places controls in percentages of the canvas", () => {
    expect(placement({ id: "a", type: "buttons", layout: { x: 4, y: 3, w: 4, h: 2 } }, "portrait")).toEqual({
      left: "33.3333%",
      top: "18.75%",
      width: "33.3333%",
      height: "12.5%",
    });
  });
});

function touch(target: Element, type: string, x: number, y: number) {
  const event = new Event(type, { bubbles: true, cancelable: true });
  const list = type === "touchend" ? [] : [{ clientX: x, clientY: y }];
  Object.defineProperty(event, "touches", { value: list });
  Object.defineProperty(event, "changedTouches", { value: [{ clientX: x, clientY: y }] });
  target.dispatchEvent(event);
}

describe("mode renderer", () => {
  afterEach(cleanup);
  const keyAt = (id: string, x: number, y: number, w = 4): PanelControl => ({
    id,
    type: "buttons",
    items: [{ label: id, send: { kind: "shortcut", keys: ["a"] } }],
    layout: { x, y, w, h: 2, page: 0 },
  });

  it("a tap selects the control and key; a tap on the canvas clears; a short wobble is still a tap", () => {
    const onSelect = vi.fn();
    const onUpdate = vi.fn();
    const { container } = render(
      <ModeRenderer components={[keyAt("a", 0, 0), keyAt("b", 4, 0)]} editOrient="portrait" onSelect={onSelect} onUpdateComponents={onUpdate} />,
    );
    const key = container.querySelector('[data-id="b"] .mr-key')!;
    touch(key, "touchstart", 100, 100);
    touch(key, "touchmove", 108, 105);
    touch(key, "touchend", 108, 105);
    expect(onSelect).toHaveBeenLastCalledWith(1, 0);
    const canvas = container.querySelector(".mr-canvas")!;
    touch(canvas, "touchstart", 5, 500);
    touch(canvas, "touchend", 5, 500);
    expect(onSelect).toHaveBeenLastCalledWith(-1, 0);
    expect(onUpdate).not.toHaveBeenCalled();
  });

  it("dragging a key by whole cells moves it through the grid, swapping with an equal key", () => {
    const onUpdate = vi.fn();
    const { container } = render(
      <ModeRenderer components={[keyAt("a", 0, 0), keyAt("b", 4, 0)]} editOrient="portrait" onUpdateComponents={onUpdate} />,
    );
    const a = container.querySelector('[data-id="a"] .mr-key')!;
    const cell = window.innerWidth / 12;
    touch(a, "touchstart", 10, 10);
    touch(a, "touchmove", 10 + 4 * cell, 10);
    touch(a, "touchend", 10 + 4 * cell, 10);
    const list = onUpdate.mock.calls.at(-1)![0] as PanelControl[];
    expect(list.map((c) => [c.id, (c.layout as { x: number }).x])).toEqual([
      ["a", 4],
      ["b", 0],
    ]);
  });

  it("the handle of the selected control resizes it, never past the grid's edge", () => {
    const onUpdate = vi.fn();
    const onSelect = vi.fn();
    const { container } = render(
      <ModeRenderer components={[keyAt("a", 8, 0)]} editOrient="portrait" selectedIndex={0} onSelect={onSelect} onUpdateComponents={onUpdate} />,
    );
    const handle = container.querySelector("[data-resize]")!;
    const cell = window.innerWidth / 12;
    touch(handle, "touchstart", 0, 0);
    expect(onSelect).toHaveBeenCalledWith(0, 0);
    touch(handle, "touchmove", 6 * cell, 0);
    touch(handle, "touchend", 6 * cell, 0);
    const list = onUpdate.mock.calls.at(-1)![0] as PanelControl[];
    expect(list[0].layout).toMatchObject({ x: 8, w: 4 });
  });

  it("draws voice only while editing and marks unsupported controls when connected", () => {
    const voice: PanelControl = { id: "v", type: "voice", layout: { x: 0, y: 0, w: 12, h: 2 } };
    const view = render(<ModeRenderer components={[voice]} editOrient="portrait" editing={false} />);
    expect(view.container.querySelector('[data-id="v"]')).toBeNull();
    view.unmount();
    const t = (key: string) => (key === "modeRenderer.unsupported" ? "当前电脑端暂不支持此控件" : key);
    const { container } = render(<ModeRenderer components={[voice]} editOrient="portrait" ready server={server([])} t={t} />);
    expect(container.querySelector('[data-id="v"]')!.textContent).toContain("当前电脑端暂不支持此控件");
  });
});

describe("renderer inputs", () => {
  afterEach(cleanup);
  const tall = { width: 390, height: 844 };
  const wide = { width: 844, height: 390 };

  it.each([
    // editing draws the edited arrangement whatever the panel says
    [true, "landscape", "portrait", tall, "landscape"],
    [true, "portrait", "auto", wide, "portrait"],
    // outside editing the panel's own orientation, "auto" by the window's shape
    [false, "portrait", "landscape", tall, "landscape"],
    [false, "landscape", "portrait", wide, "portrait"],
    [false, "portrait", "auto", wide, "landscape"],
    [false, "landscape", "auto", tall, "portrait"],
  ] as const)("editing %s, edited %s, panel %s: draws %s", (editing, edited, orient, viewport, expected) => {
    expect(effectiveOrient(editing, edited, orient, viewport)).toBe(expected);
  });

  it("outside editing a landscape panel is placed on the landscape grid, and any page number draws the one page", () => {
    const control: PanelControl = {
      id: "a",
      type: "buttons",
      items: [{ label: "a", send: { kind: "shortcut", keys: ["a"] } }],
      layout: { x: 0, y: 12, w: 4, h: 2, page: 0 },
      layoutLand: { x: 6, y: 4, w: 6, h: 2, page: 0 },
    };
    const { container } = render(<ModeRenderer components={[control]} editOrient="portrait" editing={false} orient="landscape" page={3} />);
    expect(container.querySelector(".mr-canvas")!.classList.contains("mr-landscape")).toBe(true);
    const box = (container.querySelector('[data-id="a"]') as HTMLElement).style;
    expect([box.left, box.top, box.width, box.height]).toEqual(["50%", "50%", "50%", "25%"]);
  });

  it("fills its container by default; without fill the cells stay square", () => {
    const filled = render(<ModeRenderer components={[]} editOrient="portrait" />);
    expect((filled.container.querySelector(".mr-canvas") as HTMLElement).style.height).toBe("100%");
    filled.unmount();
    const { container } = render(<ModeRenderer components={[]} editOrient="landscape" fill={false} />);
    const style = (container.querySelector(".mr-canvas") as HTMLElement).style;
    expect(style.height).toBe("");
    expect(style.aspectRatio.replace(/\s/g, "")).toBe("12/8");
  });
});

describe("mode header", () => {
  afterEach(cleanup);
  it("pads for the status bar, less lying down, and offers cancel and save", () => {
    expect(headerTopPadding(20, false)).toBe(32);
    expect(headerTopPadding(20, true)).toBe(8);
    expect(headerTopPadding(undefined, false)).toBe(14);
    const onSave = vi.fn();
    const onCancel = vi.fn();
    const texts: Record<string, string> = { "common.cancel": "取消", "editor.save": "保存" };
    const { container } = render(<ModeHeader title="标准触控" t={(k) => texts[k]} onSave={onSave} onCancel={onCancel} />);
    expect(container.textContent).toBe("取消标准触控保存");
    (container.querySelector(".mh-save") as HTMLButtonElement).click();
    (container.querySelector(".mh-cancel") as HTMLButtonElement).click();
    expect(onSave).toHaveBeenCalledTimes(1);
    expect(onCancel).toHaveBeenCalledTimes(1);
  });
});
