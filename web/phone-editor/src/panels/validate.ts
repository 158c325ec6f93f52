// Validation of panels that arrive from outside: a bundle text, the server's copy, a desktop import.
// Whatever the input, the result is a value (never an exception): damaged parts are dropped or replaced.
import { convertKey, validAction } from "./actions";
import {
  BUILT_IN_KEYS,
  CONTROL_TYPES,
  KEY_GROUPS,
  freeCustomKey,
  isBuiltInKey,
  isObject,
  isOrient,
  type BuiltInKey,
  type CustomPanel,
  type Overlay,
  type PanelControl,
  type PanelKey,
} from "./records";

export const MAX_CONTROLS = 60;
export const MAX_KEYS = 32;

export interface ImportedPanels {
  customs: CustomPanel[];
  overlays: Partial<Record<BuiltInKey, Overlay>>;
  last_mode: string;
}

export type ParseResult =
  | { ok: true; data: ImportedPanels; count: { customs: number; overlays: number } }
  | { ok: false; error: "parse" | "shape" | "version" };

export interface Language {
  lang: "zh" | "en";
}

function validKeys(items: unknown, os: string): PanelKey[] {
  if (!Array.isArray(items)) return [];
  const out: PanelKey[] = [];
  for (const item of items.slice(0, MAX_KEYS)) {
    const converted = convertKey(item, os);
    if (converted && validAction(converted.item.send)) out.push(converted.item);
  }
  return out;
}

function goodRect(rect: unknown): rect is { x: number; y: number; w: number; h: number; page?: number } {
  if (!isObject(rect)) return false;
  const { x, y, w, h, page } = rect;
  const ints = [x, y, w, h].every((v) => Number.isInteger(v));
  if (!ints) return false;
  const [nx, ny, nw, nh] = [x, y, w, h] as number[];
  if (nx < 0 || ny < 0 || nw < 1 || nh < 1 || nx + nw > 12 || ny + nh > 120) return false;
  return page === undefined || (Number.isInteger(page) && (page as number) >= 0 && (page as number) <= 7);
}

function rectsCollide(a: Record<string, number>, b: Record<string, number>): boolean {
  return (
    (a.page ?? 0) === (b.page ?? 0) && a.x < b.x + b.w && a.x + a.w > b.x && a.y < b.y + b.h && a.y + a.h > b.y
  );
}

/** Checks one rectangle field across the controls; any fault stacks every control one row per position. */
function checkField(controls: PanelControl[], field: "layout" | "layoutLand"): void {
  if (!controls.some((c) => c[field] !== undefined)) return;
  const accepted: Record<string, number>[] = [];
  let sound = true;
  for (const control of controls) {
    const rect = control[field];
    if (!goodRect(rect) || accepted.some((other) => rectsCollide(other, rect as Record<string, number>))) {
      sound = false;
      break;
    }
    accepted.push(rect as Record<string, number>);
  }
  controls.forEach((control, position) => {
    if (sound) {
      const { x, y, w, h, page } = accepted[position];
      control[field] = page !== undefined && page > 0 ? { x, y, w, h, page } : { x, y, w, h };
    } else {
      const stacked: Record<string, number> = { x: 0, y: position % 8, w: 12, h: 1 };
      if (position >= 8) stacked.page = Math.min(7, Math.floor(position / 8));
      control[field] = stacked;
    }
  });
}

/** The controls of an imported panel as far as they are sound, in order, at most 60. */
export function validateControls(list: unknown, os = ""): PanelControl[] {
  if (!Array.isArray(list)) return [];
  const out: PanelControl[] = [];
  const ids = new Set<string>();
  list.slice(0, MAX_CONTROLS).forEach((entry, position) => {
    if (!isObject(entry) || !(CONTROL_TYPES as readonly unknown[]).includes(entry.type)) return;
    const type = entry.type as string;
    let id = typeof entry.id === "string" && entry.id !== "" ? entry.id : `import_${position}_${type}`;
    while (ids.has(id)) id += "_copy";
    ids.add(id);
    const control = { ...entry, id, type } as PanelControl;
    if (KEY_GROUPS.includes(type)) control.items = validKeys(entry.items, os);
    else delete control.items;
    out.push(control);
  });
  checkField(out, "layout");
  checkField(out, "layoutLand");
  return out;
}

function validOverlay(value: unknown, os: string): Overlay | null {
  if (Array.isArray(value)) {
    const list = validateControls(value, os);
    return list.length > 0 ? list : null;
  }
  if (!isObject(value)) return null;
  const components = validateControls(value.components, os);
  if (components.length === 0) return null;
  const overlay: Overlay = { components };
  if (isOrient(value.orient)) overlay.orient = value.orient;
  if (value.grid === 2) overlay.grid = 2;
  return overlay;
}

/** Validates the fields of a bundle object that has already passed the shape and version checks. */
export function validateBundle(bundle: Record<string, unknown>, lang: "zh" | "en", os = ""): ImportedPanels {
  const customs: CustomPanel[] = [];
  const taken = new Set<string>(BUILT_IN_KEYS);
  const entries = Array.isArray(bundle.custom_modes) ? bundle.custom_modes : [];
  for (const entry of entries) {
    if (!isObject(entry)) continue;
    const components = validateControls(entry.components, os);
    if (components.length === 0) continue;
    const key =
      typeof entry.key === "string" && /^custom_\d+$/.test(entry.key) && !taken.has(entry.key)
        ? entry.key
        : freeCustomKey(taken);
    taken.add(key);
    const name =
      typeof entry.name === "string" && entry.name.trim() !== ""
        ? entry.name
        : lang === "en"
          ? "Imported profile"
          : "导入配置";
    const panel: CustomPanel = {
      key,
      name,
      custom: true,
      orient: isOrient(entry.orient) ? entry.orient : "portrait",
      components,
    };
    if (entry.grid === 2) panel.grid = 2;
    customs.push(panel);
  }
  const overlays: Partial<Record<BuiltInKey, Overlay>> = {};
  const rawOverlays = isObject(bundle.mode_overlays) ? bundle.mode_overlays : {};
  for (const key of BUILT_IN_KEYS) {
    if (!Object.hasOwn(rawOverlays, key)) continue;
    const overlay = validOverlay(rawOverlays[key], os);
    if (overlay) overlays[key] = overlay;
  }
  const last = bundle.last_mode;
  const last_mode =
    isBuiltInKey(last) || (typeof last === "string" && customs.some((c) => c.key === last)) ? last : "standard";
  return { customs, overlays, last_mode };
}

export function parseBundleText(text: unknown, lang: "zh" | "en" = "zh", os = ""): ParseResult {
  let value: unknown;
  try {
    value = JSON.parse(typeof text === "string" ? text.trim() : "");
  } catch {
    return { ok: false, error: "parse" };
  }
  if (!isObject(value)) return { ok: false, error: "shape" };
  if (value.v !== 1) return { ok: false, error: "version" };
  const data = validateBundle(value, lang, os);
  return { ok: true, data, count: { customs: data.customs.length, overlays: Object.keys(data.overlays).length } };
}
