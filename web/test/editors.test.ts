import { beforeEach, describe, expect, it } from "vitest";
import type { Button } from "../src/bridge/types";
import { detect_mouse_move_slots, detect_nine_key_slots, slot_pick, slot_start, slot_status } from "../src/editors/slots";
import { apply_template, choose_step_kind, clamp_wait, grid_cells, is_dirty, macro_steps, parse_shortcut_text, set_cells, step_value } from "../src/editors/step_rules";
import { BUILTIN_COMMON_ACTIONS } from "../src/bridge/demo_data";
import { set_language_pref } from "../src/i18n/language";

beforeEach(() => set_language_pref("zh-CN", { store: false }));

const b = (id: string, role?: string, trigger = `hid:${id}`): Button => ({ id, name: `键${id}`, trigger, role, action: { kind: "none" }, double_action: { kind: "none" }, long_action: { kind: "none" } }) as unknown as Button;
const NINE_ROLES = ["1", "2", "3", "4", "5", "6", "7", "8", "9", "star", "0", "hash", "left", "ok", "right", "back"];

describe("step rules", () => {
  it("values and choices of the step field", () => {
    expect(step_value({ kind: "none" }, true)).toBe("none");
    expect(step_value({ kind: "none" }, false)).toBe("common");
    expect(step_value({ kind: "grid" }, true)).toBe("preserved");
    expect(choose_step_kind("common", BUILTIN_COMMON_ACTIONS, [])).toEqual({ action: { kind: "common", target: "play_pause" }, title: "播放 / 暂停" });
    expect(choose_step_kind("common", [], [])).toEqual({ action: { kind: "common", target: "copy" }, title: "复制" });
    expect(choose_step_kind("mac_shortcut", [], ["专注"])).toEqual({ action: { kind: "mac_shortcut", target: "专注" }, title: "专注" });
    expect(choose_step_kind("preserved", [], [])).toBeNull();
    expect(parse_shortcut_text(" Cmd + +S+ ")).toEqual(["cmd", "s"]);
  });

  it.each([
    [20000, 10000],
    [-5, 0],
    ["abc", 0],
    [Number.NaN, 0],
    ["450", 450],
  ])("a wait of %j is stored as %j", (raw, ms) => expect(clamp_wait(raw)).toBe(ms));

  it("grids are nine cells; set cells count actions", () => {
    const cells = grid_cells({ kind: "grid", cells: [{ title: "a", action: { kind: "common", target: "copy" } }, null, { action: "bad" }] });
    expect(cells).toHaveLength(9);
    expect(set_cells(cells)).toBe(1);
    expect(set_cells(grid_cells({ kind: "grid" }))).toBe(0);
  });

  it("macros keep at most eight steps with clamped waits and default to copy", () => {
    const steps = macro_steps({ kind: "macro", steps: Array.from({ length: 12 }, () => ({ action: { kind: "cheat_sheet" }, delay_ms: Number.NaN })) });
    expect(steps).toHaveLength(8);
    expect(steps[0]!.delay_ms).toBe(0);
    expect(macro_steps({ kind: "macro" })).toEqual([{ action: { kind: "common", target: "copy" }, delay_ms: 120 }]);
  });

  it("templates keep the first text and app", () => {
    const steps = [
      { action: { kind: "text", text: "" }, delay_ms: 0 },
      { action: { kind: "text", text: "你好" }, delay_ms: 0 },
      { action: { kind: "toggle_app", target: "/Applications/Notes.app" }, delay_ms: 0 },
    ];
    const open = apply_template(steps, "open_paste");
    expect(open.steps).toEqual([
      { action: { kind: "toggle_app", target: "/Applications/Notes.app" }, delay_ms: 450 },
      { action: { kind: "text", text: "你好", enter: false }, delay_ms: 120 },
    ]);
    expect(open.note).toBe("已套用模板：启动应用后建议等待 450 ms 再粘贴。");
    expect(apply_template([], "paste_enter").steps[1]).toEqual({ action: { kind: "shortcut", keys: ["enter"] }, delay_ms: 120 });
  });

  it("dirty is a change of the JSON text", () => {
    const initial = JSON.stringify({ title: "", cells: [] });
    expect(is_dirty(initial, { title: "", cells: [] })).toBe(false);
    expect(is_dirty(initial, { title: "x", cells: [] })).toBe(true);
  });
});

