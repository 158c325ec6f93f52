import { act, cleanup, fireEvent, render } from "@testing-library/preact";
import { afterEach, describe, expect, it, vi } from "vitest";
import {
  keyboardHeight,
  Sheet,
  SHEET_FOCUS_MS,
  SHEET_MASK_GUARD_MS,
  SheetHost,
  useSheet,
  type SheetConfig,
  type SheetHandle,
} from "../src/pages/sheet";

afterEach(cleanup);

describe("shared sheet", () => {
  it("keeps itself open when an action answers false, runs the primary action on Enter, and ignores an early mask tap", () => {
    let clock = 1000;
    const onClose = vi.fn();
    const seen: string[] = [];
    const config: SheetConfig = {
      title: "改文字",
      fields: [{ key: "label", value: "old", maxlength: 32 }],
      actions: [
        { text: "取消", role: "cancel" },
        { text: "确定", role: "primary", onTap: (values) => (seen.push(values.label), values.label.trim() ? undefined : false) },
      ],
    };
    const view = render(<Sheet config={config} onClose={onClose} now={() => clock} />);
    const input = view.container.querySelector("input")!;
    expect(input.maxLength).toBe(32);
    fireEvent.input(input, { target: { value: "  " } });
    fireEvent.keyDown(input, { key: "Enter" });
    expect(seen).toEqual(["  "]);
    expect(onClose).not.toHaveBeenCalled();

    fireEvent.click(view.container.querySelector(".sheet-mask")!);
    expect(onClose).not.toHaveBeenCalled();
    clock += SHEET_MASK_GUARD_MS;
    fireEvent.click(view.container.querySelector(".sheet-mask")!);
    expect(onClose).toHaveBeenCalledTimes(1);

    fireEvent.input(input, { target: { value: "新" } });
    fireEvent.click(view.getByText("确定"));
    expect(seen.at(-1)).toBe("新");
    expect(onClose).toHaveBeenCalledTimes(2);
  });

  it("draws list rows with values and checks, keeps cancel as a button, and honours dismissible false", () => {
    const onClose = vi.fn();
    const config: SheetConfig = {
      list: true,
      dismissible: false,
      actions: [
        { text: "竖屏", checked: true },
        { text: "删除这个配置", role: "danger", groupStart: true, value: "x" },
        { text: "取消", role: "cancel" },
      ],
    };
    const view = render(<Sheet config={config} onClose={onClose} now={() => 1e9} />);
    const rows = view.container.querySelectorAll(".sheet-row");
    expect(rows).toHaveLength(2);
    expect(rows[0].classList.contains("checked")).toBe(true);
    expect(rows[1].classList.contains("group-start")).toBe(true);
    expect(view.container.querySelectorAll(".sheet-actions button")).toHaveLength(1);
    fireEvent.click(view.container.querySelector(".sheet-mask")!);
    expect(onClose).not.toHaveBeenCalled();
  });
});

