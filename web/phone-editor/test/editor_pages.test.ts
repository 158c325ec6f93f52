import { describe, expect, it } from "vitest";
import { rectOf, overlaps } from "../src/grid/grid";
import { newCustomComponents } from "../src/panels/builtins";
import { PanelStore } from "../src/panels/store";
import type { PanelControl } from "../src/panels/records";
import {
  addKey,
  createProfile,
  deleteSelected,
  isDirty,
  loadEditor,
  renameKey,
  restoreDefault,
  saveEditor,
  select,
  setArrangement,
  setOrient,
} from "../src/pages/editor_state";
import { entryMatches, filterLibrary, LIBRARY, pickerPreview, pickerResult } from "../src/pages/library";
import { MESSAGES, pickLang, translate, translator } from "../src/pages/messages";
import { MemoryStorage, recordingConnection } from "./memory";

const t = translator("zh");
const shortcutKey = { label: "A", send: { kind: "shortcut" as const, keys: ["a"] } };
const setup = (key = "standard") => {
  const storage = new MemoryStorage();
  const store = new PanelStore(storage);
  return { storage, store, state: loadEditor(store, key, t, false) };
};

function noOverlaps(list: PanelControl[], orient: "portrait" | "landscape") {
  for (let i = 0; i < list.length; i++)
    for (let j = i + 1; j < list.length; j++) expect(overlaps(rectOf(list[i], orient), rectOf(list[j], orient))).toBe(false);
}

describe("editor page state", () => {
  it("loads a built-in panel by its translated name, unselected and clean", () => {
    const { state } = setup();
    expect(state.draftName).toBe("标准触控");
    expect(state.builtIn).toBe(true);
    expect(state.selIdx).toBe(-1);
    expect(isDirty(state)).toBe(false);
    expect(loadEditor(new PanelStore(new MemoryStorage()), "", t, false).modeKey).toBe("standard");
  });

  it("refuses a 4 x 2 key on the full standard panel and adds nothing", () => {
    const { state } = setup();
    const result = addKey(state, shortcutKey);
    expect(result).toEqual({ ok: false, error: "pageFull" });
  });

  it("places a key where both arrangements of an auto panel have room, and refuses when landscape has none", () => {
    const { store } = setup();
    const components: PanelControl[] = [{ id: "pad", type: "touchpad", cap: null, layout: { x: 0, y: 0, w: 12, h: 6, page: 0 } }];
    store.saveCustomPanel("custom_1", "Mine", "auto", components);
    let state = loadEditor(store, "custom_1", t, false);
    const added = addKey(state, shortcutKey);
    expect(added.ok).toBe(true);
    if (!added.ok) return;
    const key = added.state.components[1];
    expect(key.layout).toMatchObject({ w: 4, h: 2 });
    expect(key.layoutLand).toMatchObject({ w: 4, h: 2 });
    expect(added.state.selIdx).toBe(1);
    noOverlaps(added.state.components, "landscape");
    // Landscape (8 rows) full by a touchpad of 12 x 8 while portrait (16 rows) still has room.
    store.saveCustomPanel("custom_2", "Full", "auto", [
      { id: "pad", type: "touchpad", cap: null, layout: { x: 0, y: 0, w: 12, h: 8, page: 0 }, layoutLand: { x: 0, y: 0, w: 12, h: 8, page: 0 } },
    ]);
    state = loadEditor(store, "custom_2", t, false);
    expect(addKey(state, shortcutKey)).toEqual({ ok: false, error: "pageFull" });
  });

  it("gives an application key 6 x 2 and its capability", () => {
    const { store } = setup();
    store.saveCustomPanel("custom_1", "Mine", "portrait", newCustomComponents());
    const added = addKey(loadEditor(store, "custom_1", t, false), { label: "Notes", send: { kind: "toggle_app", target: "notes" } });
    expect(added.ok && added.state.components[2]).toMatchObject({ type: "buttons", cap: "launch_app", tplKey: "library", layout: { w: 6, h: 2 } });
    expect(added.ok && added.state.components[2].layoutLand).toBeUndefined();
  });

  it("deletes the only key of a buttons control with the control, and one key of three from a key row", () => {
    const { state } = setup();
    const index = state.components.findIndex((c) => c.id === "std_mute");
    const after = deleteSelected(select(state, index));
    expect(after.components.some((c) => c.id === "std_mute")).toBe(false);
    expect(after.selIdx).toBe(-1);
    const row: PanelControl = {
      id: "row",
      type: "keyrow",
      cap: null,
      items: ["a", "b", "c"].map((k) => ({ label: k, send: { kind: "shortcut", keys: [k] } })),
      layout: { x: 0, y: 0, w: 12, h: 2, page: 0 },
    };
    const withRow = { ...state, components: [row] };
    const fewer = deleteSelected(select(withRow, 0, 2));
    expect(fewer.components[0].items?.map((k) => k.label)).toEqual(["a", "b"]);
    expect(fewer.selSubIdx).toBe(1);
  });

  it("refuses a blank rename and drops the label key of a real one", () => {
    const { state } = setup();
    const index = state.components.findIndex((c) => c.id === "std_mute");
    expect(renameKey(state, { index, sub: 0 }, "   ")).toBeNull();
    const renamed = renameKey(state, { index, sub: 0 }, " 静 ")!;
    expect(renamed.components[index].items![0]).toMatchObject({ label: "静" });
    expect(renamed.components[index].items![0].labelKey).toBeUndefined();
    expect(isDirty(renamed)).toBe(true);
  });

  it("gives controls a landscape rectangle when the orientation leaves portrait, and switching clears the selection", () => {
    const { state } = setup();
    const auto = setOrient(select(state, 2), "auto");
    expect(auto.components.every((c) => c.layoutLand)).toBe(true);
    const land = setArrangement(auto, "landscape");
    expect(land.editOrient).toBe("landscape");
    expect(land.selIdx).toBe(-1);
  });
});

