import { beforeEach, describe, expect, it } from "vitest";
import { BUILTIN_COMMON_ACTIONS, demo_library } from "../src/bridge/demo_data";
import type { Profile, RawAction, RemoteLibrary } from "../src/bridge/types";
import { set_language_pref } from "../src/i18n/language";
import { effective_button, prune_shadowed_overrides } from "../src/mapping/button_rules";
import { callout_content } from "../src/mapping/callout_content";
import * as edits from "../src/mapping/edits";

const mouse: RawAction = { kind: "mouse", target: "left" };
const none: RawAction = { kind: "none" };

beforeEach(() => set_language_pref("zh-CN", { store: false }));

const profile_of = (lib: RemoteLibrary): Profile => lib.remotes[0]!.profiles.find((p) => p.id === lib.remotes[0]!.active_profile_id) ?? lib.remotes[0]!.profiles[0]!;
const button_of = (lib: RemoteLibrary, id: string) => profile_of(lib).buttons.find((b) => b.id === id)!;
const layer_of = (lib: RemoteLibrary) => profile_of(lib).app_layers[0]!;

describe("assigning actions", () => {
  it("a global mouse single sets double and long to none", () => {
    const lib = demo_library();
    const r = edits.assign_action(lib, { buttonId: "tv-ok", gesture: "single" }, mouse)!;
    const ok = button_of(r.library, "tv-ok");
    expect([ok.action, ok.double_action, ok.long_action]).toEqual([mouse, none, none]);
    expect(r.message).toBe("「确定」→ 鼠标左键，已保存");
    expect(r.undoable).toBe(true);
    // the input library is left as it was
    expect(button_of(lib, "tv-ok").double_action.kind).toBe("shortcut");
  });

  it("in a layer a mouse single makes the entry exactly single, double none, long none", () => {
    const lib = demo_library();
    layer_of(lib).overrides["tv-up"] = { double: { kind: "common", target: "copy" } };
    const r = edits.assign_action(lib, { buttonId: "tv-up", gesture: "single", layerId: "layer-code" }, mouse)!;
    expect(layer_of(r.library).overrides["tv-up"]).toEqual({ single: mouse, double: none, long: none });
    expect(r.message).toBe("「VS Code」层「上」→ 鼠标左键，已保存");
    const kept = edits.assign_action(lib, { buttonId: "tv-up", gesture: "long", layerId: "layer-code" }, { kind: "common", target: "undo" }, BUILTIN_COMMON_ACTIONS)!;
    expect(layer_of(kept.library).overrides["tv-up"]).toEqual({ double: { kind: "common", target: "copy" }, long: { kind: "common", target: "undo" } });
    expect(kept.message).toBe("「VS Code」层「上」→ 撤销，已保存");
  });

  it("a global mouse single removes unreachable layer doubles and longs and says how many", () => {
    const lib = demo_library();
    layer_of(lib).overrides["tv-mute"] = { double: { kind: "common", target: "copy" }, long: { kind: "common", target: "paste" } };
    const r = edits.assign_action(lib, { buttonId: "tv-mute", gesture: "single" }, mouse)!;
    expect(layer_of(r.library).overrides["tv-mute"]).toBeUndefined();
    expect(r.message).toBe("「静音」→ 鼠标左键，已保存；鼠标键不支持双击和长按，已移除应用层里 2 个不会触发的双击/长按");
    set_language_pref("en", { store: false });
    const en = edits.assign_action(lib, { buttonId: "tv-mute", gesture: "single" }, mouse)!;
    expect(en.message).toBe('Saved "静音" → Left Click; mouse keys do not support Double/Long Press, so 2 unreachable app-layer override(s) were removed');
  });

  it("clears a global gesture and blocks one in a layer", () => {
    const lib = demo_library();
    const cleared = edits.clear_gesture(lib, { buttonId: "tv-ok", gesture: "double" })!;
    expect(button_of(cleared.library, "tv-ok").double_action).toEqual(none);
    expect(cleared.message).toBe("「确定」→ 未设置，已保存");
    const blocked = edits.no_action_here(lib, { buttonId: "tv-ok", gesture: "single", layerId: "layer-code" })!;
    expect(layer_of(blocked.library).overrides["tv-ok"]).toEqual({ single: none });
    const content = callout_content(button_of(blocked.library, "tv-ok"), layer_of(blocked.library), []);
    expect(content.keyLabel).toBe("★ 确定");
    expect(content.rows.map((r) => r.text)).toEqual(["⌘S", "键位速查浮层"]);
    const all = edits.no_action_here(edits.no_action_here(blocked.library, { buttonId: "tv-ok", gesture: "double", layerId: "layer-code" })!.library, {
      buttonId: "tv-ok",
      gesture: "long",
      layerId: "layer-code",
    })!;
    const silent = callout_content(button_of(all.library, "tv-ok"), layer_of(all.library), []);
    expect([silent.keyLabel, silent.note, silent.state, silent.tooltip]).toEqual(["★ 确定", "无操作", "assigned", "★ 确定  无操作"]);
    expect(edits.no_action_here(lib, { buttonId: "tv-ok", gesture: "single" })).toBeNull();
  });

  it("restoring the last gesture drops the entry and its star", () => {
    const lib = demo_library();
    const r = edits.restore_inheritance(lib, { buttonId: "tv-ok", gesture: "single", layerId: "layer-code" })!;
    expect("tv-ok" in layer_of(r.library).overrides).toBe(false);
    expect(r.message).toBe("已恢复「确定」继承全局默认");
    expect(callout_content(button_of(r.library, "tv-ok"), layer_of(r.library), []).keyLabel).toBe("确定");
    layer_of(lib).overrides["tv-ok"]!.long = none;
    const partial = edits.restore_inheritance(lib, { buttonId: "tv-ok", gesture: "single", layerId: "layer-code" })!;
    expect(layer_of(partial.library).overrides["tv-ok"]).toEqual({ long: none });
  });

  it("does nothing without an active remote, button or layer", () => {
    const empty: RemoteLibrary = { version: 2, active: "", remotes: [], settings: {} };
    expect(edits.assign_action(empty, { buttonId: "tv-ok", gesture: "single" }, mouse)).toBeNull();
    expect(edits.assign_action(demo_library(), { buttonId: "gone", gesture: "single" }, mouse)).toBeNull();
    expect(edits.assign_action(demo_library(), { buttonId: "tv-ok", gesture: "single", layerId: "gone" }, mouse)).toBeNull();
  });
});

