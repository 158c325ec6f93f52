import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { PanelStore, MODES_CHANGED } from "../src/panels/store";
import { applyDesktopImport, applyServerCopy, syncToServer, type PanelConnection } from "../src/panels/sync";
import { installMouseTouch, readEmbedQuery, startEmbed } from "../src/panels/embed";
import type { CustomPanel, PanelControl } from "../src/panels/records";
import { MemoryStorage } from "./memory";

const keyControl = (id: string, x = 0, y = 0): PanelControl => ({
  id,
  type: "buttons",
  cap: null,
  items: [{ label: id, send: { kind: "shortcut", keys: ["a"] } }],
  layout: { x, y, w: 4, h: 2 },
});
const custom = (key: string, name: string, ids = ["k"]): CustomPanel => ({
  key,
  name,
  custom: true,
  orient: "portrait",
  grid: 2,
  components: ids.map((id, i) => keyControl(id, 0, i * 2)),
});

function setup(os = "") {
  const storage = new MemoryStorage();
  const events = new EventTarget();
  const changed = vi.fn();
  events.addEventListener(MODES_CHANGED, changed);
  const store = new PanelStore(storage, { liveOs: () => os, events });
  return { storage, store, changed };
}

describe("panel store", () => {
  it("reads damaged values as their defaults", () => {
    const { storage, store } = setup();
    storage.data.set("custom_modes", "{not json");
    storage.data.set("mode_overlays", "[1]");
    storage.data.set("last_mode", "7");
    expect(store.customs()).toEqual([]);
    expect(store.overlays()).toEqual({});
    expect(JSON.parse(store.exportBundleText())).toEqual({
      v: 1,
      app: "quobble-remote",
      custom_modes: [],
      mode_overlays: {},
      last_mode: "standard",
    });
    expect(store.listPanels().map((p) => p.key)).toEqual(["standard", "air", "ppt", "vibe"]);
  });

  it("saves custom panels under the smallest free key and lists them after the built-ins", () => {
    const { store } = setup();
    const a = store.saveCustomPanel(undefined, "  Mine ", "auto", [{ type: "touchpad" } as PanelControl]);
    expect(a).toMatchObject({ ok: true, key: "custom_1" });
    expect(a.list[0]).toMatchObject({ name: "Mine", grid: 2, orient: "auto" });
    expect(a.list[0].components[0].id).toBe("c0_touchpad");
    store.saveCustomPanel(undefined, "B", "portrait", [keyControl("x")]);
    expect(store.deleteCustomPanel("custom_1")).toBe(true);
    expect(store.saveCustomPanel(undefined, "C", "portrait", [keyControl("x")]).key).toBe("custom_1");
    expect(store.listPanels().slice(4).map((p) => [p.key, p.name])).toEqual([
      ["custom_2", "B"],
      ["custom_1", "C"],
    ]);
    expect(store.panelByKey("custom_2")).toMatchObject({ name: "B" });
    expect(store.panelByKey("nothing")).toMatchObject({ key: "standard" });
    expect(store.panelComponents("nothing")).toEqual([]);
  });

  it("overlays replace a built-in panel's controls until deleted", () => {
    const { store } = setup("macos");
    expect(store.panelComponents("ppt").map((c) => c.id)).toContain("ppt_start_keynote");
    expect(store.hasOverlay("ppt")).toBe(false);
    expect(store.saveOverlay("ppt", [keyControl("only")], "landscape")).toBe(true);
    expect(store.hasOverlay("ppt")).toBe(true);
    expect(store.panelByKey("ppt").orient).toBe("landscape");
    expect(store.panelComponents("ppt").map((c) => c.id)).toEqual(["only"]);
    expect(store.saveOverlay("custom_1", [keyControl("x")])).toBe(false);
    store.deleteOverlay("ppt");
    expect(store.panelComponents("ppt")).toHaveLength(6);
  });

  it("shows older panels converted without writing them, and drops lasers", () => {
    const { storage, store } = setup("windows");
    storage.setItem(
      "mode_overlays",
      JSON.stringify({
        vibe: [
          { id: "row", type: "keyrow", items: [{ label: "r", send: { kind: "action", value: "redo" } }, { label: "s", send: { kind: "hover" } }], layout: { x: 0, y: 0, w: 6, h: 1 } },
          { id: "l", type: "laser", layout: { x: 0, y: 1, w: 6, h: 1 } },
        ],
      }),
    );
    const before = storage.getItem("mode_overlays");
    const shown = store.panelComponents("vibe");
    expect(shown.map((c) => [c.id, c.layout])).toEqual([
      ["row_0", { x: 0, y: 0, w: 6, h: 2 }],
      ["row_1", { x: 6, y: 0, w: 6, h: 2 }],
    ]);
    expect(shown[0].items![0]).toMatchObject({ send: { kind: "shortcut", keys: ["ctrl", "y"] }, icon: "redo" });
    // A key that converts to nothing is left as it was.
    expect(shown[1].items![0].send).toEqual({ kind: "hover" });
    expect(storage.getItem("mode_overlays")).toBe(before);
  });

  it("migrates stored panels once, and converts stored actions when a server is seen", () => {
    const { storage, store } = setup();
    storage.setItem(
      "custom_modes",
      JSON.stringify([{ key: "custom_1", name: "old", custom: true, orient: "portrait", components: [{ id: "a", type: "buttons", items: [{ send: { kind: "action", value: "clearScreen" } }], layout: { x: 1, y: 1, w: 2, h: 1 } }] }]),
    );
    expect(store.migrateStoredPanels()).toBe(true);
    const migrated = storage.json("custom_modes")[0];
    expect(migrated.grid).toBe(2);
    expect(migrated.components[0].layout).toEqual({ x: 2, y: 2, w: 4, h: 2 });
    const text = storage.getItem("custom_modes");
    store.migrateStoredPanels();
    expect(storage.getItem("custom_modes")).toBe(text);
    expect(store.convertStoredActions("")).toBe(true);
    expect(storage.getItem("custom_modes")).toBe(text);
    store.convertStoredActions("macos");
    expect(storage.json("custom_modes")[0].components[0].items[0]).toEqual({
      send: { kind: "shortcut", keys: ["cmd", "k"] },
      icon: "clear",
    });
  });

  it("an overwrite that fails part way puts every earlier value back", () => {
    const { storage, store } = setup();
    store.saveCustomPanel(undefined, "A", "portrait", [keyControl("a")]);
    store.saveOverlay("air", [keyControl("b")]);
    const before = new Map(storage.data);
    storage.failing.add("mode_overlays");
    expect(store.overwriteWithImported({ customs: [custom("custom_5", "X")], overlays: {}, last_mode: "custom_5" })).toBe(false);
    expect(storage.data).toEqual(before);
    storage.failing.clear();
    storage.failing.add("last_mode");
    expect(store.overwriteWithImported({ customs: [], overlays: {}, last_mode: "air" })).toBe(false);
    expect(storage.data).toEqual(before);
  });

  it("a failed save leaves the panels as they were and says so", () => {
    const { storage, store } = setup();
    store.saveCustomPanel(undefined, "A", "portrait", [keyControl("a")]);
    storage.failing.add("custom_modes");
    const result = store.saveCustomPanel(undefined, "B", "portrait", [keyControl("b")]);
    expect(result.ok).toBe(false);
    expect(result.list.map((p) => p.name)).toEqual(["A"]);
    expect(store.customs().map((p) => p.name)).toEqual(["A"]);
  });
});

