import { describe, expect, it } from "vitest";
import { convertAction, convertKey, controlCap, foldKeyName, validShortcut } from "../src/panels/actions";
import { BUILT_IN_PANELS, builtInPanel } from "../src/panels/builtins";
import { migrateGrid } from "../src/panels/migrate";
import { parseBundleText, validateControls } from "../src/panels/validate";
import { normalizeLayout, overlaps, type Rect } from "../src/grid/grid";

const key = (keys: string[]) => ({ label: "k", send: { kind: "shortcut", keys } });
const buttons = (id: unknown, x = 0, y = 0) => ({ id, type: "buttons", items: [key(["a"])], layout: { x, y, w: 2, h: 2 } });
const bundle = (extra: object) => JSON.stringify({ v: 1, app: "quobble-remote", ...extra });

describe("bundle text", () => {
  it.each([
    ["", "parse"],
    ["{", "parse"],
    ["not json", "parse"],
    ["[1,2]", "shape"],
    ["null", "shape"],
    ['"text"', "shape"],
    ['{"v":2}', "version"],
    ['{"v":"1"}', "version"],
    ["{}", "version"],
  ])("%j is refused as %s", (text, error) => {
    expect(parseBundleText(text)).toEqual({ ok: false, error });
  });

  it("deep nesting, a megabyte of controls and ten thousand keys give a value, never an exception", () => {
    const deep = "[".repeat(100_000) + "]".repeat(100_000);
    expect(() => parseBundleText(deep)).not.toThrow();
    // Built as text: the nesting is deeper than the engine's own conversion to text would go.
    const deepSend = `{"kind":"shortcut","keys":["a"],"extra":${"[".repeat(20_000)}${"]".repeat(20_000)}}`;
    const item = `{"label":"x","send":{"kind":"shortcut","keys":["a"]}}`;
    const deepItem = `{"label":"x","send":${deepSend}}`;
    const first = `{"id":0,"type":"buttons","items":[${deepItem},${new Array(10_000).fill(item).join(",")}]}`;
    const rest = Array.from({ length: 20_000 }, (_, i) => `{"id":${i + 1},"type":"buttons","items":[]}`);
    const text = `{"v":1,"custom_modes":[{"name":"big","components":[${[first, ...rest].join(",")}]}]}`;
    expect(text.length).toBeGreaterThan(1_000_000);
    const result = parseBundleText(text);
    expect(result.ok).toBe(true);
    if (!result.ok) return;
    const controls = result.data.customs[0].components;
    expect(controls).toHaveLength(60);
    expect(controls[0].items).toHaveLength(32);
    expect(controls[0].items![0].send).toEqual({ kind: "shortcut", keys: ["a"] });
  });

  it("61 controls keep 60, 33 keys keep 32, repeated ids get _copy", () => {
    const many = Array.from({ length: 61 }, (_, i) => buttons(`k${i}`));
    expect(validateControls(many)).toHaveLength(60);
    const wide = { id: "w", type: "keyrow", items: Array.from({ length: 33 }, () => key(["a"])) };
    expect(validateControls([wide])[0].items).toHaveLength(32);
    const ids = validateControls([buttons("a"), buttons("a", 2), buttons("a", 4), buttons(7, 6), buttons("", 8)]).map(
      (c) => c.id,
    );
    expect(ids).toEqual(["a", "a_copy", "a_copy_copy", "import_3_buttons", "import_4_buttons"]);
  });

  it("drops unknown types, the older laser and non-objects, and controls that lose every key stay", () => {
    const list = validateControls([
      { type: "laser" },
      { type: "Touchpad" },
      null,
      [],
      "x",
      { id: "t", type: "touchpad" },
      { id: "b", type: "buttons", items: [{ send: { kind: "teleport" } }] },
    ]);
    expect(list.map((c) => c.id)).toEqual(["t", "b"]);
    expect(list[1].items).toEqual([]);
  });

  it.each([
    [["ctrl", "c", "v"], null],
    [["ctrl", "ctrl", "a"], null],
    [["Ctrl", "Return"], ["ctrl", "enter"]],
    [[" COMMAND ", "Shift", "z"], ["cmd", "shift", "z"]],
    [["ctrl"], null],
    [["a", "b", "c", "d", "e", "f"], null],
    [["f24"], ["f24"]],
    [["f25"], null],
    [["`"], ["`"]],
    [[], null],
  ])("shortcut %j", (keys, expected) => {
    const [control] = validateControls([{ id: "s", type: "buttons", items: [key(keys)] }]);
    expect(control.items!.map((i) => (i.send as { keys: string[] }).keys)).toEqual(expected ? [expected] : []);
  });

  it.each([
    [{ kind: "common", target: "volume_up" }, true],
    [{ kind: "common", target: "Volume" }, false],
    [{ kind: "common", target: "a".repeat(65) }, false],
    [{ kind: "toggle_app", target: "" }, true],
    [{ kind: "file", target: "x".repeat(65) }, false],
    [{ kind: "mac_shortcut", target: "" }, false],
    [{ kind: "mouse", target: "left_double" }, true],
    [{ kind: "mouse", target: "side" }, false],
    [{ kind: "zx_action", value: "act-1" }, true],
    [{ kind: "action", value: "redo" }, true],
    [{ kind: "action", value: "fly" }, false],
    [{ kind: "quit_app" }, true],
  ])("action %j kept: %s", (send, kept) => {
    const [control] = validateControls([{ id: "s", type: "buttons", items: [{ label: "k", send }] }]);
    expect(control.items).toHaveLength(kept ? 1 : 0);
  });

  it("keeps sound rectangles, writing a page only above 0", () => {
    const [a, b] = validateControls([
      { id: "a", type: "buttons", items: [], layout: { x: 0, y: 0, w: 4, h: 2, page: 0, z: 9 } },
      { id: "b", type: "buttons", items: [], layout: { x: 0, y: 0, w: 4, h: 2, page: 3 } },
    ]);
    expect(a.layout).toEqual({ x: 0, y: 0, w: 4, h: 2 });
    expect(b.layout).toEqual({ x: 0, y: 0, w: 4, h: 2, page: 3 });
  });

  it.each([
    ["an overlap", { x: 1, y: 1, w: 2, h: 2 }],
    ["a float", { x: 0.5, y: 4, w: 2, h: 2 }],
    ["a negative", { x: -1, y: 4, w: 2, h: 2 }],
    ["NaN", { x: 0, y: Number.NaN, w: 2, h: 2 }],
    ["too wide", { x: 11, y: 4, w: 2, h: 2 }],
    ["page 8", { x: 0, y: 4, w: 2, h: 2, page: 8 }],
    ["a text", "here"],
  ])("%s in layoutLand stacks every layoutLand and keeps layout", (_name, bad) => {
    const controls = Array.from({ length: 10 }, (_, i) => ({
      id: `k${i}`,
      type: "buttons",
      items: [],
      layout: { x: 0, y: i * 2, w: 2, h: 2 },
      layoutLand: i === 3 ? bad : { x: (i % 6) * 2, y: Math.floor(i / 6) * 2, w: 2, h: 2 },
    }));
    controls[0].layoutLand = { x: 0, y: 0, w: 3, h: 3 };
    const out = validateControls(JSON.parse(JSON.stringify(controls)));
    expect(out.map((c) => c.layout)).toEqual(controls.map((c) => c.layout));
    expect(out[0].layoutLand).toEqual({ x: 0, y: 0, w: 12, h: 1 });
    expect(out[7].layoutLand).toEqual({ x: 0, y: 7, w: 12, h: 1 });
    expect(out[9].layoutLand).toEqual({ x: 0, y: 1, w: 12, h: 1, page: 1 });
  });

  it("pages above 0 are kept on import and fold onto the one page when laid out, without overlaps", () => {
    const controls = validateControls(
      Array.from({ length: 10 }, (_, i) => ({
        id: `k${i}`,
        type: "buttons",
        items: [],
        layout: { x: (i % 3) * 2, y: 0, w: 2, h: 2, page: Math.floor(i / 3) },
      })),
    );
    expect(controls[9].layout).toEqual({ x: 0, y: 0, w: 2, h: 2, page: 3 });
    const laid = normalizeLayout(controls, "portrait").map((c) => c.layout as Rect);
    expect(laid.every((r) => r.page === 0)).toBe(true);
    expect(laid.some((a, i) => laid.some((b, j) => j > i && overlaps(a, b)))).toBe(false);
  });

  it("custom panel keys, names and orientations", () => {
    const components = [buttons("a")];
    const result = parseBundleText(
      bundle({
        custom_modes: [
          { key: "custom_2", name: "A", orient: "auto", grid: 2, components },
          { key: "custom_2", name: "  ", orient: "sideways", components },
          { key: "standard", name: "C", components },
          { key: "custom_9", name: "empty", components: [] },
          "junk",
        ],
        mode_overlays: { standard: [buttons("s")], air: { components, orient: "landscape", grid: 2 }, nope: [buttons("n")], ppt: [] },
        last_mode: "custom_9",
      }),
      "en",
    );
    expect(result.ok).toBe(true);
    if (!result.ok) return;
    const { customs, overlays, last_mode } = result.data;
    expect(customs.map((c) => [c.key, c.name, c.orient, c.grid])).toEqual([
      ["custom_2", "A", "auto", 2],
      ["custom_1", "Imported profile", "portrait", undefined],
      ["custom_3", "C", "portrait", undefined],
    ]);
    expect(Object.keys(overlays).sort()).toEqual(["air", "standard"]);
    expect(Array.isArray(overlays.standard)).toBe(true);
    expect(overlays.air).toMatchObject({ orient: "landscape", grid: 2 });
    expect(last_mode).toBe("standard");
    expect(result.count).toEqual({ customs: 3, overlays: 2 });
  });
});

