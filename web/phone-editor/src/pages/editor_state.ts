// The editor page's working copy of one panel and every change the page makes to it. All pure: each change
// returns a new state, or a refusal the page turns into a toast.
import { defaultSize, fieldOf, normalizeLayout, rectOf, spotForNew, type Orient } from "../grid/grid";
import { controlCap } from "../panels/actions";
import { BLOCK_TEMPLATES, builtInPanel } from "../panels/builtins";
import { KEY_GROUPS, type PanelControl, type PanelKey, type PanelOrient } from "../panels/records";
import type { PanelStore } from "../panels/store";
import { syncToServer, type PanelConnection } from "../panels/sync";
import type { Translate } from "./messages";

export interface EditorState {
  modeKey: string;
  builtIn: boolean;
  draftName: string;
  draftOrient: PanelOrient;
  editOrient: Orient;
  components: PanelControl[];
  selIdx: number;
  selSubIdx: number;
  snapshot: string;
}

function snapshotOf(state: Pick<EditorState, "draftName" | "draftOrient" | "components">): string {
  return JSON.stringify({ name: state.draftName, orient: state.draftOrient, components: state.components });
}

/** Gives controls without a landscape rectangle their portrait one, then lays landscape out. */
function withLandscape(components: readonly PanelControl[]): PanelControl[] {
  const copied = components.map((c) => (c.layoutLand ? c : { ...c, layoutLand: { ...rectOf(c, "portrait") } }));
  return normalizeLayout(copied, "landscape");
}

export function loadEditor(store: PanelStore, key: string, t: Translate, viewportLandscape: boolean): EditorState {
  const modeKey = key || "standard";
  const panel = store.panelByKey(modeKey);
  const builtIn = store.isBuiltIn(panel.key);
  let components = normalizeLayout(store.panelComponents(panel.key), "portrait");
  if (panel.orient !== "portrait") components = withLandscape(components);
  const draftName = builtIn ? t(builtInPanel(panel.key)!.labelKey) : (panel as { name: string }).name;
  const editOrient: Orient = panel.orient === "landscape" || (panel.orient === "auto" && viewportLandscape) ? "landscape" : "portrait";
  const state = { modeKey: panel.key, builtIn, draftName, draftOrient: panel.orient, editOrient, components, selIdx: -1, selSubIdx: 0 };
  return { ...state, snapshot: snapshotOf(state) };
}

export function isDirty(state: EditorState): boolean {
  return snapshotOf(state) !== state.snapshot;
}

export function select(state: EditorState, index: number, sub = 0): EditorState {
  if (index < 0 || index >= state.components.length) return { ...state, selIdx: -1, selSubIdx: 0 };
  return { ...state, selIdx: index, selSubIdx: Math.max(0, sub) };
}

export type PanelMode = "replace" | "block" | "add" | null;

export function panelMode(state: EditorState, adding: boolean): PanelMode {
  if (adding) return "add";
  const control = state.components[state.selIdx];
  if (!control) return null;
  return KEY_GROUPS.includes(control.type) ? "replace" : "block";
}

export function selectedKey(state: EditorState): PanelKey | null {
  const control = state.components[state.selIdx];
  if (!control || !KEY_GROUPS.includes(control.type) || !Array.isArray(control.items)) return null;
  return control.items[state.selSubIdx] ?? null;
}

let idCounter = 0;
function newId(type: string, taken: readonly PanelControl[]): string {
  const used = new Set(taken.map((c) => c.id));
  for (;;) {
    idCounter += 1;
    const id = `${type}_${Date.now().toString(36)}${idCounter}`;
    if (!used.has(id)) return id;
  }
}

export type AddResult = { ok: true; state: EditorState } | { ok: false; error: "pageFull" };

