import { act, cleanup, fireEvent, render, waitFor } from "@testing-library/preact";
import fc from "fast-check";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { HudFace, HudRoot } from "../src/hud/HudRoot";
import { LANGUAGE_KEY, set_language_pref } from "../src/i18n/language";
import { MockBridge } from "./mock_bridge";

const grid = {
  kind: "grid",
  title: "",
  cells: [
    { index: 1, title: "截图", empty: false },
    { index: 2, title: "格位 2", empty: true },
    { index: 3, title: "锁屏", empty: false },
  ],
  selected: 0,
};

function library(overlays: Record<string, unknown> = {}) {
  return { library: { version: 2, active: "", remotes: [], settings: { language: "zh-CN", input_overlays: overlays } }, revision: "r0" };
}

function desktop(snapshot: unknown = grid): MockBridge {
  const bridge = new MockBridge().install();
  bridge.answer("get_hud_snapshot", snapshot);
  bridge.answer("load_library_snapshot", library());
  bridge.answer("list_common_actions", []);
  bridge.answer("hud_report_size", null);
  bridge.answer("hud_click_grid_cell", null);
  return bridge;
}

beforeEach(() => {
  localStorage.clear();
  set_language_pref("zh-CN", { store: false });
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
  delete (window as unknown as Record<string, unknown>).__ZENTRAVOX_BRIDGE__;
});

describe("HUD window", () => {
  it("shows the snapshot at start, marks the window, sends position 0 for the cell shown as 1", async () => {
    const bridge = desktop();
    const view = render(<HudRoot />);
    const first = await view.findByText("截图");
    expect(document.body.classList.contains("zx-hud-window")).toBe(true);
    fireEvent.click(first);
    await waitFor(() => expect(bridge.calls_of("hud_click_grid_cell")).toEqual([{ name: "hud_click_grid_cell", args: { index: 0 } }]));
    expect(view.container.querySelector<HTMLButtonElement>('[data-index="2"]')!.disabled).toBe(true);
    view.unmount();
    expect(document.body.classList.contains("zx-hud-window")).toBe(false);
  });

  it("follows hud_changed, reloads the settings on library_changed and applies locale events without storing them", async () => {
    const bridge = desktop({ kind: "hidden" });
    const view = render(<HudRoot />);
    await waitFor(() => expect(bridge.calls_of("load_library_snapshot")).toHaveLength(1));
    act(() => bridge.emit("zentravox://event", { type: "hud_changed", kind: "toast", message: "遥控器已恢复响应", is_error: false }));
    const card = await view.findByText("遥控器已恢复响应");
    expect(card.closest<HTMLElement>(".zx-hud-card")!.style.getPropertyValue("--zx-hud-alpha")).toBe("0.88");

    bridge.answer("load_library_snapshot", library({ opacity: 40 }));
    act(() => bridge.emit("zentravox://event", { type: "library_changed" }));
    await waitFor(() => expect(bridge.calls_of("load_library_snapshot")).toHaveLength(2));
    await waitFor(() => expect(view.container.querySelector<HTMLElement>(".zx-hud-card")!.style.getPropertyValue("--zx-hud-alpha")).toBe("0.65"));
    expect(bridge.calls_of("list_common_actions")).toHaveLength(2);

    act(() => bridge.emit("zentravox://locale-changed", { locale: "en" }));
    await view.findByText("Remotes resumed.");
    expect(localStorage.getItem(LANGUAGE_KEY)).toBeNull();

    // A failing reload keeps what was drawn; a payload without a kind is no snapshot.
    bridge.fail("load_library_snapshot", "读取失败");
    act(() => bridge.emit("zentravox://event", { type: "library_changed" }));
    act(() => bridge.emit("zentravox://event", { type: "hud_changed" }));
    await waitFor(() => expect(bridge.calls_of("load_library_snapshot")).toHaveLength(3));
    expect(view.container.querySelector<HTMLElement>(".zx-hud-card")!.style.getPropertyValue("--zx-hud-alpha")).toBe("0.65");
    expect(view.getByText("Remotes resumed.")).toBeTruthy();
    expect(bridge.calls_of("save_library")).toEqual([]);
  });

  it("a failing snapshot draws nothing", async () => {
    const bridge = desktop();
    bridge.fail("get_hud_snapshot", "boom");
    const view = render(<HudRoot />);
    await waitFor(() => expect(bridge.calls_of("get_hud_snapshot")).toHaveLength(1));
    await waitFor(() => expect(bridge.calls_of("load_library_snapshot")).toHaveLength(1));
    expect(view.container.querySelector(".zx-hud-card")).toBeNull();
  });

  it("lights the pressed keypad key for 160 ms after each snapshot naming it", async () => {
    vi.useFakeTimers();
    const view = render(<HudFace snapshot={{ kind: "nine_key", mode_label: "拼音", highlight: "5", candidates: [] }} />);
    const key = () => view.container.querySelector('[data-key="5"]')!;
    await act(async () => {
      await vi.advanceTimersByTimeAsync(150);
    });
    expect(key().classList.contains("is-lit")).toBe(true);
    await act(async () => {
      await vi.advanceTimersByTimeAsync(20);
    });
    expect(key().classList.contains("is-lit")).toBe(false);
    view.rerender(<HudFace snapshot={{ kind: "nine_key", mode_label: "拼音", highlight: "5", candidates: ["你"] }} />);
    await act(async () => {
      await vi.advanceTimersByTimeAsync(10);
    });
    expect(key().classList.contains("is-lit")).toBe(true);
  });

  it("draws the level bar's width and announces the voice card politely", () => {
    const view = render(<HudFace snapshot={{ kind: "voice_status", label: "正在收音 · 遥控器麦克风", remote_mic: true, level: 3 }} />);
    expect(view.container.querySelector<HTMLElement>(".zx-hud-level-fill")!.style.width).toBe("8%");
    expect(view.getByRole("status").getAttribute("aria-live")).toBe("polite");
  });

  it("renders any snapshot without throwing", () => {
    const loose = fc.anything({ maxDepth: 2 });
    const snapshot = fc.record(
      {
        kind: fc.constantFrom("hidden", "grid", "nine_key", "cheat_sheet", "app_switcher", "voice_status", "mouse_move", "toast", "x"),
        cells: fc.oneof(fc.array(fc.record({ index: loose, title: loose, empty: loose }, { requiredKeys: [] }), { maxLength: 12 }), loose),
        candidates: fc.oneof(fc.array(fc.string(), { maxLength: 12 }), loose),
        selected: loose,
        entries: fc.oneof(fc.array(fc.record({ name: loose, tap: loose }, { requiredKeys: [] }), { maxLength: 4 }), loose),
        level: fc.oneof(fc.double(), loose),
        remote_mic: fc.boolean(),
        key_names: loose,
        highlight: loose,
      },
      { requiredKeys: ["kind"] },
    );
    fc.assert(
      fc.property(snapshot, (s) => {
        const view = render(<HudFace snapshot={s as { kind: string }} />);
        const fill = view.container.querySelector<HTMLElement>(".zx-hud-level-fill");
        if (fill) {
          const pct = parseFloat(fill.style.width);
          expect(pct >= 8 && pct <= 100).toBe(true);
        }
        view.unmount();
      }),
      { numRuns: 150 },
    );
  });
});