describe("older actions", () => {
  it.each([
    [{ kind: "key", value: "volumeup" }, "", { kind: "common", target: "volume_up" }],
    [{ kind: "key", value: "Escape" }, "", { kind: "shortcut", keys: ["esc"] }],
    [{ kind: "action", value: "selectAll" }, "", { kind: "common", target: "select_all" }],
    [{ kind: "action", value: "newline" }, "", { kind: "shortcut", keys: ["shift", "enter"] }],
    [{ kind: "action", value: "stop" }, "", { kind: "shortcut", keys: ["ctrl", "c"] }],
    [{ kind: "action", value: "redo" }, "", { kind: "action", value: "redo" }],
    [{ kind: "action", value: "redo" }, "macos", { kind: "shortcut", keys: ["cmd", "shift", "z"] }],
    [{ kind: "action", value: "clearScreen" }, "windows", { kind: "shortcut", keys: ["ctrl", "l"] }],
    [{ kind: "media", value: "ppt_start" }, "", { kind: "shortcut", keys: ["f5"] }],
    [{ kind: "launch", value: "com.example" }, "", { kind: "toggle_app", target: "com.example" }],
    [{ kind: "macshortcut", value: "Focus" }, "", { kind: "mac_shortcut", target: "Focus" }],
    [{ kind: "mouseclick", value: "right" }, "", { kind: "mouse", target: "right" }],
    [{ kind: "mouseclick", value: "x" }, "", { kind: "mouse", target: "left" }],
    [{ kind: "window", value: "quit" }, "", { kind: "quit_app" }],
    [{ kind: "pickapp" }, "", { kind: "toggle_app", target: "" }],
    [{ kind: "shortcut", value: ["Control", "ArrowUp"] }, "", { kind: "shortcut", keys: ["ctrl", "up"] }],
    [{ kind: "common", value: "copy" }, "", { kind: "common", target: "copy" }],
    [{ kind: "file", target: "f", extra: 1 }, "", { kind: "file", target: "f" }],
    [{ kind: "media", value: "warp" }, "", null],
    [{ kind: "action", value: "__proto__" }, "", null],
    [{ kind: "hover" }, "", null],
    ["text", "", null],
  ])("%j on %j", (send, os, expected) => {
    expect(convertAction(send, os)).toEqual(expected);
  });

  it("an item without an icon that becomes a shortcut takes its icon from the old value", () => {
    expect(convertKey({ label: "x", send: { kind: "media", value: "ppt_prev" } }, "")!.item.icon).toBe("arrowUp");
    expect(convertKey({ send: { kind: "action", value: "clearScreen" } }, "macos")!.item.icon).toBe("clear");
    expect(convertKey({ icon: "mine", send: { kind: "action", value: "send" } }, "")!.item.icon).toBe("mine");
    expect(convertKey({ send: { kind: "shortcut", keys: ["a"] } }, "")!.changed).toBe(false);
    expect(convertKey({ send: { kind: "shortcut", keys: ["A"] } }, "")!.changed).toBe(true);
  });

  it("folds key aliases and checks shortcuts", () => {
    expect(["Win", "option", "PgDn", "del", "arrowleft", "x"].map(foldKeyName)).toEqual([
      "cmd", "alt", "pagedown", "delete", "left", "x",
    ]);
    expect(validShortcut(["alt", "cmd", "p"])).toBe(true);
    expect(validShortcut("ctrl+c")).toBe(false);
  });

  it("a control's capability comes from its type, then from its keys in order", () => {
    expect(controlCap({ type: "touchpad" })).toBe("mouse");
    expect(controlCap({ type: "voice" })).toBe("voice");
    expect(controlCap({ type: "buttons", items: [{ send: { kind: "file", target: "" } }, key(["a"])] })).toBe("launch_app");
    expect(controlCap({ type: "keyrow", items: [key(["a"])] })).toBe("shortcut");
    expect(controlCap({ type: "buttons", items: [] })).toBeNull();
  });
});

