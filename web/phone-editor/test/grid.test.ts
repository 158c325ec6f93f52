import fc from "fast-check";
import { describe, expect, it } from "vitest";
import {
  clampRect,
  type GridControl,
  moveControl,
  normalizeLayout,
  type Orient,
  overlaps,
  type Rect,
  rectOf,
  resizeControl,
  rowsOf,
  spotForNew,
} from "../src/grid/grid";

const key = (id: string, x: number, y: number, w = 4, h = 2): GridControl => ({
  id,
  type: "buttons",
  layout: { x, y, w, h, page: 0 },
});
const rects = (list: GridControl[], field: "layout" | "layoutLand" = "layout") => list.map((c) => c[field] as Rect);

function anyOverlap(list: Rect[]): boolean {
  return list.some((a, i) => list.some((b, j) => j > i && overlaps(a, b)));
}

// How many aligned 2 × 2 blocks a rectangle can touch at most; while the sum stays below the grid's count of
// such blocks, a free 2 × 2 spot always exists.
const blocksTouched = (r: Rect) => Math.ceil((r.w + 1) / 2) * Math.ceil((r.h + 1) / 2);

describe("grid examples", () => {
  it("moving a 4 × 2 key onto another 4 × 2 key swaps them", () => {
    const out = moveControl([key("a", 0, 0), key("b", 4, 0)], 0, { x: 4, y: 0 }, "portrait");
    expect(rects(out).map(({ x, y }) => [x, y])).toEqual([
      [4, 0],
      [0, 0],
    ]);
  });

  it("moving it onto a 3 × 2 key reflows that key to the first free place at or below its row", () => {
    const out = moveControl([key("a", 0, 4), key("b", 4, 0, 3, 2), key("c", 8, 0)], 0, { x: 3, y: 0 }, "portrait");
    expect(rects(out)[0]).toMatchObject({ x: 3, y: 0, w: 4, h: 2 });
    // The pushed key looks in its own column first, from its own row down.
    expect(rects(out)[1]).toMatchObject({ x: 4, y: 2, w: 3, h: 2 });
    expect(rects(out)[2]).toMatchObject({ x: 8, y: 0 });
  });

  it("a move that would push a touchpad off a full panel leaves the panel as it was", () => {
    const full = [
      { id: "pad", type: "touchpad", layout: { x: 0, y: 0, w: 12, h: 8, page: 0 } },
      ...[8, 10, 12, 14].flatMap((y) => [key(`k${y}a`, 0, y), key(`k${y}b`, 4, y), key(`k${y}c`, 8, y)]),
    ];
    const before = normalizeLayout(full, "portrait");
    expect(moveControl(full, 1, { x: 2, y: 6 }, "portrait")).toEqual(before);
  });

  it("a key at x 10 resized to width 4 gets width 2", () => {
    const out = resizeControl([key("a", 10, 0, 2, 2)], 0, { w: 4, h: 2 }, "portrait");
    expect(rects(out)[0]).toMatchObject({ x: 10, w: 2 });
  });

  it("landscape folds page-less portrait rectangles and clamps those that carry a page", () => {
    const out = normalizeLayout(
      [
        { id: "a", type: "buttons", layout: { x: 0, y: 4, w: 4, h: 2 } },
        { id: "b", type: "buttons", layout: { x: 4, y: 12, w: 4, h: 2 } },
        { id: "c", type: "buttons", layout: { x: 0, y: 12, w: 4, h: 2 } },
        { id: "d", type: "buttons", layout: { x: 8, y: 12, w: 4, h: 2, page: 0 } },
      ],
      "landscape",
    );
    const land = rects(out, "layoutLand");
    expect(land[1]).toMatchObject({ x: 4, y: 4 });
    // c folds onto a's cell and is moved off it.
    expect(overlaps(land[2], land[0])).toBe(false);
    expect(land[3]).toMatchObject({ x: 8, y: 6 });
    expect(out[3].layout).toEqual({ x: 8, y: 12, w: 4, h: 2, page: 0 });
  });

  it("fills defaults: stacked controls, ids and a missing control", () => {
    const out = normalizeLayout([{ type: "touchpad" }, {}, { type: "sendtext" }] as GridControl[], "portrait");
    expect(out.map((c) => c.id)).toEqual(["c0_touchpad", "c1_buttons", "c2_sendtext"]);
    expect(rects(out)).toEqual([
      { x: 0, y: 0, w: 12, h: 8, page: 0 },
      { x: 0, y: 8, w: 4, h: 2, page: 0 },
      { x: 0, y: 10, w: 12, h: 2, page: 0 },
    ]);
    expect(rectOf(undefined, "portrait")).toEqual({ x: 0, y: 0, w: 12, h: 1, page: 0 });
    expect(clampRect({ x: Number.NaN, y: -3, w: 40, h: 0.4 }, "buttons", "portrait")).toEqual({
      x: 0,
      y: 0,
      w: 12,
      h: 2,
      page: 0,
    });
  });

  it("a new control goes to the first free spot, or a 2 × 2 one, or nowhere", () => {
    const pad = { id: "p", type: "touchpad", layout: { x: 0, y: 0, w: 12, h: 8 } };
    expect(spotForNew([pad], 4, 2, "portrait")).toEqual({ x: 0, y: 8, w: 4, h: 2, page: 0 });
    const nearlyFull = [pad, { id: "q", type: "touchpad", layout: { x: 0, y: 8, w: 10, h: 8 } }];
    expect(spotForNew(nearlyFull, 4, 2, "portrait")).toEqual({ x: 10, y: 8, w: 2, h: 2, page: 0 });
    expect(spotForNew([pad, { ...pad, id: "r", layout: { x: 0, y: 8, w: 12, h: 8 } }], 4, 2, "portrait")).toBeNull();
  });
});

