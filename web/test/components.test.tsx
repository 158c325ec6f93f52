import { act, cleanup, fireEvent, render, screen } from "@testing-library/preact";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { battery_view } from "../src/components/pill";
import { ConfirmDialog, PromptDialog } from "../src/components/dialogs";
import { place_tip } from "../src/components/hover_tips";
import { Segmented } from "../src/components/segmented";
import { Switch } from "../src/components/switch";
import { set_language_pref } from "../src/i18n/language";

beforeEach(() => set_language_pref("zh-CN", { store: false }));
afterEach(() => cleanup());

function escape() {
  act(() => {
    window.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true, cancelable: true }));
  });
}

describe("shared components", () => {
  it.each([
    [55.4, "55%", false],
    [20, "电量低 20%", true],
    [-5, "电量低 0%", true],
    [140, "100%", false],
    [Number.NaN, "电量低 0%", true],
  ])("battery %s reads %j (low %s)", (percent, text, low) => {
    const view = battery_view(percent);
    expect(view.text).toBe(text);
    expect(view.low).toBe(low);
  });

  it("a switch turns over unless disabled", () => {
    const change = vi.fn();
    const { rerender } = render(<Switch checked={false} onChange={change} label="x" />);
    fireEvent.click(screen.getByRole("switch"));
    expect(change).toHaveBeenCalledWith(true);
    rerender(<Switch checked={false} onChange={change} disabled label="x" />);
    fireEvent.click(screen.getByRole("switch"));
    expect(change).toHaveBeenCalledTimes(1);
    expect(screen.getByRole("switch").getAttribute("aria-checked")).toBe("false");
  });

  it("choosing the current segment does nothing", () => {
    const change = vi.fn();
    render(
      <Segmented
        value="a"
        onChange={change}
        options={[
          { value: "a", label: "甲" },
          { value: "b", label: "乙" },
        ]}
      />,
    );
    fireEvent.click(screen.getByText("甲"));
    fireEvent.click(screen.getByText("乙"));
    expect(change.mock.calls).toEqual([["b"]]);
  });

  it("the prompt trims, refuses empty text and caps at 100 characters; Escape cancels", () => {
    const submit = vi.fn();
    const cancel = vi.fn();
    render(<PromptDialog title="重命名" initial="  " onSubmit={submit} onCancel={cancel} />);
    const input = screen.getByRole("textbox") as HTMLInputElement;
    expect(input.maxLength).toBe(100);
    expect((screen.getByText("确定") as HTMLButtonElement).disabled).toBe(true);
    fireEvent.input(input, { target: { value: "  新名字 " } });
    fireEvent.submit(input.form!);
    expect(submit).toHaveBeenCalledWith("新名字", false);
    escape();
    expect(cancel).toHaveBeenCalledTimes(1);
  });

  it("a confirmation with disabled actions ignores Escape", () => {
    const cancel = vi.fn();
    render(<ConfirmDialog title="删除" description="确定？" danger disabled onConfirm={() => {}} onCancel={cancel} />);
    escape();
    expect(cancel).not.toHaveBeenCalled();
    expect(document.querySelector(".zx-btn-solid-danger")).not.toBeNull();
  });

  it.each([
    // below when 90 px remain, else above; 12 px from both edges
    [{ left: 100, top: 100, width: 40, height: 20 }, { left: 70, top: 128 }],
    [{ left: 100, top: 700, width: 40, height: 20 }, { left: 70, top: 662 }],
    [{ left: 0, top: 100, width: 10, height: 20 }, { left: 12, top: 128 }],
    [{ left: 990, top: 100, width: 10, height: 20 }, { left: 888, top: 128 }],
  ])("a tip over %j sits at %j", (target, expected) => {
    expect(place_tip(target, { width: 100, height: 30 }, { width: 1000, height: 800 })).toEqual(expected);
  });
});
