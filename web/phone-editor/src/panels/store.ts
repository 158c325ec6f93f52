// The panel store over the web view's per-origin key-value storage. Stored values are JSON texts; a value
// that is missing or malformed reads as its default. Writers report whether every write succeeded, and the
// overwrite of all panels puts the previous values back when one write fails.
import { builtInPanel, BUILT_IN_PANELS, type BuiltInPanel } from "./builtins";
import { convertKey } from "./actions";
import { migrateGrid } from "./migrate";
import {
  freeCustomKey,
  isBuiltInKey,
  isObject,
  isOrient,
  KEY_GROUPS,
  overlayComponents,
  BUILT_IN_KEYS,
  type CustomPanel,
  type Overlay,
  type PanelControl,
  type PanelOrient,
} from "./records";
import type { ImportedPanels } from "./validate";

/** The part of the web view's storage the store uses (window.localStorage has it). */
export interface KeyValueStorage {
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
  removeItem(key: string): void;
}

export const MODES_CHANGED = "quobble:modes-changed";
export const APP_HIDE = "quobble:app-hide";

export interface PanelSummary {
  key: string;
  name?: string;
  labelKey?: string;
  descKey?: string;
  custom: boolean;
  cap: string | null;
  layout: "fill";
  orient: PanelOrient;
}

export interface StoreOptions {
  /** The operating system of the live connection's hello, when there is one. */
  liveOs?: () => string;
  lang?: () => "zh" | "en";
  /** Where "quobble:modes-changed" is raised. */
  events?: EventTarget;
}

const K_CUSTOM = "custom_modes";
const K_OVERLAYS = "mode_overlays";
const K_LAST = "last_mode";
export const K_LAST_OS = "last_os";

function withIds(components: readonly unknown[]): PanelControl[] {
  return components.filter(isObject).map((entry, index) => {
    const control = { ...entry } as PanelControl;
    if (typeof control.id !== "string" || control.id === "") {
      control.id = `c${index}_${typeof control.type === "string" ? control.type : "buttons"}`;
    }
    return control;
  });
}

/** Converts every key's older action; keys that convert to nothing stay as they are. */
export function convertControls(components: readonly PanelControl[], os: string): { list: PanelControl[]; changed: boolean } {
  let changed = false;
  const list = components.map((control) => {
    if (!KEY_GROUPS.includes(control.type) || !Array.isArray(control.items)) return control;
    const items = control.items.map((item) => {
      const converted = convertKey(item, os);
      if (!converted || !converted.changed) return item;
      changed = true;
      return converted.item;
    });
    return { ...control, items };
  });
  return { list, changed };
}

export class PanelStore {
  constructor(
    private readonly storage: KeyValueStorage,
    private readonly options: StoreOptions = {},
  ) {}

  // Reading and writing.

  private read(key: string): unknown {
    try {
      const text = this.storage.getItem(key);
      return text === null ? undefined : JSON.parse(text);
    } catch {
      return undefined;
    }
  }

  private raw(key: string): string | null {
    try {
      return this.storage.getItem(key);
    } catch {
      return null;
    }
  }

  private write(key: string, value: unknown): boolean {
    try {
      this.storage.setItem(key, JSON.stringify(value));
      return true;
    } catch {
      return false;
    }
  }

  /** Writes all or nothing: after a failure every key gets its earlier text back. */
  private writeAll(entries: [string, unknown][]): boolean {
    const before = entries.map(([key]) => [key, this.raw(key)] as const);
    for (const [key, value] of entries) {
      if (this.write(key, value)) continue;
      for (const [k, text] of before) {
        try {
          if (text === null) this.storage.removeItem(k);
          else this.storage.setItem(k, text);
        } catch {
          // Nothing more can be done; the reader falls back to defaults for what is left damaged.
        }
      }
      return false;
    }
    return true;
  }

  customs(): CustomPanel[] {
    const value = this.read(K_CUSTOM);
    if (!Array.isArray(value)) return [];
    return value.filter((p): p is CustomPanel => isObject(p) && typeof p.key === "string");
  }

  overlays(): Partial<Record<string, Overlay>> {
    const value = this.read(K_OVERLAYS);
    return isObject(value) ? (value as Partial<Record<string, Overlay>>) : {};
  }

