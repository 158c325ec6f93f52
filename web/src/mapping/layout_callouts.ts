// Where the photo, the leaders and the callout labels of the remote diagram go. Pure: the stage size, the
// photo's aspect ratio, the buttons and the label sizes in; boxes and leader points out.

export interface Box {
  x: number;
  y: number;
  width: number;
  height: number;
}

export interface Point {
  x: number;
  y: number;
}

export interface LabelSize {
  width: number;
  height: number;
}

export interface CalloutButton {
  id: string;
  rect: readonly number[];
}

export type Side = "left" | "right";

export interface CalloutPlacement {
  id: string;
  side: Side;
  hotspot: Box;
  anchor: Point;
  // anchor, optional turn point, elbow, label edge
  leader: Point[];
  label: Box;
}

export interface CalloutLayout {
  photo: Box;
  callouts: CalloutPlacement[];
  // The least stage height at which no side has to squeeze its labels.
  height: number;
}

export const DEFAULT_RATIO = 0.38;
const LABEL_MAX_WIDTH = 228;
const LABEL_MIN_WIDTH = 44;
const ELBOW = 18;
const TOP = 10;
const GAP = 4;
const MIN_HEIGHT = 24;

const finite = (v: unknown, fallback: number): number => (typeof v === "number" && Number.isFinite(v) ? v : fallback);
const clamp01 = (v: unknown): number => Math.min(1, Math.max(0, finite(v, 0)));

// Estimated width of a text in the callout font: wide characters 12.2 px, others 7.2 px.
export function text_width(text: string): number {
  let sum = 0;
  for (const ch of text) sum += (ch.codePointAt(0) ?? 0) > 127 ? 12.2 : 7.2;
  return Math.ceil(sum - 1e-9);
}

export interface CalloutRowText {
  badge: string;
  text: string;
}

export function estimate_label_size(keyLabel: string, rows: CalloutRowText[], note?: string): LabelSize {
  if (rows.length === 0) {
    let width = 20 + text_width(keyLabel);
    if (note) width += 10 + text_width(note);
    return { width, height: 24 };
  }
  let widest = 0;
  for (const row of rows) {
    const badge = Math.max(26, Math.ceil(0.85 * text_width(row.badge) - 1e-9) + 10);
    widest = Math.max(widest, badge + 5 + text_width(row.text));
  }
  return { width: 24 + text_width(keyLabel) + widest, height: rows.length === 1 ? 24 : 18 * rows.length + 8 };
}

interface Hot {
  id: string;
  cx: number;
  cy: number;
  box: Box;
  anchor: Point;
  exitY: number;
  turn: Point | null;
}