describe("server copy and desktop import", () => {
  it("an empty server copy never wipes the client's panels", () => {
    const { store, changed } = setup();
    store.saveCustomPanel(undefined, "A", "portrait", [keyControl("a")]);
    store.saveCustomPanel(undefined, "B", "portrait", [keyControl("b")]);
    const before = store.exportBundleText();
    expect(applyServerCopy(store, { custom_modes: [], mode_overlays: {} })).toEqual({ ok: false, error: "empty" });
    expect(store.exportBundleText()).toBe(before);
    expect(changed).not.toHaveBeenCalled();
  });

  it.each([[null], ["text"], [[1]], [{ custom_modes: "x" }], [{ v: 1 }]])("%j is refused as shape", (modes) => {
    const { store } = setup();
    expect(applyServerCopy(store, modes)).toEqual({ ok: false, error: "shape" });
  });

  it("a server copy replaces the stored panels, second of two equal keys renumbered", () => {
    const { store, changed } = setup();
    store.saveCustomPanel(undefined, "local", "portrait", [keyControl("a")]);
    const result = applyServerCopy(store, {
      custom_modes: [custom("custom_2", "first"), custom("custom_2", "second")],
      mode_overlays: { standard: { components: [keyControl("s")], grid: 2 } },
      last_mode: "custom_2",
      v: 7,
    });
    expect(result).toEqual({ ok: true });
    expect(store.customs().map((p) => [p.key, p.name])).toEqual([
      ["custom_2", "first"],
      ["custom_1", "second"],
    ]);
    expect(store.hasOverlay("standard")).toBe(true);
    expect(store.lastMode()).toBe("custom_2");
    expect(changed).toHaveBeenCalledTimes(1);
  });

  it("a server copy that cannot be stored reports storage and changes nothing", () => {
    const { storage, store, changed } = setup();
    storage.failing.add("custom_modes");
    expect(applyServerCopy(store, { custom_modes: [custom("custom_1", "x")] })).toEqual({ ok: false, error: "storage" });
    expect(changed).not.toHaveBeenCalled();
  });

  it("a desktop import of two panels appends both under new keys, equal names and all", () => {
    const { store, changed } = setup("macos");
    store.saveCustomPanel(undefined, "Same", "portrait", [keyControl("a")]);
    const added = applyDesktopImport(store, {
      custom_modes: [custom("custom_1", "Same"), { ...custom("custom_1", ""), grid: undefined }],
      mode_overlays: { standard: [keyControl("ignored")] },
    });
    expect(added).toBe(2);
    expect(store.customs().map((p) => [p.key, p.name, p.grid])).toEqual([
      ["custom_1", "Same", 2],
      ["custom_2", "Same", 2],
      ["custom_3", "导入配置", 2],
    ]);
    expect(store.hasOverlay("standard")).toBe(false);
    expect(changed).toHaveBeenCalledTimes(1);
    expect(applyDesktopImport(store, { custom_modes: [] })).toBe(0);
    expect(applyDesktopImport(store, { custom_modes: [{ components: [{ type: "laser" }] }] })).toBe(0);
    expect(changed).toHaveBeenCalledTimes(1);
  });

  it("sync goes out only when ready and the server takes panels", () => {
    const { store } = setup();
    const send = vi.fn();
    const conn = (ready: boolean, caps: string[]) => ({ ready, has: (c: string) => caps.includes(c), send });
    expect(syncToServer(conn(false, ["mode_sync"]), store, true)).toBe(false);
    expect(syncToServer(conn(true, ["keyboard"]), store, true)).toBe(false);
    expect(syncToServer(conn(true, ["mode_sync"]), store, true, () => 1234)).toBe(true);
    expect(send).toHaveBeenCalledWith("modes_sync", {
      v: 1,
      app: "quobble-remote",
      custom_modes: [],
      mode_overlays: {},
      last_mode: "standard",
      updated_at_ms: 1234,
      force: true,
    });
  });
});