describe("nine-key and mouse-move slots", () => {
  it("nine-key slots rewrite the bindings of every profile", () => {
    const lib = demo_library();
    const other = JSON.parse(JSON.stringify(profile_of(lib))) as Profile;
    other.id = "p2";
    other.buttons[0]!.long_action = { kind: "nine_key", spec: { bindings: { "1": "old" }, extra: 1 } };
    other.app_layers[0]!.overrides["tv-up"] = { double: { kind: "nine_key" } };
    lib.remotes[0]!.profiles.push(other);
    const bindings = { "0": "zero" };
    const r = edits.save_nine_key_slots(lib, { buttonId: "tv-up", gesture: "double" }, bindings)!;
    const [p1, p2] = r.library.remotes[0]!.profiles;
    expect(p1!.buttons.find((b) => b.id === "tv-number-#")!.action.spec).toEqual({ bindings });
    expect(p1!.buttons.find((b) => b.id === "tv-up")!.double_action).toEqual({ kind: "nine_key", spec: { bindings } });
    expect(p2!.buttons[0]!.long_action.spec).toEqual({ bindings, extra: 1 });
    expect(p2!.app_layers[0]!.overrides["tv-up"]!.double!.spec).toEqual({ bindings });
    expect(r.message).toBe("「上」→ 九键输入，键位已保存（全方案共用）");
    expect(r.undoable).toBe(true);
  });

  it("mouse-move slots set the opener's gesture", () => {
    const r = edits.save_mouse_move_slots(demo_library(), { buttonId: "tv-m", gesture: "long" }, { up: "tv-up" })!;
    expect(button_of(r.library, "tv-m").long_action).toEqual({ kind: "mouse_move", spec: { bindings: { up: "tv-up" } } });
    expect(r.message).toBe("「M」长按 → 鼠标移动模式，控制键已保存");
    expect(r.undoable).toBe(false);
  });
});