  lastMode(): string {
    const value = this.read(K_LAST);
    return typeof value === "string" ? value : "standard";
  }

  serverOs(): string {
    const live = this.options.liveOs?.();
    if (live) return live;
    const stored = this.read(K_LAST_OS);
    return typeof stored === "string" ? stored : "";
  }

  private changed(): void {
    this.options.events?.dispatchEvent(new Event(MODES_CHANGED));
  }

  // Panels.

  listPanels(): PanelSummary[] {
    const builtIns: PanelSummary[] = BUILT_IN_PANELS.map((p) => ({
      key: p.key,
      labelKey: p.labelKey,
      descKey: p.descKey,
      custom: false,
      cap: p.cap,
      layout: "fill",
      orient: this.builtInOrient(p),
    }));
    const customs: PanelSummary[] = this.customs().map((p) => ({
      key: p.key,
      name: typeof p.name === "string" ? p.name : "",
      custom: true,
      cap: null,
      layout: "fill",
      orient: isOrient(p.orient) ? p.orient : "portrait",
    }));
    return [...builtIns, ...customs];
  }

  private builtInOrient(panel: BuiltInPanel): PanelOrient {
    const overlay = this.overlays()[panel.key];
    return isObject(overlay) && isOrient(overlay.orient) ? overlay.orient : panel.orient;
  }

  panelByKey(key: string): (BuiltInPanel & { custom?: false }) | CustomPanel {
    const builtIn = builtInPanel(key);
    if (builtIn) return { ...builtIn, orient: this.builtInOrient(builtIn) };
    const custom = this.customs().find((p) => p.key === key);
    if (custom) return custom;
    const standard = builtInPanel("standard")!;
    return { ...standard, orient: this.builtInOrient(standard) };
  }

  isBuiltIn(key: string): boolean {
    return isBuiltInKey(key);
  }

  hasOverlay(key: string): boolean {
    return isBuiltInKey(key) && Object.hasOwn(this.overlays(), key);
  }

  panelComponents(key: string): PanelControl[] {
    const os = this.serverOs();
    let source: PanelControl[];
    if (isBuiltInKey(key)) {
      const overlay = this.overlays()[key];
      if (overlay !== undefined && overlayComponents(overlay).length > 0) {
        const list = overlayComponents(overlay);
        source = isObject(overlay) && overlay.grid === 2 ? withIds(list) : migrateGrid(list);
      } else {
        source = builtInPanel(key)!.build(os);
      }
    } else {
      const custom = this.customs().find((p) => p.key === key);
      if (!custom) return [];
      const list = Array.isArray(custom.components) ? custom.components : [];
      source = custom.grid === 2 ? withIds(list) : migrateGrid(list);
    }
    return convertControls(
      source.filter((c) => c.type !== "laser"),
      os,
    ).list;
  }

  saveCustomPanel(
    key: string | null | undefined,
    name: string,
    orient: PanelOrient,
    components: readonly PanelControl[],
  ): { ok: boolean; key: string; list: CustomPanel[] } {
    const list = this.customs();
    const at = key ? list.findIndex((p) => p.key === key) : -1;
    const panelKey = at >= 0 ? list[at].key : key && /^custom_\d+$/.test(key) ? key : freeCustomKey(list.map((p) => p.key));
    const panel: CustomPanel = {
      key: panelKey,
      name: name.trim(),
      custom: true,
      orient: isOrient(orient) ? orient : "portrait",
      grid: 2,
      components: withIds(components),
    };
    const next = list.slice();
    if (at >= 0) next[at] = panel;
    else next.push(panel);
    const ok = this.write(K_CUSTOM, next);
    return { ok, key: panelKey, list: ok ? next : list };
  }

  saveOverlay(key: string, components: readonly PanelControl[], orient?: PanelOrient): boolean {
    if (!isBuiltInKey(key)) return false;
    const overlay: Overlay = { components: withIds(components), grid: 2 };
    if (orient && isOrient(orient)) overlay.orient = orient;
    return this.write(K_OVERLAYS, { ...this.overlays(), [key]: overlay });
  }

  deleteOverlay(key: string): boolean {
    const overlays = { ...this.overlays() };
    delete overlays[key];
    return this.write(K_OVERLAYS, overlays);
  }