/** Places a new control where both arrangements the panel uses have room, appends and selects it. */
export function addControl(state: EditorState, control: Omit<PanelControl, "id" | "layout" | "layoutLand"> & { type: string }, size: { w: number; h: number }): AddResult {
  const list = state.components;
  const portrait = state.draftOrient !== "landscape" ? spotForNew(list, size.w, size.h, "portrait") : null;
  if (state.draftOrient !== "landscape" && !portrait) return { ok: false, error: "pageFull" };
  const landscape = state.draftOrient !== "portrait" ? spotForNew(withLandscape(list), size.w, size.h, "landscape") : null;
  if (state.draftOrient !== "portrait" && !landscape) return { ok: false, error: "pageFull" };
  const placed: PanelControl = { ...control, type: control.type, id: newId(control.type, list), layout: { ...(portrait ?? landscape)! } };
  if (state.draftOrient !== "portrait") placed.layoutLand = { ...landscape! };
  const components = [...(state.draftOrient !== "portrait" ? withLandscape(list) : list), placed];
  return { ok: true, state: { ...state, components, selIdx: components.length - 1, selSubIdx: 0 } };
}

/** A "buttons" control holding one key from the library: wider for an application or a file. */
export function addKey(state: EditorState, key: PanelKey): AddResult {
  const wide = key.send.kind === "toggle_app" || key.send.kind === "file";
  const control = { type: "buttons", items: [key], tplKey: "library" };
  return addControl(state, { ...control, cap: controlCap(control) }, wide ? { w: 6, h: 2 } : { w: 4, h: 2 });
}

export function addTemplate(state: EditorState, tplKey: string): AddResult {
  const tpl = BLOCK_TEMPLATES.find((t) => t.tplKey === tplKey);
  if (!tpl) return { ok: true, state };
  return addControl(state, { type: tpl.type, cap: tpl.cap, tplKey: tpl.tplKey }, defaultSize(tpl.type));
}

function withItems(state: EditorState, index: number, items: PanelKey[]): PanelControl[] {
  const components = state.components.slice();
  const next = { ...components[index], items };
  next.cap = controlCap(next);
  components[index] = next;
  return components;
}

/** Changes the key at (index, sub), wherever the selection has gone since the place was remembered. */
export function updateKey(state: EditorState, place: { index: number; sub: number }, change: (key: PanelKey) => PanelKey): EditorState {
  const control = state.components[place.index];
  if (!control || !Array.isArray(control.items) || !control.items[place.sub]) return state;
  const items = control.items.slice();
  items[place.sub] = change(items[place.sub]);
  return { ...state, components: withItems(state, place.index, items) };
}

/** Puts a key from the library into the place, keeping its tone and display. */
export function replaceKey(state: EditorState, place: { index: number; sub: number }, key: PanelKey): EditorState {
  return updateKey(state, place, (old) => {
    const next: PanelKey = { ...key };
    for (const field of ["primary", "danger", "display"] as const) if (old[field] !== undefined) (next as Record<string, unknown>)[field] = old[field];
    return next;
  });
}

/** A blank text is refused (null): the sheet stays open. */
export function renameKey(state: EditorState, place: { index: number; sub: number }, text: string): EditorState | null {
  const label = text.trim();
  if (label === "") return null;
  return updateKey(state, place, (old) => {
    const next = { ...old, label };
    delete next.labelKey;
    return next;
  });
}

export function setTone(state: EditorState, place: { index: number; sub: number }, tone: "default" | "primary" | "danger"): EditorState {
  return updateKey(state, place, (old) => {
    const next = { ...old };
    delete next.primary;
    delete next.danger;
    if (tone !== "default") next[tone] = true;
    return next;
  });
}

export function setDisplay(state: EditorState, place: { index: number; sub: number }, display: "auto" | "both" | "icon" | "text"): EditorState {
  return updateKey(state, place, (old) => {
    const next = { ...old };
    if (display === "auto") delete next.display;
    else next.display = display;
    return next;
  });
}