describe("grid migration", () => {
  const widths = (list: { layout?: unknown }[]) => list.map((c) => (c.layout as Rect).w);
  it("a keyrow of four in 6 × 1 becomes four width-3 keys in 12 × 2", () => {
    const out = migrateGrid([{ id: "row", type: "keyrow", cap: "shortcut", items: [1, 2, 3, 4].map(() => key(["a"])), layout: { x: 0, y: 3, w: 6, h: 1 } }]);
    expect(out.map((c) => [c.id, c.type, c.cap, c.items!.length])).toEqual([0, 1, 2, 3].map((i) => [`row_${i}`, "buttons", "shortcut", 1]));
    expect(out.map((c) => c.layout)).toEqual([0, 3, 6, 9].map((x) => ({ x, y: 6, w: 3, h: 2 })));
  });

  it("three in 4 × 1 get widths 2, 4, 2; four in 3 × 2 fall into three columns", () => {
    const three = migrateGrid([{ id: "r", type: "buttons", items: [1, 2, 3].map(() => key(["a"])), layout: { x: 1, y: 0, w: 4, h: 1 } }]);
    expect(widths(three)).toEqual([2, 4, 2]);
    expect(three.map((c) => (c.layout as Rect).x)).toEqual([2, 4, 8]);
    const four = migrateGrid([{ id: "g", type: "actiongrid", items: [1, 2, 3, 4].map(() => key(["a"])), layout: { x: 0, y: 0, w: 3, h: 2 } }]);
    expect(four.map((c) => c.layout)).toEqual([
      { x: 0, y: 0, w: 2, h: 2 },
      { x: 2, y: 0, w: 2, h: 2 },
      { x: 4, y: 0, w: 2, h: 2 },
      { x: 0, y: 2, w: 2, h: 2 },
    ]);
  });

  it("an even count gives the remainder to the two middle keys, the left one the smaller half", () => {
    const out = migrateGrid([{ id: "r", type: "keyrow", items: [1, 2, 3, 4].map(() => key(["a"])), layout: { x: 0, y: 0, w: 5.5, h: 1 } }]);
    // 11 wide: 2 each and 3 over, one to the left middle key and two to the right one.
    expect(widths(out)).toEqual([2, 3, 4, 2]);
  });

  it("doubles other controls and both orientations, keeping pages", () => {
    const [pad] = migrateGrid([{ id: "p", type: "touchpad", layout: { x: 0, y: 1, w: 6, h: 4, page: 0 }, layoutLand: { x: 1, y: 0, w: 5, h: 2 } }]);
    expect(pad.layout).toEqual({ x: 0, y: 2, w: 12, h: 8, page: 0 });
    expect(pad.layoutLand).toEqual({ x: 2, y: 0, w: 10, h: 4 });
  });
});