  deleteCustomPanel(key: string): boolean {
    return this.write(
      K_CUSTOM,
      this.customs().filter((p) => p.key !== key),
    );
  }

  exportBundle(): { v: 1; app: string; custom_modes: CustomPanel[]; mode_overlays: Record<string, Overlay>; last_mode: string } {
    return {
      v: 1,
      app: "quobble-remote",
      custom_modes: this.customs(),
      mode_overlays: this.overlays() as Record<string, Overlay>,
      last_mode: this.lastMode(),
    };
  }

  exportBundleText(): string {
    return JSON.stringify(this.exportBundle());
  }

  // Imports.

  mergeImported(data: Pick<ImportedPanels, "customs">): { ok: boolean; added: number } {
    const list = this.customs();
    const taken = list.map((p) => p.key);
    const english = this.options.lang?.() === "en";
    for (const imported of data.customs) {
      const key = freeCustomKey([...taken, ...BUILT_IN_KEYS]);
      taken.push(key);
      const n = key.slice("custom_".length);
      const name =
        typeof imported.name === "string" && imported.name.trim() !== ""
          ? imported.name
          : `${english ? "Imported " : "导入 "}${n}`;
      list.push({ ...imported, key, name });
    }
    if (!this.write(K_CUSTOM, list)) return { ok: false, added: 0 };
    this.migrateStoredPanels();
    return { ok: true, added: data.customs.length };
  }

  overwriteWithImported(data: Partial<ImportedPanels>): boolean {
    const entries: [string, unknown][] = [
      [K_CUSTOM, data.customs ?? []],
      [K_OVERLAYS, data.overlays ?? {}],
    ];
    if (typeof data.last_mode === "string") entries.push([K_LAST, data.last_mode]);
    if (!this.writeAll(entries)) return false;
    this.migrateStoredPanels();
    return true;
  }

  /** Stores panels of the older grid in today's, with `grid` 2. */
  migrateStoredPanels(): boolean {
    let changedCustoms = false;
    const customs = this.customs().map((panel) => {
      if (panel.grid === 2) return panel;
      changedCustoms = true;
      return { ...panel, grid: 2 as const, components: migrateGrid(Array.isArray(panel.components) ? panel.components : []) };
    });
    let changedOverlays = false;
    const overlays = { ...this.overlays() };
    for (const [key, overlay] of Object.entries(overlays)) {
      if (isObject(overlay) && overlay.grid === 2) continue;
      changedOverlays = true;
      const next: Overlay = { components: migrateGrid(overlayComponents(overlay)), grid: 2 };
      if (isObject(overlay) && isOrient(overlay.orient)) next.orient = overlay.orient;
      overlays[key] = next;
    }
    const entries: [string, unknown][] = [];
    if (changedCustoms) entries.push([K_CUSTOM, customs]);
    if (changedOverlays) entries.push([K_OVERLAYS, overlays]);
    return entries.length === 0 || this.writeAll(entries);
  }

  /** Rewrites stored keys of older action forms for the server's operating system. */
  convertStoredActions(os = this.serverOs()): boolean {
    let changedCustoms = false;
    const customs = this.customs().map((panel) => {
      const { list, changed } = convertControls(withIds(Array.isArray(panel.components) ? panel.components : []), os);
      if (!changed) return panel;
      changedCustoms = true;
      return { ...panel, components: list };
    });
    let changedOverlays = false;
    const overlays = { ...this.overlays() };
    for (const [key, overlay] of Object.entries(overlays)) {
      const { list, changed } = convertControls(withIds(overlayComponents(overlay)), os);
      if (!changed) continue;
      changedOverlays = true;
      overlays[key] = Array.isArray(overlay) ? list : { ...(overlay as object), components: list };
    }
    const entries: [string, unknown][] = [];
    if (changedCustoms) entries.push([K_CUSTOM, customs]);
    if (changedOverlays) entries.push([K_OVERLAYS, overlays]);
    return entries.length === 0 || this.writeAll(entries);
  }

  notifyChanged(): void {
    this.changed();
  }

  rememberOs(os: string): void {
    if (os) this.write(K_LAST_OS, os);
  }
}
