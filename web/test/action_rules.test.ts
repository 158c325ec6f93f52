import { beforeEach, describe, expect, it } from "vitest";
import { choose_item, hint_line, item_hint, item_id, palette_groups, warning_line } from "../src/actions/palette";
import { BUILTIN_COMMON_ACTIONS } from "../src/bridge/demo_data";
import type { Button, CommonAction } from "../src/bridge/types";
import { set_language_pref } from "../src/i18n/language";

beforeEach(() => set_language_pref("zh-CN", { store: false }));

const WINDOWS_ONLY = ["file_explorer", "clipboard_history", "win_input_switch", "win_desktop_left", "win_desktop_right", "snap_left", "snap_right", "maximize_window", "task_manager"];
const COMMON: CommonAction[] = [...BUILTIN_COMMON_ACTIONS, ...WINDOWS_ONLY.map((target) => ({ target, name: target }))];

const ids = (gesture: "single" | "double" | "long") => palette_groups(gesture, COMMON).flatMap((g) => g.items.map((i) => i.id));

function button(single: object, double: object = { kind: "none" }): Button {
  return { id: "b", name: "B", trigger: "hid:1", action: single, double_action: double, long_action: { kind: "none" } } as unknown as Button;
}

describe("palette", () => {
  it("long starts with 按住时 and has no mouse buttons; double has neither; single has both mouse and no held group", () => {
    const long = palette_groups("long", COMMON);
    expect(long[0]!.title).toBe("按住时");
    expect(long[0]!.items.map((i) => i.id)).toEqual(["repeat_single", "hold_single"]);
    expect(ids("long").some((id) => id.startsWith("mouse:"))).toBe(false);
    expect(palette_groups("double", COMMON)[0]!.title).toBe("按键与应用");
    expect(ids("double").some((id) => id.startsWith("mouse:"))).toBe(false);
    expect(ids("single")).toEqual(expect.arrayContaining(["mouse:left", "mouse:right", "mouse:middle", "mouse_move"]));
    expect(ids("single")).not.toContain("repeat_single");
  });

  it("never offers Windows-only targets or common targets the list lacks, and drops empty groups", () => {
    for (const g of ["single", "double", "long"] as const) for (const t of WINDOWS_ONLY) expect(ids(g)).not.toContain(`common:${t}`);
    const bare = palette_groups("single", []);
    expect(bare.map((g) => g.title)).toEqual(["按键与应用", "鼠标", "界面与菜单", "浮层与方案", "窗口"]);
    expect(bare.find((g) => g.title === "窗口")!.items.map((i) => i.id)).toEqual(["minimize_window", "close_window", "quit_app"]);
  });

  it.each([
    ["latch", { kind: "hold", target: "hold", keys: ["alt"] }, { type: "assign", action: { kind: "hold", target: "latch", keys: ["alt"] } }],
    ["latch", { kind: "none" }, { type: "assign", action: { kind: "hold", target: "latch", keys: ["cmd"] } }],
    ["hold", { kind: "shortcut", keys: ["a"] }, { type: "assign", action: { kind: "hold", target: "hold", keys: ["shift"] } }],
    ["cheat_sheet", { kind: "none" }, { type: "assign", action: { kind: "cheat_sheet" } }],
    ["common:volume_up", { kind: "none" }, { type: "assign", action: { kind: "common", target: "volume_up" } }],
    ["mouse:right", { kind: "none" }, { type: "assign", action: { kind: "mouse", target: "right" } }],
    ["text", { kind: "none" }, { type: "edit", kind: "text" }],
    ["app_menu", { kind: "none" }, { type: "edit", kind: "app_menu" }],
    ["nine_key", { kind: "none" }, { type: "slots", kind: "nine_key" }],
  ])("choosing %s over %j", (id, current, choice) => {
    expect(choose_item(id, current)).toEqual(choice);
  });

  it("derives item ids, also for odd stored actions", () => {
    expect(item_id({ kind: "hold", target: "latch", keys: ["cmd"] })).toBe("latch");
    expect(item_id({ kind: "mouse" })).toBe("mouse:left");
    expect(item_id({ kind: "common", target: "copy" })).toBe("common:copy");
    expect(item_id({ kind: "future_kind" })).toBe("future_kind");
    expect(item_id(null)).toBe("none");
    expect(item_id({} as never)).toBe("none");
  });
});

describe("hint and warning lines", () => {
  const hint = (editing: string, b: Button) => hint_line({ voice: false, editing, effective: b, common: COMMON });

  it("repeat_single depends on whether the single action repeats", () => {
    expect(hint("repeat_single", button({ kind: "cheat_sheet" }))).toContain("不支持连续重复");
    expect(hint("repeat_single", button({ kind: "common", target: "volume_up" }))).toBe("按住不放将每隔 80ms 连续触发单击动作「音量 +」，松手即停（可与双击共存）。");
    expect(hint("repeat_single", button({ kind: "none" }))).toContain("当前尚未设置「单击」动作");
  });

  it("hold_single is blocked by a double action and needs a key", () => {
    expect(hint("hold_single", button({ kind: "shortcut", keys: ["right"] }, { kind: "cheat_sheet" }))).toContain("这个键设了「双击」");
    expect(hint("hold_single", button({ kind: "shortcut", keys: ["right"] }))).toContain("按下就按住「→」");
    expect(hint("hold_single", button({ kind: "text", text: "x" }))).toContain("不是按键");
  });

  it("item hints: table rows, common notes and the common fallback", () => {
    expect(item_hint("none")).toBe("这个键还没有动作。从下面选一个，点一下即保存。");
    expect(item_hint("common:dock")).toBe("将焦点移到 Dock，方向键选择、回车打开、Esc 退出。每次执行时读取当前系统设置里的快捷键，改过也会自动跟上。");
    expect(item_hint("common:overview")).toBe("每次执行时读取当前系统设置里的快捷键，改过也会自动跟上。");
    expect(item_hint("common:copy")).toBe(item_hint("common"));
    expect(item_hint("common:switch_app")).toContain("最近使用顺序");
    expect(item_hint("unknown_kind")).toBe("");
    set_language_pref("en", { store: false });
    expect(item_hint("common:overview")).toBe("Reads your current macOS Keyboard Shortcuts at runtime so custom changes are followed automatically.");
  });

  it("warns for a stored macro with a Windows-only step, only while no item is chosen", () => {
    const macro = { kind: "macro", steps: [{ action: { kind: "common", target: "snap_left" }, delay_ms: 0 }] };
    expect(warning_line(null, macro)).toBe("当前系统无法执行这个动作：动作链里有步骤无法执行（这个常见操作只在 Windows 上可用）。配置已保留，可以改选其他动作。");
    expect(warning_line("text", macro)).toBe("");
  });
});
