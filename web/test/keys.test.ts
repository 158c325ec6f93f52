import fc from "fast-check";
import { beforeEach, describe, expect, it } from "vitest";
import { set_language_pref } from "../src/i18n/language";
import { keyboard_layout_104, order_selection } from "../src/keys/keyboard_layout_104";
import { key_list_label, key_token_label, MODIFIER_ORDER } from "../src/keys/key_labels";
import { normalise_key_event, PUNCTUATION_TOKENS } from "../src/keys/normalise_key_event";
import { IDLE, type RecorderState, recorder_step } from "../src/keys/recorder_state";

beforeEach(() => set_language_pref("zh-CN", { store: false }));

const NAMED = [
  "space", "enter", "esc", "tab", "backspace", "delete", "insert", "home", "end", "pageup", "pagedown", "up", "down", "left", "right",
  "print_screen", "menu", "caps_lock", "scroll_lock", "pause", "num_lock", "num_div", "num_mul", "num_sub", "num_add", "num_enter", "num_dec",
  ...Array.from({ length: 10 }, (_, i) => `num_${i}`),
];
const STORE_TOKENS = new Set<string>([
  ...MODIFIER_ORDER,
  ...NAMED,
  ..."abcdefghijklmnopqrstuvwxyz0123456789".split(""),
  ...Array.from({ length: 24 }, (_, i) => `f${i + 1}`),
  ...PUNCTUATION_TOKENS,
]);

describe("normalise_key_event", () => {
  it.each([
    [{ key: "Escape", code: "Escape" }, ["esc"]],
    [{ key: "s", code: "KeyS", metaKey: true }, ["cmd", "s"]],
    [{ key: "S", code: "KeyS", metaKey: true, shiftKey: true, ctrlKey: true }, ["ctrl", "shift", "cmd", "s"]],
    [{ key: "5", code: "Numpad5", location: 3 }, ["5"]],
    [{ key: "Enter", code: "NumpadEnter" }, ["enter"]],
    [{ key: "F20", code: "F20" }, ["f20"]],
    [{ key: "ß", code: "KeyS", altKey: true }, ["alt", "s"]],
    [{ key: "Dead", code: "Quote", altKey: true }, ["alt", "'"]],
    [{ key: "ArrowLeft", code: "" }, ["left"]],
    [{ key: "\\", code: "Backslash" }, ["\\"]],
  ])("%j records %j", (event, keys) => {
    const n = normalise_key_event(event);
    expect(n.type).toBe("chord");
    if (n.type === "chord") expect(n.keys).toEqual(keys);
  });

  it.each([
    [{ key: "F21", code: "F21" }, "macOS 不支持这个按键，请改按 F1–F20 或其他按键。"],
    [{ key: "PrintScreen", code: "PrintScreen" }, "macOS 不支持这个按键，请改按 F1–F20 或其他按键。"],
    [{ key: "CapsLock", code: "CapsLock" }, "系统不支持录制「大写锁定 / Fn 键」，请改按 Option / Control / F 键或其他组合键。"],
    [{ key: "Fn", code: "" }, "系统不支持录制「大写锁定 / Fn 键」，请改按 Option / Control / F 键或其他组合键。"],
    [{ key: "Unidentified", code: "" }, "暂不支持录制该按键，请改按字母、数字、方向键、F1–F20 或修饰键组合。"],
    [{ key: "Process", code: "" }, "暂不支持录制该按键，请改按字母、数字、方向键、F1–F20 或修饰键组合。"],
    [{ key: "Dead", code: "IntlRo" }, "暂不支持录制「Dead」，请改按字母、数字、方向键、F1–F20 或修饰键组合。"],
  ])("%j is refused", (event, reason) => {
    expect(normalise_key_event(event)).toEqual({ type: "unsupported", reason });
  });

  it("reads modifiers with their side and the held flags in modifier order", () => {
    expect(normalise_key_event({ key: "Alt", code: "AltRight", location: 2, metaKey: true, altKey: true })).toEqual({
      type: "modifier",
      token: "alt",
      side: "right",
      held: ["alt", "cmd"],
    });
    expect(normalise_key_event({ key: "Control", code: "", location: 1 })).toMatchObject({ token: "ctrl", side: "left" });
  });

  it.each([
    [{ key: "Meta", code: "MetaLeft", location: 1 }, "left"],
    [{ key: "Meta", code: "MetaRight", location: 2 }, "right"],
    // Super as WebKitGTK names it, without a location: the command key of that desktop.
    [{ key: "Super", code: "OSLeft", location: 0 }, "left"],
    [{ key: "Super", code: "OSRight", location: 0 }, "right"],
    [{ key: "OS", code: "", location: 1 }, "left"],
  ])("%j is the command key on the %s", (event, side) => {
    expect(normalise_key_event(event)).toEqual({ type: "modifier", token: "cmd", side, held: ["cmd"] });
  });

  it("labels any text without throwing, also names of object members", () => {
    for (const t of ["constructor", "valueOf", "__proto__", "toString"]) {
      expect(typeof key_token_label(t)).toBe("string");
      expect(key_list_label([t])).toBe(t.toUpperCase());
      expect(normalise_key_event({ key: t, code: t }).type).toBe("unsupported");
    }
  });

  it("never throws and every chord is store tokens with modifiers first in order", () => {
    const text = fc.oneof(fc.string(), fc.constantFrom("Unidentified", "Process", "Dead", "F21", "Escape", " ", "Meta", "Alt"));
    const code = fc.oneof(fc.string(), fc.constantFrom("KeyA", "Digit1", "F24", "Numpad5", "AltLeft", "MetaRight", "IntlYen", "Fn"));
    fc.assert(
      fc.property(text, code, fc.integer({ min: 0, max: 3 }), fc.boolean(), fc.boolean(), fc.boolean(), fc.boolean(), (key, c, location, ctrlKey, altKey, shiftKey, metaKey) => {
        const n = normalise_key_event({ key, code: c, location, ctrlKey, altKey, shiftKey, metaKey });
        if (n.type !== "chord") return;
        for (const k of n.keys) expect(STORE_TOKENS.has(k)).toBe(true);
        const mods = n.keys.slice(0, -1);
        expect(mods).toEqual(MODIFIER_ORDER.filter((m) => mods.includes(m)));
        expect(new Set(n.keys).size).toBe(n.keys.length);
      }),
    );
  });
});

