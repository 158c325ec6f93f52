// The panel grid: 12 columns, 16 rows upright and 8 lying down. Every function here is pure and total: odd
// input is clamped or defaulted, and a move or resize that cannot be carried out gives the panel back as it
// was (normalised).

export type Orient = "portrait" | "landscape";

export interface Rect {
  x: number;
  y: number;
  w: number;
  h: number;
  page: number;
}

/** A rectangle as stored, possibly incomplete or damaged. */
export type RectLike = Partial<Record<keyof Rect, unknown>>;

/** The part of a panel control the grid reads; everything else passes through untouched. */
export interface GridControl {
  id?: unknown;
  type?: unknown;
  page?: unknown;
  layout?: unknown;
  layoutLand?: unknown;
  [key: string]: unknown;
}

export const COLUMNS = 12;

export function rowsOf(orient: Orient): number {
  return orient === "landscape" ? 8 : 16;
}

export function fieldOf(orient: Orient): "layout" | "layoutLand" {
  return orient === "landscape" ? "layoutLand" : "layout";
}

export function defaultSize(type: unknown): { w: number; h: number } {
  switch (type) {
    case "touchpad":
      return { w: 12, h: 8 };
    case "airmouse":
    case "actiongrid":
    case "applaunch":
      return { w: 12, h: 4 };
    case "sendtext":
    case "voice":
    case "keyrow":
      return { w: 12, h: 2 };
    default:
      return { w: 4, h: 2 };
  }
}

function clamp(value: number, low: number, high: number): number {
  return Math.min(Math.max(value, low), high);
}

/** A usable whole number, or undefined for anything missing, zero, non-numeric or not finite. */
function num(value: unknown): number | undefined {
  if (typeof value !== "number" || !Number.isFinite(value)) return undefined;
  const rounded = Math.round(value);
  return rounded === 0 ? undefined : rounded;
}

