import { cleanup, fireEvent, render } from "@testing-library/preact";
import { afterEach, describe, expect, it, vi } from "vitest";
import { Sheet, SHEET_MASK_GUARD_MS, type SheetConfig } from "../src/pages/sheet";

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