describe("recorder", () => {
  const run = (events: Parameters<typeof recorder_step>[1][], allow: boolean) => {
    let state: RecorderState = IDLE;
    const recorded: { keys: string[]; message: string }[] = [];
    for (const ev of [{ type: "start" } as const, ...events]) {
      const step = recorder_step(state, ev, allow);
      state = step.state;
      if (step.recorded) recorded.push(step.recorded);
    }
    return { state, recorded };
  };

  it("records cmd then S with its message", () => {
    const { recorded, state } = run(
      [
        { type: "keydown", event: { key: "Meta", code: "MetaLeft", metaKey: true } },
        { type: "keydown", event: { key: "s", code: "KeyS", metaKey: true } },
      ],
      false,
    );
    expect(recorded).toEqual([{ keys: ["cmd", "s"], message: "已录制：⌘ Command + S" }]);
    expect(state.recording).toBe(false);
  });

  it("records Super then S on WebKitGTK as cmd and S, and Super alone as the left command key when allowed", () => {
    const superDown = { type: "keydown", event: { key: "Super", code: "OSLeft", location: 0 } } as const;
    const { recorded, state } = run([superDown, { type: "keydown", event: { key: "s", code: "KeyS", metaKey: true } }], false);
    expect(recorded).toEqual([{ keys: ["cmd", "s"], message: "已录制：⌘ Command + S" }]);
    expect(state.feedback?.tone).toBe("ok");
    const alone = run([superDown, { type: "keyup", event: { key: "Super", code: "OSLeft", location: 0, metaKey: true } }], true);
    expect(alone.recorded.map((r) => r.keys)).toEqual([["cmd"]]);
  });

  it("right Option alone records ralt when allowed, else warns and keeps recording", () => {
    const events = [
      { type: "keydown", event: { key: "Alt", code: "AltRight", location: 2, altKey: true } },
      { type: "keyup", event: { key: "Alt", code: "AltRight", location: 2 } },
    ] as const;
    expect(run([...events], true).recorded).toEqual([{ keys: ["ralt"], message: "已录制：右 ⌥ Option" }]);
    const refused = run([...events], false);
    expect(refused.recorded).toEqual([]);
    expect(refused.state.recording).toBe(true);
    expect(refused.state.feedback?.tone).toBe("warn");
    expect(refused.state.feedback?.text).toContain("此位置需要包含一个主键");
  });

  it("left Option alone reads with its side; repeats and refused keys do not end recording", () => {
    const left = run(
      [
        { type: "keydown", event: { key: "Alt", code: "AltLeft", location: 1, altKey: true } },
        { type: "keydown", event: { key: "Alt", code: "AltLeft", location: 1, altKey: true, repeat: true } },
        { type: "keyup", event: { key: "Alt", code: "AltLeft", location: 1 } },
      ],
      true,
    );
    expect(left.recorded).toEqual([{ keys: ["alt"], message: "已录制：左 ⌥ Option" }]);
    const f21 = run([{ type: "keydown", event: { key: "F21", code: "F21" } }], false);
    expect(f21.state.recording).toBe(true);
    expect(f21.state.feedback?.text).toBe("macOS 不支持这个按键，请改按 F1–F20 或其他按键。");
    const repeat = run([{ type: "keydown", event: { key: "a", code: "KeyA", repeat: true } }], false);
    expect(repeat.recorded).toEqual([]);
  });

  it("releasing one of two modifiers keeps the other held without a warning", () => {
    const { state } = run(
      [
        { type: "keydown", event: { key: "Control", code: "ControlLeft", ctrlKey: true } },
        { type: "keydown", event: { key: "Shift", code: "ShiftLeft", ctrlKey: true, shiftKey: true } },
        { type: "keyup", event: { key: "Shift", code: "ShiftLeft", ctrlKey: true } },
      ],
      false,
    );
    expect(state.held).toEqual(["ctrl"]);
    expect(state.feedback).toBeNull();
  });
});

describe("keyboard_layout_104", () => {
  it("has 104 distinct store tokens within the 92 columns", () => {
    expect(keyboard_layout_104.length).toBe(104);
    expect(new Set(keyboard_layout_104.map((k) => k.token)).size).toBe(104);
    for (const k of keyboard_layout_104) {
      expect(STORE_TOKENS.has(k.token)).toBe(true);
      expect(k.col + k.span - 1).toBeLessThanOrEqual(92);
      expect(k.row).not.toBe(2);
    }
  });

  it("orders a selection modifiers first, then layout order, then the rest", () => {
    expect(order_selection([" S ", "rcmd", "a", "", "cmd", "s", "f24", "esc", "shift"])).toEqual(["shift", "cmd", "rcmd", "esc", "a", "s", "f24"]);
    const all = order_selection(keyboard_layout_104.map((k) => k.token).reverse());
    expect(all.slice(0, 8)).toEqual([...MODIFIER_ORDER]);
    expect(all.length).toBe(104);
  });
});