describe("shared sheet: chips, toggles, keyboard and focus", () => {
  afterEach(() => vi.useRealTimers());

  it("gives chips the live values and toggles with close and setField, and actions the toggles as _toggles", () => {
    const onClose = vi.fn();
    const seen: unknown[] = [];
    const flips: boolean[] = [];
    const config: SheetConfig = {
      title: "发文字",
      chips: [
        { text: "你好", onTap: ({ values, toggles, setField }) => (seen.push({ values, toggles }), setField("text", `${values.text}你好`)) },
        { text: "关掉", onTap: ({ close }) => close() },
      ],
      fields: [{ key: "text", value: "a" }],
      toggles: [{ key: "enter", label: "发完回车", value: false, onChange: (v) => flips.push(v) }],
      horizontalActions: true,
      compact: true,
      actions: [
        {
          text: "发送",
          role: "primary",
          onTap: (values, tools) => {
            seen.push({ ...values });
            tools.clearField("text");
            return false;
          },
        },
        { text: "填入", role: "ghost", onTap: (_values, tools) => (tools.setValue("text", "xyz"), false) },
      ],
    };
    const view = render(<Sheet config={config} onClose={onClose} now={() => 1e9} viewport={null} />);
    expect(view.container.querySelector(".sheet")!.classList.contains("compact")).toBe(true);
    expect(view.container.querySelector(".sheet-actions")!.classList.contains("horizontal")).toBe(true);
    const input = view.container.querySelector("input[name=text]") as HTMLInputElement;
    const toggle = view.container.querySelector("input[name=enter]") as HTMLInputElement;

    fireEvent.click(toggle);
    expect(flips).toEqual([true]);
    fireEvent.click(view.getByText("你好"));
    expect(seen[0]).toEqual({ values: { text: "a" }, toggles: { enter: true } });
    expect(input.value).toBe("a你好");
    // The action runs with what the chip just wrote, even before a new render.
    fireEvent.click(view.getByText("发送"));
    expect(seen[1]).toEqual({ text: "a你好", _toggles: { enter: true } });
    expect(input.value).toBe("");
    fireEvent.click(view.getByText("填入"));
    expect(input.value).toBe("xyz");
    expect(onClose).not.toHaveBeenCalled();

    fireEvent.click(view.getByText("关掉"));
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it("rises by the keyboard's height as the visual viewport shrinks and follows it back", () => {
    const listeners = new Map<string, () => void>();
    const viewport = {
      height: 800,
      offsetTop: 0,
      addEventListener: (type: string, fn: () => void) => void listeners.set(type, fn),
      removeEventListener: (type: string) => void listeners.delete(type),
    };
    const view = render(
      <Sheet config={{ fields: [{ key: "a" }], actions: [] }} onClose={() => {}} viewport={viewport} layoutHeight={() => 800} />,
    );
    const sheet = view.container.querySelector(".sheet") as HTMLElement;
    expect(sheet.style.bottom).toBe("");
    viewport.height = 460;
    viewport.offsetTop = 40;
    act(() => listeners.get("resize")!());
    expect(sheet.style.bottom).toBe("300px");
    viewport.height = 800;
    viewport.offsetTop = 0;
    act(() => listeners.get("scroll")!());
    expect(sheet.style.bottom).toBe("");
    view.unmount();
    expect(listeners.size).toBe(0);
  });

  it("measures the keyboard as the layout height less the visual viewport and its offset", () => {
    expect(keyboardHeight(800, { height: 500, offsetTop: 0 })).toBe(300);
    expect(keyboardHeight(800, { height: 500, offsetTop: 300 })).toBe(0);
    expect(keyboardHeight(800, { height: 900, offsetTop: 0 })).toBe(0);
    expect(keyboardHeight(800, null)).toBe(0);
    expect(keyboardHeight(Number.NaN, { height: 1, offsetTop: 0 })).toBe(0);
  });

  it("focuses the first field 220 ms after opening, and not at all with autofocus false", () => {
    vi.useFakeTimers();
    const config: SheetConfig = { fields: [{ key: "a" }, { key: "b" }], actions: [] };
    const view = render(<Sheet config={config} onClose={() => {}} viewport={null} />);
    const first = view.container.querySelector("input[name=a]");
    vi.advanceTimersByTime(SHEET_FOCUS_MS - 1);
    expect(document.activeElement).not.toBe(first);
    vi.advanceTimersByTime(1);
    expect(document.activeElement).toBe(first);
    view.unmount();
    const quiet = render(<Sheet config={{ ...config, autofocus: false }} onClose={() => {}} viewport={null} />);
    vi.advanceTimersByTime(SHEET_FOCUS_MS * 2);
    expect(document.activeElement).not.toBe(quiet.container.querySelector("input[name=a]"));
  });

  it("keeps a follow-up sheet that an action opened, and closes only the opening it was asked to", () => {
    let handle: SheetHandle | null = null;
    function Host() {
      const sheet = useSheet();
      handle = sheet;
      return <SheetHost sheet={sheet} />;
    }
    const view = render(<Host />);
    act(() =>
      handle!.open({
        title: "第一张",
        actions: [{ text: "下一步", onTap: () => handle!.open({ title: "第二张", actions: [{ text: "好" }] }) }],
      }),
    );
    expect(handle!.isOpen()).toBe(true);
    fireEvent.click(view.getByText("下一步"));
    expect(view.container.querySelector(".sheet-title")!.textContent).toBe("第二张");
    fireEvent.click(view.getByText("好"));
    expect(handle!.isOpen()).toBe(false);
    expect(view.container.querySelector(".sheet")).toBeNull();
  });
});