export function layout_callouts(
  stageWidth: number,
  stageHeight: number,
  ratio: number,
  buttons: readonly CalloutButton[],
  sizes: ReadonlyMap<string, LabelSize> | Record<string, LabelSize>,
): CalloutLayout {
  const W = Math.max(0, finite(stageWidth, 640));
  const H = Math.max(0, finite(stageHeight, 560));
  const a = finite(ratio, DEFAULT_RATIO) > 0.1 ? finite(ratio, DEFAULT_RATIO) : DEFAULT_RATIO;
  const size_of = (id: string): LabelSize | undefined =>
    sizes instanceof Map ? sizes.get(id) : (sizes as Record<string, LabelSize>)[id];

  // 1. The photo, centred between the two label gutters.
  const gutter = Math.min(300, Math.max(196, 0.3 * W));
  const availW = Math.max(80, W - 2 * gutter);
  const availH = Math.max(80, H - 32);
  const pw = Math.min(availW, availH * a);
  const ph = pw / a;
  const photo: Box = { x: (W - pw) / 2, y: (H - ph) / 2, width: pw, height: ph };

  // 2. Sides.
  const items = buttons.map((b) => {
    const r = Array.isArray(b.rect) ? b.rect : [];
    const x = clamp01(r[0]);
    const y = clamp01(r[1]);
    const w = Math.min(1 - x, clamp01(r[2]));
    const h = Math.min(1 - y, clamp01(r[3]));
    return { id: b.id, x, y, w, h, cx: x + w / 2, cy: y + h / 2 };
  });
  const left: typeof items = [];
  const right: typeof items = [];
  const middle: typeof items = [];
  for (const it of items) {
    if (Math.abs(it.cx - 0.5) <= 0.08) middle.push(it);
    else if (it.cx < 0.5) left.push(it);
    else right.push(it);
  }
  middle.sort((p, q) => p.cy - q.cy);
  for (const it of middle) {
    const near = (side: typeof items) => side.filter((o) => Math.abs(o.cy - it.cy) <= 0.06).length;
    const nl = near(left);
    const nr = near(right);
    if (nl < nr || (nl === nr && left.length <= right.length)) left.push(it);
    else right.push(it);
  }

  // 3. Leaders: rows of hotspots at about the same height leave one after another from the outer edge.
  const route = (side: typeof items, s: Side): Hot[] => {
    const hots = side
      .map((it) => {
        const box: Box = { x: photo.x + it.x * pw, y: photo.y + it.y * ph, width: it.w * pw, height: it.h * ph };
        return { id: it.id, cx: box.x + box.width / 2, cy: box.y + box.height / 2, box };
      })
      .sort((p, q) => p.cy - q.cy);
    const out: Hot[] = [];
    let i = 0;
    while (i < hots.length) {
      const first = hots[i]!;
      let j = i;
      while (j < hots.length && Math.abs(hots[j]!.cy - first.cy) <= 0.02 * ph) j += 1;
      const row = hots.slice(i, j);
      row.sort((p, q) => (s === "left" ? p.box.x - q.box.x : q.box.x + q.box.width - (p.box.x + p.box.width)));
      const lowest = Math.max(...row.map((h) => h.box.y + h.box.height));
      row.forEach((h, k) => {
        if (k === 0) {
          const x = s === "left" ? h.box.x : h.box.x + h.box.width;
          out.push({ ...h, anchor: { x, y: h.cy }, exitY: h.cy, turn: null });
        } else {
          const turnY = lowest + 3 + (k - 1) * 4;
          out.push({ ...h, anchor: { x: h.cx, y: h.box.y + h.box.height }, exitY: turnY, turn: { x: h.cx, y: turnY } });
        }
      });
      i = j;
    }
    return out.sort((p, q) => p.exitY - q.exitY);
  };

  const T = Math.max(34, H - 10);
  const E = Math.max(24, T - 10);
  let tallest = 0;

  const place = (hots: Hot[], s: Side): CalloutPlacement[] => {
    const n = hots.length;
    if (n === 0) return [];
    const measured = hots.map((h) => {
      const m = size_of(h.id);
      return { width: Math.max(0, finite(m?.width, 0)), height: Math.max(MIN_HEIGHT, finite(m?.height, MIN_HEIGHT)) };
    });
    let heights = measured.map((m) => m.height);
    const natural = heights.reduce((p, q) => p + q, 0);
    tallest = Math.max(tallest, natural + GAP * (n - 1));
    let gap = GAP;
    // 5. Squeeze into the band when the labels do not fit.
    if (natural + GAP * (n - 1) > E) {
      if (natural <= E && n >= 2) {
        gap = (E - natural) / (n - 1);
      } else {
        gap = n === 1 ? 0 : 2;
        const scale = Math.max(0.5, (E - gap * (n - 1)) / natural);
        heights = heights.map((h) => Math.max(16, h * scale));
      }
    }
    const tops = hots.map((h, k) => h.exitY - heights[k]! / 2);
    for (let k = 0; k < n; k += 1) {
      const least = k === 0 ? TOP : tops[k - 1]! + heights[k - 1]! + gap;
      tops[k] = Math.max(tops[k]!, least);
    }
    const excess = tops[n - 1]! + heights[n - 1]! - T;
    if (excess > 0) {
      tops[n - 1] = tops[n - 1]! - excess;
      for (let k = n - 2; k >= 0; k -= 1) tops[k] = Math.min(tops[k]!, tops[k + 1]! - heights[k]! - gap);
    }

    // 6. Columns beside the photo.
    const free = s === "left" ? photo.x : W - (photo.x + pw);
    const offset = Math.max(LABEL_MIN_WIDTH, free - LABEL_MAX_WIDTH - 10);
    const inner = s === "left" ? photo.x - offset : photo.x + pw + offset;
    const room = s === "left" ? inner : W - inner;
    const elbowX = s === "left" ? photo.x - ELBOW : photo.x + pw + ELBOW;
    return hots.map((h, k) => {
      const width = Math.max(LABEL_MIN_WIDTH, Math.min(measured[k]!.width, LABEL_MAX_WIDTH, Math.max(LABEL_MIN_WIDTH, room - 8)));
      // Only a stage too small for the columns needs these clamps: the label then stays on the stage even
      // if it covers the photo.
      const x = Math.min(Math.max(0, s === "left" ? inner - width : inner), Math.max(0, W - width));
      const label: Box = { x, y: Math.max(0, tops[k]!), width, height: heights[k]! };
      const leader: Point[] = [h.anchor];
      if (h.turn) leader.push(h.turn);
      leader.push({ x: elbowX, y: h.exitY });
      leader.push({ x: s === "left" ? label.x + width : label.x, y: label.y + label.height / 2 });
      return { id: h.id, side: s, hotspot: h.box, anchor: h.anchor, leader, label };
    });
  };

  const placed = [...place(route(left, "left"), "left"), ...place(route(right, "right"), "right")];
  const order = new Map(buttons.map((b, k) => [b.id, k]));
  placed.sort((p, q) => (order.get(p.id) ?? 0) - (order.get(q.id) ?? 0));
  return { photo, callouts: placed, height: Math.max(460, tallest + 20) };
}