function isObject(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

export function clampRect(rect: RectLike | null | undefined, type: unknown, orient: Orient): Rect {
  const r = isObject(rect) ? rect : {};
  const rows = rowsOf(orient);
  const size = defaultSize(type);
  const w = clamp(num(r.w) ?? size.w, 2, COLUMNS);
  const h = clamp(num(r.h) ?? size.h, 2, rows);
  const x = clamp(num(r.x) ?? 0, 0, COLUMNS - w);
  let y = Math.max(num(r.y) ?? 0, 0);
  // A rectangle that never said which page it is on may come from a taller grid: fold it onto this one.
  if (r.page === undefined && y >= rows) y = y % rows;
  y = clamp(y, 0, rows - h);
  return { x, y, w, h, page: 0 };
}

export function rectOf(control: GridControl | null | undefined, orient: Orient): Rect {
  if (!isObject(control)) return { x: 0, y: 0, w: 12, h: 1, page: 0 };
  const own = control[fieldOf(orient)];
  const source = isObject(own) ? own : isObject(control.layout) ? control.layout : null;
  return clampRect(source, control.type, orient);
}

export function overlaps(a: Rect, b: Rect): boolean {
  return a.page === b.page && a.x < b.x + b.w && a.x + a.w > b.x && a.y < b.y + b.h && a.y + a.h > b.y;
}

function free(placed: readonly Rect[], rect: Rect): boolean {
  return !placed.some((other) => overlaps(other, rect));
}

export function findFreeSpot(
  placed: readonly Rect[],
  width: number,
  height: number,
  orient: Orient,
  preferredX?: number,
  preferredY?: number,
): Rect | null {
  const rows = rowsOf(orient);
  const w = clamp(num(width) ?? 2, 2, COLUMNS);
  const h = clamp(num(height) ?? 2, 2, rows);
  const startY = clamp(num(preferredY) ?? 0, 0, rows - h);
  const at = (x: number, y: number): Rect => ({ x, y, w, h, page: 0 });
  const px = typeof preferredX === "number" && Number.isFinite(preferredX) ? Math.round(preferredX) : undefined;
  if (px !== undefined && px >= 0 && px + w <= COLUMNS) {
    for (let y = startY; y <= rows - h; y++) if (free(placed, at(px, y))) return at(px, y);
  }
  const scan = (from: number, to: number): Rect | null => {
    for (let y = from; y <= to; y++) {
      for (let x = 0; x <= COLUMNS - w; x++) if (free(placed, at(x, y))) return at(x, y);
    }
    return null;
  };
  return scan(startY, rows - h) ?? scan(0, startY - 1);
}

export function findSpotOrSmall(
  placed: readonly Rect[],
  width: number,
  height: number,
  orient: Orient,
  preferredX?: number,
  preferredY?: number,
): Rect | null {
  return (
    findFreeSpot(placed, width, height, orient, preferredX, preferredY) ??
    findFreeSpot(placed, 2, 2, orient, preferredX, preferredY)
  );
}

/**
 * The controls with the orientation's rectangle filled in for each, in list order, clamped to the grid and
 * moved out of the way of earlier ones where room exists.
 */
export function normalizeLayout<T extends GridControl>(controls: readonly T[], orient: Orient): T[] {
  const rows = rowsOf(orient);
  const field = fieldOf(orient);
  const placed: Rect[] = [];
  let stackY = 0;
  const list = Array.isArray(controls) ? controls : [];
  return list.map((original, index) => {
    const control = (isObject(original) ? { ...original } : {}) as T;
    if (typeof control.id !== "string" || control.id === "") {
      const type = typeof control.type === "string" && control.type !== "" ? control.type : "buttons";
      (control as GridControl).id = `c${index}_${type}`;
    }
    const own = control[field];
    const source = isObject(own) ? own : isObject(control.layout) ? control.layout : null;
    let rect: Rect;
    if (source) {
      const withPage =
        source.page === undefined && Number.isInteger(control.page) ? { ...source, page: control.page } : source;
      rect = clampRect(withPage, control.type, orient);
    } else {
      const size = defaultSize(control.type);
      const h = Math.min(size.h, rows);
      if (stackY + h > rows) stackY = 0;
      rect = { x: 0, y: stackY, w: size.w, h, page: 0 };
      stackY += h;
    }
    if (!free(placed, rect)) rect = findSpotOrSmall(placed, rect.w, rect.h, orient, rect.x, rect.y) ?? rect;
    placed.push(rect);
    (control as GridControl)[field] = rect;
    return control;
  });
}

export function spotForNew(controls: readonly GridControl[], w: number, h: number, orient: Orient): Rect | null {
  const field = fieldOf(orient);
  const placed = normalizeLayout(controls, orient).map((c) => c[field] as Rect);
  return findSpotOrSmall(placed, w, h, orient, undefined, 0);
}

function withRect<T extends GridControl>(control: T, orient: Orient, rect: Rect): T {
  return { ...control, [fieldOf(orient)]: rect };
}

/** Places every control but `fixed` around it; null when one of them finds no room. */
function reflow<T extends GridControl>(list: T[], fixed: number, rect: Rect, orient: Orient): T[] | null {
  const field = fieldOf(orient);
  const order = list
    .map((control, index) => ({ index, rect: control[field] as Rect }))
    .filter((entry) => entry.index !== fixed)
    .sort((a, b) => a.rect.page - b.rect.page || a.rect.y - b.rect.y || a.rect.x - b.rect.x || a.index - b.index);
  const placed: Rect[] = [rect];
  const result = list.slice();
  result[fixed] = withRect(list[fixed], orient, rect);
  for (const entry of order) {
    let next = entry.rect;
    if (!free(placed, next)) {
      const spot = findFreeSpot(placed, next.w, next.h, orient, next.x, next.y);
      if (!spot) return null;
      next = spot;
      result[entry.index] = withRect(list[entry.index], orient, next);
    }
    placed.push(next);
  }
  return result;
}

function validIndex(list: readonly unknown[], index: number): boolean {
  return Number.isInteger(index) && index >= 0 && index < list.length;
}

function whole(value: unknown, fallback: number): number {
  return typeof value === "number" && Number.isFinite(value) ? Math.round(value) : fallback;
}

export function moveControl<T extends GridControl>(
  controls: readonly T[],
  index: number,
  target: { x?: unknown; y?: unknown },
  orient: Orient,
): T[] {
  const list = normalizeLayout(controls, orient);
  if (!validIndex(list, index)) return list;
  const field = fieldOf(orient);
  const current = list[index][field] as Rect;
  const t = isObject(target) ? target : {};
  const x = clamp(whole(t.x, current.x), 0, COLUMNS - current.w);
  const y = clamp(whole(t.y, current.y), 0, rowsOf(orient) - current.h);
  if (x === current.x && y === current.y) return list;
  const next: Rect = { ...current, x, y, page: 0 };
  const hits = list.map((_control, i) => i).filter((i) => i !== index && overlaps(list[i][field] as Rect, next));
  if (hits.length === 0) {
    const result = list.slice();
    result[index] = withRect(list[index], orient, next);
    return result;
  }
  if (hits.length === 1) {
    const other = list[hits[0]][field] as Rect;
    if (other.w === current.w && other.h === current.h) {
      const result = list.slice();
      result[index] = withRect(list[index], orient, { ...other });
      result[hits[0]] = withRect(list[hits[0]], orient, { ...current });
      return result;
    }
  }
  return reflow(list, index, next, orient) ?? list;
}

export function resizeControl<T extends GridControl>(
  controls: readonly T[],
  index: number,
  size: { w?: unknown; h?: unknown },
  orient: Orient,
): T[] {
  const list = normalizeLayout(controls, orient);
  if (!validIndex(list, index)) return list;
  const current = list[index][fieldOf(orient)] as Rect;
  const s = isObject(size) ? size : {};
  const w = clamp(whole(s.w, current.w), 2, COLUMNS - current.x);
  const h = clamp(whole(s.h, current.h), 2, rowsOf(orient) - current.y);
  return reflow(list, index, { ...current, w, h }, orient) ?? list;
}