describe("saving and the other stored changes", () => {
  it("saves a built-in panel as an overlay and sends a forced sync", () => {
    const { store, state } = setup();
    const client = recordingConnection();
    expect(saveEditor(state, store, client)).toEqual({ ok: true });
    expect(store.hasOverlay("standard")).toBe(true);
    const sync = client.sent.find((m) => m.type === "modes_sync")!;
    expect(sync.data.force).toBe(true);
    expect(sync.data.mode_overlays.standard.grid).toBe(2);
    expect(sync.data.mode_overlays.standard.components[0].id).toBe("std_pad");
  });

  it("refuses without a ready client, without controls, without a name, and on a full storage", () => {
    const { store, storage, state } = setup();
    expect(saveEditor(state, store, null)).toEqual({ ok: false, error: "needComputer" });
    expect(saveEditor(state, store, recordingConnection(false))).toEqual({ ok: false, error: "needComputer" });
    expect(saveEditor({ ...state, components: [] }, store, recordingConnection())).toEqual({ ok: false, error: "needComp" });
    store.saveCustomPanel("custom_1", "Mine", "portrait", newCustomComponents());
    const custom = loadEditor(store, "custom_1", t, false);
    expect(saveEditor({ ...custom, draftName: " " }, store, recordingConnection())).toEqual({ ok: false, error: "needName" });
    storage.failAll = true;
    const client = recordingConnection();
    expect(saveEditor(state, store, client)).toEqual({ ok: false, error: "storage" });
    expect(client.sent).toEqual([]);
  });

  it("restores a built-in panel without overlay and leaves it unchanged", () => {
    const { store, state } = setup();
    const client = recordingConnection();
    expect(restoreDefault(state, store, client)).toEqual({ ok: true });
    expect(store.hasOverlay("standard")).toBe(false);
    expect(client.sent[0].data.force).toBe(true);
  });

  it("creates a custom panel with a touchpad and a text sender, and refuses a blank name", () => {
    const { store } = setup();
    const client = recordingConnection();
    expect(createProfile("  ", store, client, newCustomComponents)).toEqual({ ok: false, error: "needName" });
    const made = createProfile(" 客厅 ", store, client, newCustomComponents);
    expect(made).toEqual({ ok: true, key: "custom_1" });
    expect(store.customs()[0]).toMatchObject({ name: "客厅", components: [{ type: "touchpad" }, { type: "sendtext" }] });
    expect(client.sent.at(-1)!.data.force).toBe(true);
  });
});