class FakeConnection implements PanelConnection {
  ready = false;
  server: { hostname?: string; os?: string } | null = null;
  reconnectMax = 5;
  caps = ["mode_sync"];
  sent: [string, unknown][] = [];
  targets: unknown[] = [];
  closed = false;
  listeners = new Map<string, ((payload: unknown) => void)[]>();
  has(c: string) {
    return this.caps.includes(c);
  }
  send(type: string, data: unknown) {
    this.sent.push([type, data]);
  }
  connect(target: unknown) {
    this.targets.push(target);
  }
  on(event: string, listener: (payload: unknown) => void) {
    this.listeners.set(event, [...(this.listeners.get(event) ?? []), listener]);
  }
  emit(event: string, payload?: unknown) {
    for (const l of this.listeners.get(event) ?? []) l(payload);
  }
  close() {
    this.closed = true;
    this.ready = false;
    this.emit("close");
  }
  becomeReady(os = "macos") {
    this.ready = true;
    this.server = { hostname: "studio", os };
    this.emit("ready", {});
  }
}

describe("embed start", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => {
    vi.useRealTimers();
    document.documentElement.className = "";
  });

  it.each([
    ["?embed=desktop&port=8765&token=abc&lang=en&theme=light", { port: 8765, token: "abc", lang: "en", theme: "light" }],
    ["?embed=desktop&port=8765", { port: 8765, token: "", lang: "auto", theme: "auto" }],
    ["?embed=desktop&port=0", null],
    ["?embed=desktop&port=70000", null],
    ["?embed=desktop&port=1.5", null],
    ["?embed=phone&port=8765", null],
    ["", null],
  ])("query %s", (search, expected) => {
    expect(readEmbedQuery(search)).toEqual(expected);
  });

  function embed() {
    const { storage, store } = setup();
    const clients: FakeConnection[] = [];
    const session = startEmbed({
      query: { port: 8765, token: "tok", lang: "en", theme: "light" },
      store,
      storage,
      doc: document,
      win: window,
      createClient: () => {
        const c = new FakeConnection();
        clients.push(c);
        return c;
      },
      now: () => 99,
    });
    return { storage, store, clients, session };
  }

  it("connects on the loopback address, syncs unforced when ready and never writes a device history", () => {
    const { storage, clients, session } = embed();
    expect(document.documentElement.classList.contains("desktop-embed")).toBe(true);
    expect(storage.json("lang_pref")).toBe("en");
    expect(clients).toHaveLength(1);
    expect(clients[0].reconnectMax).toBe(1_000_000_000);
    expect(clients[0].targets).toEqual([{ ip: "127.0.0.1", port: 8765, token: "tok" }]);
    clients[0].becomeReady();
    expect(session.deviceName()).toBe("studio");
    expect(storage.json("last_os")).toBe("macos");
    expect(clients[0].sent).toEqual([["modes_sync", expect.objectContaining({ force: false, updated_at_ms: 99 })]]);
    clients[0].emit("reconnected", {});
    expect(clients[0].sent).toHaveLength(2);
    expect(storage.getItem("device_history")).toBeNull();
    session.stop();
  });

  it("starts over with a new client 2 s after close, and not after stop", () => {
    const { clients, session } = embed();
    clients[0].emit("close");
    vi.advanceTimersByTime(1999);
    expect(clients).toHaveLength(1);
    vi.advanceTimersByTime(1);
    expect(clients).toHaveLength(2);
    // The old client's late events change nothing.
    clients[0].becomeReady();
    expect(clients[0].sent).toEqual([]);
    clients[1].becomeReady();
    expect(clients[1].sent).toHaveLength(1);
    session.stop();
    expect(clients[1].closed).toBe(true);
    vi.advanceTimersByTime(10_000);
    expect(clients).toHaveLength(2);
  });

  it("applies server copies and follows a desktop import with a forced sync", () => {
    const { store, clients, session } = embed();
    clients[0].becomeReady();
    clients[0].emit("message", { type: "event", data: { name: "modes_updated", modes: { custom_modes: [custom("custom_4", "srv")] } } });
    expect(store.customs().map((p) => p.key)).toEqual(["custom_4"]);
    clients[0].emit("message", "not json");
    clients[0].emit("message", { type: "event", data: { name: "modes_import", count: 1, modes: { custom_modes: [custom("custom_4", "imp")] } } });
    expect(store.customs().map((p) => [p.key, p.name])).toEqual([
      ["custom_4", "srv"],
      ["custom_1", "imp"],
    ]);
    const last = clients[0].sent.at(-1)!;
    expect(last[0]).toBe("modes_sync");
    expect(last[1]).toMatchObject({ force: true });
    expect((last[1] as { custom_modes: unknown[] }).custom_modes).toHaveLength(2);
    const count = clients[0].sent.length;
    clients[0].emit("message", { type: "event", data: { name: "modes_import", count: 0, modes: { custom_modes: [] } } });
    expect(clients[0].sent).toHaveLength(count);
    session.stop();
  });

  it("going to the background lets go of the left button when ready", () => {
    const { clients, session } = embed();
    clients[0].becomeReady();
    const hide = vi.fn();
    window.addEventListener("quobble:app-hide", hide);
    Object.defineProperty(document, "visibilityState", { value: "hidden", configurable: true });
    document.dispatchEvent(new Event("visibilitychange"));
    expect(hide).toHaveBeenCalledTimes(1);
    expect(clients[0].sent.at(-1)).toEqual(["mouse_up", { button: "left" }]);
    Object.defineProperty(document, "visibilityState", { value: "visible", configurable: true });
    window.removeEventListener("quobble:app-hide", hide);
    session.stop();
  });
});

describe("mouse as touch", () => {
  it("press, moves and release become touches on the pressed target", () => {
    const undo = installMouseTouch(document);
    const a = document.createElement("div");
    const b = document.createElement("div");
    document.body.append(a, b);
    const seen: [string, EventTarget | null, number][] = [];
    for (const type of ["touchstart", "touchmove", "touchend"]) {
      document.addEventListener(type, (e) => seen.push([type, e.target, (e as unknown as TouchEvent).touches.length]));
    }
    b.dispatchEvent(new MouseEvent("mousemove", { bubbles: true }));
    a.dispatchEvent(new MouseEvent("mousedown", { bubbles: true, button: 0, clientX: 5, clientY: 6 }));
    b.dispatchEvent(new MouseEvent("mousemove", { bubbles: true, clientX: 9, clientY: 9 }));
    b.dispatchEvent(new MouseEvent("mouseup", { bubbles: true, button: 0 }));
    a.dispatchEvent(new MouseEvent("mousedown", { bubbles: true, button: 2 }));
    expect(seen).toEqual([
      ["touchstart", a, 1],
      ["touchmove", a, 1],
      ["touchend", a, 0],
    ]);
    undo();
    a.remove();
    b.remove();
  });
});