describe("buttons, photos and layers", () => {
  it("renames only to a different, non-empty name", () => {
    expect(edits.rename_button(demo_library(), "tv-ok", "  OK  ")!.message).toBe("已将按键重命名为「OK」");
    expect(edits.rename_button(demo_library(), "tv-ok", "   ")).toBeNull();
    expect(edits.rename_button(demo_library(), "tv-ok", "确定")).toBeNull();
  });

  it.each([
    ["150", 1],
    ["abc", 0],
    ["-3", 0],
    ["12.345", 0.1235],
    [42, 0.42],
  ])("typed %s is stored as %s", (text, value) => {
    const r = edits.set_rect_typed(demo_library(), "tv-ok", 2, text)!;
    expect(button_of(r.library, "tv-ok").rect[2]).toBe(value);
    expect(r.message).toBeNull();
  });

  it("ignores drags under 0.015 and keeps the rest to four decimals", () => {
    expect(edits.dragged_rect({ x: 0.5, y: 0.5 }, { x: 0.514, y: 0.6 })).toBeNull();
    expect(edits.dragged_rect({ x: 0.6, y: 0.7 }, { x: 0.3, y: 1.4 })).toEqual([0.3, 0.7, 0.3, 0.3]);
    expect(edits.dragged_rect({ x: 0.123456, y: 0.1 }, { x: 0.2, y: Number.NaN })).toEqual([0.1235, 0, 0.0765, 0.1]);
    const r = edits.set_rect_dragged(demo_library(), "tv-ok", [0.1, 0.2, 0.3, 0.4])!;
    expect(r.message).toBe("已更新「确定」位置");
    expect(edits.set_rect_dragged(demo_library(), "tv-ok", [Number.NaN, 0, 1, 1] as [number, number, number, number])).toBeNull();
  });

  it("removing a button drops its layer entries", () => {
    const r = edits.remove_button(demo_library(), "tv-ok")!;
    expect(profile_of(r.library).buttons.some((b) => b.id === "tv-ok")).toBe(false);
    expect(layer_of(r.library).overrides).toEqual({});
    expect(r.message).toBe("已移除按键「确定」");
    expect(r.undoable).toBe(true);
  });

  it.each([
    ["data:image/png;base64,AAAA", "AAAA"],
    ["QkJC", "QkJC"],
    ["data:image/png;base64", ""],
    ["data:image/png;base64,", ""],
  ])("photo %s → %s", (url, image) => {
    const r = edits.replace_photo(demo_library(), url);
    if (image === "") expect(r).toBeNull();
    else expect(profile_of(r!.library).image).toBe(image);
  });

  it.each([
    ["exe:Foo.Bar.exe", "Bar"],
    ["EXE:notepad.EXE", "notepad"],
    ["com.microsoft.VSCode", "VSCode"],
  ])("identifier %s suggests %s", (id, name) => {
    expect(edits.name_from_app_id(id)).toBe(name);
  });

  it("creates, toggles and deletes layers", () => {
    const created = edits.new_layer(demo_library(), " com.apple.Safari ", "  ", 1700000000000)!;
    const layer = profile_of(created.result.library).app_layers[1]!;
    expect(layer).toEqual({ id: "layer-1700000000000", app_id: "com.apple.Safari", name: "com.apple.Safari", enabled: true, overrides: {} });
    expect(created.layerId).toBe(layer.id);
    const off = edits.toggle_layer(demo_library(), "layer-code")!;
    expect(layer_of(off.library).enabled).toBe(false);
    expect(off.message).toBe("已停用「VS Code」层");
    const gone = edits.delete_layer(demo_library(), "layer-code")!;
    expect(profile_of(gone.library).app_layers).toEqual([]);
    expect(gone.message).toBe("已删除「VS Code」应用层");
    expect(edits.set_auto_switch(demo_library(), false)!.library.remotes[0]!.voice.app_layers_enabled).toBe(false);
  });
});

describe("profiles", () => {
  it("creates a copy with or without mappings and makes it active", () => {
    const bare = edits.new_profile(demo_library(), "方案 2", false, 5)!;
    const p = profile_of(bare.library);
    expect(p.id).toBe("prof-5");
    expect(p.buttons.every((b) => b.action.kind === "none" && b.double_action.kind === "none" && b.long_action.kind === "none")).toBe(true);
    expect(p.app_layers).toEqual([]);
    expect(p.buttons.map((b) => b.rect)).toEqual(demo_library().remotes[0]!.profiles[0]!.buttons.map((b) => b.rect));
    expect(bare.message).toBe("已新建配置方案「方案 2」");
    const full = edits.new_profile(demo_library(), "Copy", true, 6)!;
    expect(profile_of(full.library).app_layers).toHaveLength(1);
  });

  it("renames, switches and deletes", () => {
    const two = edits.new_profile(demo_library(), "B", true, 6)!.library;
    expect(edits.rename_profile(two, "B")).toBeNull();
    expect(edits.rename_profile(two, "C")!.message).toBe("已重命名配置方案");
    const back = edits.switch_profile(two, "default")!;
    expect(back.library.remotes[0]!.active_profile_id).toBe("default");
    const del = edits.delete_profile(back.library, "default")!;
    expect(del.library.remotes[0]!.active_profile_id).toBe("prof-6");
    expect(del.message).toBe("已删除配置方案「日常桌面」");
    expect(edits.delete_profile(del.library, "prof-6")).toBeNull();
  });
});

describe("button rules", () => {
  it("the effective button follows the layer entry", () => {
    const lib = demo_library();
    const ok = button_of(lib, "tv-ok");
    const layer = layer_of(lib);
    expect(effective_button(ok, layer).action).toEqual({ kind: "shortcut", keys: ["cmd", "s"] });
    expect(effective_button(ok, layer).long_action).toEqual({ kind: "cheat_sheet" });
    layer.overrides["tv-ok"] = { single: mouse, long: { kind: "cheat_sheet" } };
    expect(effective_button(ok, layer).long_action).toEqual(none);
    layer.overrides["tv-power"] = { single: mouse };
    expect(effective_button(button_of(lib, "tv-power"), layer)).toBe(button_of(lib, "tv-power"));
  });

  it("pruning leaves entries of deleted and reserved buttons alone", () => {
    const p = profile_of(demo_library());
    const copy: RawAction = { kind: "common", target: "copy" };
    p.app_layers[0]!.overrides = { ghost: { single: mouse, double: copy }, "tv-power": { single: mouse, long: copy }, "tv-up": { single: mouse, double: none, long: copy } };
    const { profile, count } = prune_shadowed_overrides(p);
    expect(count).toBe(1);
    expect(Object.keys(profile.app_layers[0]!.overrides)).toEqual(["ghost", "tv-power", "tv-up"]);
    expect(profile.app_layers[0]!.overrides["tv-up"]).toEqual({ single: mouse, double: none });
    expect(prune_shadowed_overrides(profile_of(demo_library())).count).toBe(0);
  });
});
