import { beforeEach, describe, expect, it } from "vitest";
import { action_summary, is_repeatable, library_warnings, unsupported_reason } from "../src/actions/action_texts";
import { BUILTIN_COMMON_ACTIONS, demo_library } from "../src/bridge/demo_data";
import type { RawAction } from "../src/bridge/types";
import { set_language_pref } from "../src/i18n/language";
import { combo_label, key_list_label, key_token_label } from "../src/keys/key_labels";

beforeEach(() => set_language_pref("zh-CN", { store: false }));

describe("key labels", () => {
  it("labels single tokens with their side", () => {
    expect(key_token_label("alt", "left")).toBe("左 ⌥ Option");
    expect(key_token_label("rcmd")).toBe("右 ⌘ Command");
    expect(key_token_label("num_7")).toBe("小键盘 7");
    expect(key_token_label("f5")).toBe("F5");
    set_language_pref("en", { store: false });
    expect(key_token_label("rshift")).toBe("Right ⇧ Shift");
    expect(key_token_label("enter")).toBe("↩ Return");
  });

  it("joins combinations and shortens long ones", () => {
    expect(combo_label([])).toBe("未设置");
    expect(combo_label(["cmd", "space"])).toBe("⌘ Command + 空格 Space");
    const nine = ["a", "b", "c", "d", "e", "f", "g", "h", "i"];
    expect(combo_label(nine)).toBe("A + B + C + D + E 等 9 个按键");
    set_language_pref("en", { store: false });
    expect(combo_label(nine)).toBe("A + B + C + D + E +4 (9 keys)");
  });

  it.each([
    [[], "未录制"],
    [["cmd", "shift", "s"], "⌘⇧S"],
    [["s", "shift", "cmd"], "⇧⌘S"],
    [["alt"], "⌥ Option"],
    [["ralt"], "右 ⌥ Option"],
    [["ctrl", "alt"], "⌃⌥"],
    [["cmd", "up", "enter"], "⌘↑+↩"],
    [["rcmd", "num_3"], "右⌘Num3"],
    [["a", "b", "c", "d", "e", "f", "g"], "A+B+C+D 等 7 键"],
  ])("key_list_label %j → %s", (keys, label) => {
    expect(key_list_label(keys)).toBe(label);
  });
});

describe("action summaries", () => {
  const common = BUILTIN_COMMON_ACTIONS;
  it.each<[RawAction | null, string]>([
    [null, "未设置"],
    [{ kind: "none" }, "未设置"],
    [{ kind: "text", text: "一二三四五六七八九十一二三四五六七八九十" }, "输入文本 · 一二三四五六七八九十一二三四五六七八…"],
    [{ kind: "text", text: " \n\t ", enter: true }, "文本并回车 · 空白字符"],
    [{ kind: "text", text: "a  b\n c" }, "输入文本 · a b c"],
    [{ kind: "toggle_app", target: "/Applications/Safari.app" }, "App · Safari"],
    [{ kind: "app", target: "C:\\Tools\\Foo.EXE" }, "App · Foo"],
    [{ kind: "toggle_app" }, "打开 / 收起 App"],
    [{ kind: "file", target: "/Users/a/notes.md" }, "文件 · notes.md"],
    [{ kind: "hold", target: "latch", keys: ["alt"] }, "保持 ⌥ Option（再按取消）"],
    [{ kind: "hold", target: "hold", keys: ["shift"] }, "按住 ⇧ Shift 不放"],
    [{ kind: "shortcut", keys: ["cmd", "shift", "s"] }, "⌘⇧S"],
    [{ kind: "mouse" }, "鼠标左键"],
    [{ kind: "mouse", target: "sideways" }, "鼠标按键"],
    [{ kind: "common", target: "copy" }, "复制"],
    [{ kind: "common", target: "not_in_list" }, "常见操作"],
    [{ kind: "grid", target: "  面板 ", cells: [] }, "九宫格 · 面板"],
    [{ kind: "grid", cells: [{ action: { kind: "common", target: "copy" } }, { action: { kind: "none" } }] }, "九宫格（1 格）"],
    [{ kind: "macro", steps: [{}, {}] }, "动作链（2 步）"],
    [{ kind: "macro", steps: [] }, "多步动作链"],
    [{ kind: "ui_element", target: "focus", spec: { label: "发送" } }, "聚焦 · 发送"],
    [{ kind: "app_menu", spec: { path: ["文件", "导出"] } }, "菜单 · 文件 → 导出"],
    [{ kind: "cheat_sheet" }, "键位速查浮层"],
    [{ kind: "brand_new" }, "brand_new"],
  ])("%j → %s", (action, text) => {
    expect(action_summary(action, common)).toBe(text);
  });

  it("uses English names and labels in English", () => {
    set_language_pref("en", { store: false });
    expect(action_summary({ kind: "common", target: "copy" }, common)).toBe("Copy");
    expect(action_summary({ kind: "text", text: "" }, common)).toBe("Text · Whitespace");
    expect(action_summary({ kind: "hold", target: "latch", keys: ["cmd"] })).toBe("Latch ⌘ Command (press again to release)");
  });
});

describe("unsupported actions and library warnings", () => {
  it("flags Windows-only targets, also inside macros and grids", () => {
    expect(unsupported_reason({ kind: "common", target: "snap_left" })).toBe("这个常见操作只在 Windows 上可用");
    expect(unsupported_reason({ kind: "common", target: "copy" })).toBeNull();
    const macro: RawAction = { kind: "macro", steps: [{ action: { kind: "common", target: "copy" } }, { action: { kind: "common", target: "task_manager" } }] };
    expect(unsupported_reason(macro)).toBe("动作链里有步骤无法执行（这个常见操作只在 Windows 上可用）");
    expect(unsupported_reason({ kind: "grid", cells: [null, { action: macro }] })).toBe(
      "九宫格里有格位无法执行（动作链里有步骤无法执行（这个常见操作只在 Windows 上可用））",
    );
  });

  it("knows the repeatable set", () => {
    expect(is_repeatable({ kind: "shortcut", keys: ["a"] })).toBe(true);
    expect(is_repeatable({ kind: "common", target: "volume_up" })).toBe(true);
    expect(is_repeatable({ kind: "common", target: "copy" })).toBe(false);
    expect(is_repeatable({ kind: "grid" })).toBe(false);
  });

  it("counts unsupported, shadowed and incomplete nine-key actions", () => {
    const lib = demo_library();
    expect(library_warnings(lib)).toBe("");
    const p = lib.remotes[0]!.profiles[0]!;
    p.buttons[2]!.double_action = { kind: "common", target: "snap_right" };
    p.buttons[3]!.action = { kind: "mouse", target: "left" };
    p.app_layers[0]!.overrides["tv-mute"] = { double: { kind: "common", target: "copy" }, long: { kind: "common", target: "maximize_window" } };
    p.buttons[4]!.long_action = { kind: "nine_key", spec: { bindings: { "0": {} } } };
    expect(library_warnings(lib)).toBe(
      "注意：2 个按键动作在当前系统无法执行（已保留，按键详情里有标注）；2 个应用层双击/长按被鼠标键屏蔽，不会触发；1 个九键输入的键位不完整，需重新「设置九键键位」。",
    );
  });
});