describe("slot detection and editor", () => {
  const full = NINE_ROLES.map((r, i) => b(`k${i}`, r));

  it("detects by role, then stored bindings move a button; deleted or voice buttons are ignored", () => {
    const found = detect_nine_key_slots(full, { bindings: { "1": "k1", "2": "gone", symbols: "v" } });
    expect(found["1"]).toBe("k1");
    expect(found["2"]).toBeUndefined();
    expect(found.symbols).toBe("k9");
    const mouse = detect_mouse_move_slots([b("u", "up"), b("o", "ok"), b("op", "down")], { bindings: { left: "op" } }, "op");
    expect(mouse).toEqual({ up: "u", ok: "o" });
  });

  it("a button bound to 1 picked for 2 shows the conflict and binds nothing", () => {
    let s = slot_start("nine_key", { "1": "k0" });
    s = { ...s, selected: "2" };
    const next = slot_pick(s, { kind: "nine_key", buttons: full }, { buttonId: "k0", counter: 1 });
    expect(next.message).toBe("「键k0」已登记为「1」。请在左侧图上点「2」键。");
    expect(next.bindings).toEqual({ "1": "k0" });
    expect(slot_pick(next, { kind: "nine_key", buttons: full }, { buttonId: "k0", counter: 1 })).toBe(next);
  });

  it("binding moves the selection to the next missing slot, or to none after a rebind", () => {
    let s = slot_start("nine_key", {});
    expect(s.selected).toBe("1");
    s = slot_pick(s, { kind: "nine_key", buttons: full }, { buttonId: "k0", counter: 1 });
    expect(s.bindings["1"]).toBe("k0");
    expect(s.selected).toBe("2");
    s = slot_pick({ ...s, selected: "1" }, { kind: "nine_key", buttons: full }, { buttonId: "k5", counter: 2 });
    expect(s.selected).toBeNull();
    const nosel = slot_pick(s, { kind: "nine_key", buttons: full }, { buttonId: "k6", counter: 3 });
    expect(nosel.message).toBe("先在右侧选一个要修改的键位，再点左侧遥控器图上的对应键。");
  });

  it("the opener cannot be bound, with its own message for back", () => {
    const buttons = [b("op"), b("u", "up")];
    const ctx = { kind: "mouse_move" as const, buttons, opener: { id: "op", name: "菜单" } };
    const back = slot_pick({ ...slot_start("mouse_move", {}), selected: "back" }, ctx, { buttonId: "op", counter: 1 });
    expect(back.message).toBe("「菜单」本身已支持再按退出鼠标移动模式；返回退出键请点其他按键或留空。");
    const up = slot_pick({ ...slot_start("mouse_move", {}), selected: "up" }, ctx, { buttonId: "op", counter: 1 });
    expect(up.message).toContain("是进入鼠标移动模式的触发键，不能同时指定为「↑ 上移」");
    const voice = slot_pick({ ...slot_start("mouse_move", {}), selected: "up" }, { ...ctx, buttons: [...buttons, b("v", "voice")] }, { buttonId: "v", counter: 1 });
    expect(voice.message).toBe("图上的这个键还没学到实体键码（或是语音键），不能用于鼠标移动控制。");
  });

  it("status sentences", () => {
    expect(slot_status("nine_key", full.slice(0, 15), {}, "k0")).toBe(
      "这只遥控器当前只学了 15 个键，九键输入需要 16 个键位（0–9、*、#、左/确定/右、返回，可以用任意已学的键来指定）。请先「补录按键」。",
    );
    expect(slot_status("nine_key", full, {}, "k0")).toBe("已自动识别全部九键键位，请点下方按钮确认一次。");
    expect(slot_status("nine_key", full, { bindings: { "1": "k0" } }, "k0")).toBe("九键键位已登记，可点下方按钮调整。");
    const partial = [...full.slice(0, 14), b("x1"), b("x2")];
    expect(slot_status("nine_key", partial, {}, "k0")).toBe("已自动识别 14 个键位，点下方按钮补选缺少的 2 个键（右、返回）。");
    const mm = [b("op"), b("u", "up"), b("d", "down"), b("l", "left"), b("r", "right"), b("o")];
    expect(slot_status("mouse_move", mm, {}, "op")).toBe("已自动识别 4 / 5 个控制键，还缺「确定」，请点下方按钮补选。");
  });
});