describe("library, key picker and texts", () => {
  it("filters entries by the server's capabilities and common actions, dropping empty categories", () => {
    const server = { has: (cap: string) => ["act", "window_ops"].includes(cap), commonActions: ["copy"] };
    const lib = filterLibrary(server);
    const ids = lib.flatMap((c) => c.entries.map((e) => e.id));
    expect(ids).toContain("copy");
    expect(ids).toContain("minimize_window");
    expect(ids).not.toContain("paste");
    expect(ids).not.toContain("toggleApp");
    expect(lib.some((c) => c.key === "cmdLib.cat.media")).toBe(false);
    expect(filterLibrary(null)).toHaveLength(LIBRARY.length);
  });

  it("matches the current key's action", () => {
    const copy = LIBRARY.flatMap((c) => c.entries).find((e) => e.id === "copy")!;
    expect(entryMatches(copy, { kind: "common", target: "copy" })).toBe(true);
    expect(entryMatches(copy, { kind: "common", target: "paste" })).toBe(false);
    const quit = LIBRARY.flatMap((c) => c.entries).find((e) => e.id === "quit_app")!;
    expect(entryMatches(quit, { kind: "quit_app" })).toBe(true);
  });

  it("labels the picker's choice in picker order", () => {
    expect(pickerPreview(["shift", "ctrl"], "a", false)).toBe("Ctrl + Shift + A");
    expect(pickerResult(["shift", "ctrl"], "a", false)).toEqual({ keys: ["ctrl", "shift", "a"], label: "CTRL+SHIFT+A" });
    expect(pickerResult(["cmd"], "", true)).toBeNull();
    expect(pickerResult(["cmd", "alt"], "f5", true)).toEqual({ keys: ["alt", "cmd", "f5"], label: "OPTION+CMD+F5" });
  });

  it("has the same keys in both languages and falls back to Chinese", () => {
    expect(Object.keys(MESSAGES.en).sort()).toEqual(Object.keys(MESSAGES.zh).sort());
    expect(translate("en", "editor.delConfirm", { name: "Mine" })).toBe("Delete “Mine”?");
    expect(translate("en", "no.such")).toBe("no.such");
    expect(pickLang(null, "en-US")).toBe("en");
    expect(pickLang(null, "de-DE")).toBe("zh");
    expect(pickLang("zh", "en-US")).toBe("zh");
  });
});

describe("look", () => {
  it("resolves the theme and the viewport classes", async () => {
    const { resolveTheme, viewportClasses } = await import("../src/pages/look");
    expect(resolveTheme("dark", "light", false)).toBe("dark");
    expect(resolveTheme("auto", "light", true)).toBe("light");
    expect(resolveTheme("auto", undefined, true)).toBe("dark");
    expect(resolveTheme(null, undefined, false)).toBe("light");
    expect(viewportClasses(400, 700, false)).toEqual(["vp-compact", "vp-portrait"]);
    expect(viewportClasses(600, 500, false)).toEqual(["vp-regular", "vp-landscape"]);
    expect(viewportClasses(900, 500, false)).toEqual(["vp-wide", "vp-landscape"]);
    expect(viewportClasses(1200, 800, true)).toEqual(["vp-compact", "vp-landscape"]);
  });
});
