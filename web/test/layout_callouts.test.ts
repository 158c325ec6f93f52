import fc from "fast-check";
import { beforeEach, describe, expect, it } from "vitest";
import { BUILTIN_COMMON_ACTIONS, demo_library } from "../src/bridge/demo_data";
import { set_language_pref } from "../src/i18n/language";
import { callout_content } from "../src/mapping/callout_content";
import { estimate_label_size, layout_callouts, text_width, type LabelSize } from "../src/mapping/layout_callouts";

const DEMO_RATIO = 793 / 1983;

beforeEach(() => set_language_pref("zh-CN", { store: false }));

function demo_sizes(layerIndex: number | null = null) {
  const profile = demo_library().remotes[0]!.profiles[0]!;
  const layer = layerIndex === null ? null : profile.app_layers[layerIndex]!;
  const contents = profile.buttons.map((b) => callout_content(b, layer, BUILTIN_COMMON_ACTIONS));
  return { profile, contents, sizes: new Map(contents.map((c) => [c.id, c.size])) };
}

describe("layout_callouts", () => {
  it("places the demo photo and sizes its labels", () => {
    const { profile, contents, sizes } = demo_sizes();
    const layout = layout_callouts(1000, 800, DEMO_RATIO, profile.buttons, sizes);
    expect(layout.photo.x).toBeCloseTo(346.4, 1);
    expect(layout.photo.y).toBeCloseTo(16, 5);
    expect(layout.photo.width).toBeCloseTo(307.1, 1);
    expect(layout.photo.height).toBeCloseTo(768, 5);
    expect(contents.find((c) => c.id === "tv-power")!.size).toEqual({ width: 104, height: 24 });
    expect(contents.find((c) => c.id === "tv-ok")!.size).toEqual({ width: 160, height: 62 });
    expect(layout.callouts).toHaveLength(30);
    for (const side of ["left", "right"] as const) {
      const labels = layout.callouts.filter((c) => c.side === side).map((c) => c.label).sort((a, b) => a.y - b.y);
      expect(labels.length).toBeGreaterThan(5);
      labels.forEach((l, i) => {
        expect(l.y).toBeGreaterThanOrEqual(10 - 1e-9);
        expect(l.y + l.height).toBeLessThanOrEqual(790 + 1e-9);
        if (i > 0) expect(l.y).toBeGreaterThanOrEqual(labels[i - 1]!.y + labels[i - 1]!.height - 1e-9);
      });
    }
  });

  it("measures text and labels by character class", () => {
    expect(text_width("电源")).toBe(25);
    expect(text_width("ab")).toBe(15);
    expect(estimate_label_size("M", [])).toEqual({ width: 28, height: 24 });
    expect(estimate_label_size("A", [{ badge: "单击", text: "x" }])).toEqual({ width: 24 + 8 + 32 + 5 + 8, height: 24 });
  });

  it("routes a row of hotspots from the outer edge, stacking the inner ones below", () => {
    const buttons = [
      { id: "a", rect: [0.05, 0.5, 0.1, 0.1] },
      { id: "b", rect: [0.2, 0.5, 0.1, 0.1] },
      { id: "c", rect: [0.3, 0.505, 0.1, 0.1] },
    ];
    const layout = layout_callouts(1000, 800, 0.5, buttons, {});
    const [a, b, c] = layout.callouts;
    const p = layout.photo;
    expect(a!.anchor.x).toBeCloseTo(p.x + 0.05 * p.width);
    expect(a!.anchor.y).toBeCloseTo(p.y + 0.55 * p.height);
    const lowest = p.y + 0.605 * p.height;
    expect(b!.leader[1]!.y).toBeCloseTo(lowest + 3);
    expect(c!.leader[1]!.y).toBeCloseTo(lowest + 7);
    expect(b!.leader[2]!.x).toBeCloseTo(p.x - 18);
  });

  it("keeps every box finite and inside the stage for any input", () => {
    const num = fc.oneof(fc.double(), fc.constant(Number.NaN), fc.integer({ min: -5, max: 5 }));
    fc.assert(
      fc.property(
        fc.integer({ min: 0, max: 3000 }),
        fc.integer({ min: 0, max: 3000 }),
        num,
        fc.array(fc.record({ rect: fc.array(num, { maxLength: 5 }), w: fc.integer({ min: -10, max: 400 }), h: fc.integer({ min: -10, max: 200 }) }), { maxLength: 60 }),
        (W, H, ratio, list) => {
          const buttons = list.map((b, i) => ({ id: `b${i}`, rect: b.rect }));
          const sizes = new Map<string, LabelSize>(list.map((b, i) => [`b${i}`, { width: b.w, height: b.h }]));
          const layout = layout_callouts(W, H, ratio, buttons, sizes);
          const boxes = [layout.photo, ...layout.callouts.flatMap((c) => [c.hotspot, c.label])];
          const bottom = Math.max(H, layout.height);
          for (const box of boxes) {
            for (const v of [box.x, box.y, box.width, box.height]) expect(Number.isFinite(v)).toBe(true);
            expect(box.width).toBeGreaterThanOrEqual(0);
          }
          for (const c of layout.callouts) {
            for (const pt of c.leader) expect(Number.isFinite(pt.x) && Number.isFinite(pt.y)).toBe(true);
            expect(c.label.y).toBeGreaterThanOrEqual(0);
            expect(c.label.y + c.label.height).toBeLessThanOrEqual(bottom + 1e-6);
            if (W >= 200) {
              expect(c.label.x).toBeGreaterThanOrEqual(0);
              expect(c.label.x + c.label.width).toBeLessThanOrEqual(W + 1e-6);
              expect(c.hotspot.x).toBeGreaterThanOrEqual(0);
              expect(c.hotspot.x + c.hotspot.width).toBeLessThanOrEqual(W + 1e-6);
            }
          }
        },
      ),
      { numRuns: 500 },
    );
  }, 60_000); // 500 layouts of up to 60 buttons: seconds on a loaded machine
});