describe("built-in panels", () => {
  it("every built-in key is a valid single-key buttons control that fits without overlap", () => {
    for (const os of ["macos", "windows"]) {
      for (const panel of BUILT_IN_PANELS) {
        const controls = panel.build(os);
        expect(validateControls(controls)).toHaveLength(controls.length);
        for (const c of controls.filter((c) => c.type === "buttons")) {
          expect(c.items).toHaveLength(1);
          expect(c.cap).toBeNull();
        }
        for (const field of ["layout", "layoutLand"] as const) {
          const rects = controls.filter((c) => c[field]).map((c) => c[field] as Rect);
          expect(rects.some((a, i) => rects.some((b, j) => j > i && overlaps(a, b))), `${panel.key} ${field}`).toBe(false);
        }
      }
    }
  });

  it("builds per operating system", () => {
    expect(builtInPanel("ppt")!.build("macos").map((c) => c.id)).toContain("ppt_start_keynote");
    expect(builtInPanel("ppt")!.build("windows").map((c) => c.id)).toEqual(["ppt_prev", "ppt_next", "ppt_start", "ppt_black", "ppt_end"]);
    const redo = (os: string) => builtInPanel("vibe")!.build(os).find((c) => c.id === "vibe_redo")!.items![0].send;
    expect(redo("macos")).toEqual({ kind: "shortcut", keys: ["cmd", "shift", "z"] });
    expect(redo("")).toEqual({ kind: "shortcut", keys: ["ctrl", "y"] });
    expect(builtInPanel("vibe")!.build("macos")).toHaveLength(23);
    expect(builtInPanel("standard")!.build("")[0]).toMatchObject({ id: "std_pad", type: "touchpad" });
  });
});