/** Deletes the selected key of a group with several, else the selected control. */
export function deleteSelected(state: EditorState): EditorState {
  const control = state.components[state.selIdx];
  if (!control) return state;
  const items = Array.isArray(control.items) ? control.items : [];
  if (KEY_GROUPS.includes(control.type) && items.length > 1) {
    const kept = items.filter((_item, i) => i !== state.selSubIdx);
    return { ...state, components: withItems(state, state.selIdx, kept), selSubIdx: Math.max(0, state.selSubIdx - 1) };
  }
  return { ...state, components: state.components.filter((_c, i) => i !== state.selIdx), selIdx: -1, selSubIdx: 0 };
}

export function setOrient(state: EditorState, orient: PanelOrient): EditorState {
  const components = orient === "portrait" ? state.components : withLandscape(state.components);
  const editOrient: Orient = orient === "portrait" ? "portrait" : orient === "landscape" ? "landscape" : state.editOrient;
  return { ...state, draftOrient: orient, components, editOrient, selIdx: editOrient === state.editOrient ? state.selIdx : -1 };
}

export function setArrangement(state: EditorState, editOrient: Orient): EditorState {
  const components = editOrient === "landscape" ? withLandscape(state.components) : state.components;
  return { ...state, editOrient, components, selIdx: -1, selSubIdx: 0 };
}

export function setComponents(state: EditorState, components: PanelControl[]): EditorState {
  return { ...state, components };
}

export type SaveError = "needComputer" | "needComp" | "needName" | "storage";

/** Stores the panel and sends a forced sync; the page shows "已保存" and leaves. */
export function saveEditor(state: EditorState, store: PanelStore, client: PanelConnection | null): { ok: true } | { ok: false; error: SaveError } {
  if (!client?.ready) return { ok: false, error: "needComputer" };
  if (state.components.length === 0) return { ok: false, error: "needComp" };
  let ok: boolean;
  if (state.builtIn) {
    ok = store.saveOverlay(state.modeKey, state.components, state.draftOrient);
  } else {
    if (state.draftName.trim() === "") return { ok: false, error: "needName" };
    ok = store.saveCustomPanel(state.modeKey, state.draftName, state.draftOrient, state.components).ok;
  }
  if (!ok) return { ok: false, error: "storage" };
  syncToServer(client, store, true);
  store.notifyChanged();
  return { ok: true };
}

export function restoreDefault(state: EditorState, store: PanelStore, client: PanelConnection | null): { ok: true } | { ok: false; error: SaveError } {
  if (!client?.ready) return { ok: false, error: "needComputer" };
  if (store.hasOverlay(state.modeKey) && !store.deleteOverlay(state.modeKey)) return { ok: false, error: "storage" };
  syncToServer(client, store, true);
  store.notifyChanged();
  return { ok: true };
}

export function deleteProfile(state: EditorState, store: PanelStore, client: PanelConnection | null): { ok: true } | { ok: false; error: SaveError } {
  if (!client?.ready) return { ok: false, error: "needComputer" };
  if (!store.deleteCustomPanel(state.modeKey)) return { ok: false, error: "storage" };
  syncToServer(client, store, true);
  store.notifyChanged();
  return { ok: true };
}

/** Creates a custom panel with the starting controls; null name when blank. */
export function createProfile(
  name: string,
  store: PanelStore,
  client: PanelConnection | null,
  starting: () => PanelControl[],
): { ok: true; key: string } | { ok: false; error: SaveError } {
  if (!client?.ready) return { ok: false, error: "needComputer" };
  if (name.trim() === "") return { ok: false, error: "needName" };
  const saved = store.saveCustomPanel(null, name.trim().slice(0, 40), "portrait", starting());
  if (!saved.ok) return { ok: false, error: "storage" };
  syncToServer(client, store, true);
  store.notifyChanged();
  return { ok: true, key: saved.key };
}

export { fieldOf };