const junk = fc.oneof(fc.constant(undefined), fc.constant(null), fc.double(), fc.string(), fc.integer({ min: -30, max: 130 }));
const rectArb = fc.oneof(
  fc.record({ x: junk, y: junk, w: junk, h: junk, page: junk }, { requiredKeys: [] }),
  fc.record({
    x: fc.integer({ min: 0, max: 11 }),
    y: fc.integer({ min: 0, max: 20 }),
    w: fc.integer({ min: 1, max: 12 }),
    h: fc.integer({ min: 1, max: 8 }),
  }),
  fc.constant(undefined),
  fc.string(),
);
const typeArb = fc.constantFrom("touchpad", "airmouse", "buttons", "keyrow", "sendtext", "voice", undefined, 7);
const controlArb = fc.record(
  { id: fc.oneof(fc.string(), fc.integer()), type: typeArb, page: junk, layout: rectArb, layoutLand: rectArb },
  { requiredKeys: [] },
);
const orientArb = fc.constantFrom<Orient>("portrait", "landscape");

// Small controls only: however they fall, room for every one of them exists.
const smallKey = fc.record({
  id: fc.string(),
  type: fc.constant("buttons"),
  layout: fc.record({
    x: fc.integer({ min: 0, max: 11 }),
    y: fc.integer({ min: 0, max: 15 }),
    w: fc.integer({ min: 2, max: 3 }),
    h: fc.constant(2),
  }),
});

describe("grid properties", () => {
  it("normalizeLayout never throws and leaves no overlap while room exists", () => {
    fc.assert(
      fc.property(fc.array(controlArb, { maxLength: 30 }), orientArb, (controls, orient) => {
        const out = normalizeLayout(controls as GridControl[], orient);
        const field = orient === "landscape" ? "layoutLand" : "layout";
        const placed = rects(out, field);
        const rows = rowsOf(orient);
        for (const r of placed) {
          expect(r.x >= 0 && r.y >= 0 && r.x + r.w <= 12 && r.y + r.h <= rows && r.w >= 2 && r.h >= 2).toBe(true);
        }
        const room = (12 / 2) * (rows / 2);
        if (placed.reduce((sum, r) => sum + blocksTouched(r), 0) < room) expect(anyOverlap(placed)).toBe(false);
      }),
    );
  });

  it("moveControl never throws, never overlaps a clean panel, and fails by changing nothing", () => {
    fc.assert(
      fc.property(
        fc.array(fc.oneof(smallKey, controlArb), { maxLength: 16 }),
        fc.integer({ min: -1, max: 16 }),
        fc.record({ x: junk, y: junk }),
        orientArb,
        (controls, index, target, orient) => {
          const field = orient === "landscape" ? "layoutLand" : "layout";
          const before = normalizeLayout(controls as GridControl[], orient);
          const out = moveControl(controls as GridControl[], index, target, orient);
          expect(out.length).toBe(before.length);
          if (!anyOverlap(rects(before, field))) expect(anyOverlap(rects(out, field))).toBe(false);
          const changed = JSON.stringify(out) !== JSON.stringify(before);
          if (changed) {
            const r = out[index][field] as Rect;
            const old = before[index][field] as Rect;
            expect([r.w, r.h]).toEqual([old.w, old.h]);
            // Either it took the target or it swapped places with an equal neighbour.
            const swapped = before.some((c, i) => i !== index && JSON.stringify(c[field]) === JSON.stringify(r));
            if (!swapped && typeof target.x === "number" && Number.isFinite(target.x)) {
              expect(r.x).toBe(Math.min(Math.max(Math.round(target.x), 0), 12 - r.w));
            }
          }
        },
      ),
    );
  });

  it("resizeControl never overlaps a clean panel and fails by changing nothing", () => {
    fc.assert(
      fc.property(
        fc.array(fc.oneof(smallKey, controlArb), { maxLength: 16 }),
        fc.nat({ max: 16 }),
        fc.record({ w: junk, h: junk }),
        orientArb,
        (controls, index, size, orient) => {
          const field = orient === "landscape" ? "layoutLand" : "layout";
          const before = normalizeLayout(controls as GridControl[], orient);
          const out = resizeControl(controls as GridControl[], index, size, orient);
          if (!anyOverlap(rects(before, field))) expect(anyOverlap(rects(out, field))).toBe(false);
          if (JSON.stringify(out) !== JSON.stringify(before)) {
            const r = out[index][field] as Rect;
            const old = before[index][field] as Rect;
            expect([r.x, r.y]).toEqual([old.x, old.y]);
          }
        },
      ),
    );
  });
});
