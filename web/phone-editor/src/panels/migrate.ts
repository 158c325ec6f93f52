// Panels from before the finer grid: their rectangles counted in cells twice as large, and key groups held
// several keys. They become rectangles in today's cells and one "buttons" control per key.
import { KEY_GROUPS, isObject, type PanelControl } from "./records";

interface Cells {
  x: number;
  y: number;
  w: number;
  h: number;
  page?: unknown;
}

function doubled(rect: unknown): Cells | undefined {
  if (!isObject(rect)) return undefined;
  const twice = (v: unknown) => (typeof v === "number" && Number.isFinite(v) ? v * 2 : 0);
  const out: Cells = { x: twice(rect.x), y: twice(rect.y), w: twice(rect.w), h: twice(rect.h) };
  if (rect.page !== undefined) out.page = rect.page;
  return out;
}

/** The share of `rect` that item `index` of `count` takes. */
export function shareOf(rect: Cells, index: number, count: number): Cells {
  const page = rect.page === undefined ? {} : { page: rect.page };
  if (rect.w >= 2 * count) {
    const base = Math.floor(rect.w / count);
    const rest = rect.w - base * count;
    const widths = new Array<number>(count).fill(base);
    if (count % 2 === 1) {
      widths[(count - 1) / 2] += rest;
    } else {
      widths[count / 2 - 1] += Math.floor(rest / 2);
      widths[count / 2] += rest - Math.floor(rest / 2);
    }
    const x = rect.x + widths.slice(0, index).reduce((a, b) => a + b, 0);
    return { x, y: rect.y, w: widths[index], h: rect.h, ...page };
  }
  const columns = Math.max(1, Math.floor(rect.w / 2));
  const rows = Math.ceil(count / columns);
  const w = Math.max(2, Math.floor(rect.w / columns));
  const h = Math.max(2, Math.floor(rect.h / rows));
  return { x: rect.x + (index % columns) * w, y: rect.y + Math.floor(index / columns) * h, w, h, ...page };
}

/** The controls of an older panel in today's grid; controls that are not objects are left out. */
export function migrateGrid(components: readonly unknown[]): PanelControl[] {
  const out: PanelControl[] = [];
  for (const entry of components) {
    if (!isObject(entry)) continue;
    const control = { ...entry } as PanelControl;
    const layout = doubled(control.layout);
    const land = doubled(control.layoutLand);
    if (layout) control.layout = layout;
    if (land) control.layoutLand = land;
    const items = Array.isArray(control.items) ? control.items : [];
    if (!KEY_GROUPS.includes(control.type) || items.length <= 1) {
      out.push(control);
      continue;
    }
    const { items: _items, layout: _layout, layoutLand: _land, id, ...rest } = control;
    items.forEach((item, index) => {
      const part: PanelControl = { ...rest, id: `${id}_${index}`, type: "buttons", cap: control.cap ?? null, items: [item] };
      if (layout) part.layout = shareOf(layout, index, items.length);
      if (land) part.layoutLand = shareOf(land, index, items.length);
      out.push(part);
    });
  }
  return out;
}
