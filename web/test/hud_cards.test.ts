import fc from "fast-check";
import { describe, expect, it } from "vitest";
import type { RemoteLibrary } from "../src/bridge/types";
import { cut, DEFAULT_HUD_SETTINGS, hud_card, hud_settings, level_percent, platform_of, type HudCard } from "../src/hud/hud_cards";

const zh = (snapshot: unknown, settings = DEFAULT_HUD_SETTINGS) => hud_card(snapshot, settings, "zh-CN");
const en = (snapshot: unknown, settings = DEFAULT_HUD_SETTINGS) => hud_card(snapshot, settings, "en");
const as = <K extends HudCard["kind"]>(card: HudCard, kind: K) => {
  expect(card.kind).toBe(kind);
  return card as Extract<HudCard, { kind: K }>;
};

const nine = (fields: Record<string, unknown>) => ({ kind: "nine_key", mode_label: "拼音", draft: "", pinyin: "", symbol_mode: false, candidates: [], selected: 0, highlight: "", notice: "", key_names: {}, ...fields });
const CJK = /[\u3400-\u9fff]/;

describe("display settings", () => {
  it.each([
    [{ input_overlays: { opacity: 40 } }, 65, false],
    [{ input_overlays: { opacity: 140 } }, 100, false],
    [{ input_overlays: { opacity: 72, nine_compact: true } }, 72, true],
    [{}, 88, false],
    [{ input_overlays: { opacity: "abc" } }, 88, false],
    [{ input_overlays: { opacity: null, nine_compact: "yes" } }, 88, false],
    [{ input_overlays: { opacity: Number.NaN } }, 88, false],
    [{ input_overlays: [] }, 88, false],
    [null, 88, false],
  ])("%j draws opacity %d, compact %s", (settings, opacity, compact) => {
    expect(hud_settings(settings)).toEqual({ opacity, nine_compact: compact });
  });

  it("names the platform from the user agent", () => {
    expect(platform_of("Mozilla/5.0 (Windows NT 10.0)")).toBe("win32");
    expect(platform_of("Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0)")).toBe("darwin");
    expect(platform_of("Mozilla/5.0 (X11; Linux x86_64)")).toBe("linux");
  });
});

describe("nine-key card", () => {
  it("shows the page holding the selected candidate with empty slots kept and the position", () => {
    const card = as(zh(nine({ candidates: ["一", "二", "三", "四", "五", "六"], selected: 5, key_names: { left: "左", right: "右" } })), "nine_key");
    expect(card.candidates).toEqual([{ text: "五", selected: false }, { text: "六", selected: true }, null, null]);
    expect(card.hint).toBe("左/右 选择   确定 上屏   6/6");
  });

  it.each([
    ["a position past the end shows the last page", 99, "六", "6/6"],
    ["a negative position shows the first", -3, "一", "1/6"],
    ["a fraction is rounded down", 4.7, "五", "5/6"],
  ])("%s", (_name, selected, shown, position) => {
    const card = as(zh(nine({ candidates: ["一", "二", "三", "四", "五", "六"], selected })), "nine_key");
    expect(card.candidates.find((c) => c?.selected)?.text).toBe(shown);
    expect(card.hint.endsWith(position)).toBe(true);
  });

  it("handles 10,000 candidates with one page of four", () => {
    const candidates = Array.from({ length: 10_000 }, (_, i) => `c${i}`);
    const card = as(zh(nine({ candidates, selected: 9_998 })), "nine_key");
    expect(card.candidates.map((c) => c?.text ?? null)).toEqual(["c9996", "c9997", "c9998", "c9999"]);
    expect(card.hint).toContain("9999/10000");
  });

  it("builds the hint line from the key names, cut to their lengths", () => {
    const long = "键".repeat(100);
    const names = { left: long, right: long, confirm: long, mode: long, back: long, exit: long, exit_mode: "hold" };
    const card = as(zh(nine({ candidates: ["一"], key_names: names })), "nine_key");
    expect(card.hint).toBe(`${"键".repeat(5)}/${"键".repeat(5)} 选择   ${"键".repeat(6)} 上屏   ${"键".repeat(5)} 切换   长按${"键".repeat(7)} 退出`);
    const english = as(en(nine({ candidates: [], key_names: { exit: "Home", exit_mode: "hold" } })), "nine_key");
    expect(english.hint).toBe("OK Confirm   Hold Home Exit");
    const back = as(en(nine({ symbol_mode: true, key_names: { mode: "Menu" } })), "nine_key");
    expect(back.hint).toBe("OK Confirm   Back Del/Exit");
    expect(as(zh(nine({ notice: "已达到单次 60 秒录音上限，自动结束本次语音" })), "nine_key").hint).toBe("已达到单次 60 秒录音上限，自动结束本次语音");
  });

  it.each([
    [{ symbol_mode: true, draft: "ni" }, "选择标点和符号", false],
    [{ draft: "你", pinyin: "hao" }, "你  ·  hao", false],
    [{ draft: "你" }, "你", false],
    [{ mode_label: "拼音" }, "按数字键输入拼音", true],
    [{ mode_label: "ABC" }, "重复按同键切换字母", true],
    [{ mode_label: "123" }, "输入数字", true],
    [{ mode_label: "其他" }, "按数字键输入", true],
  ])("composition of %j", (fields, line, placeholder) => {
    const card = as(zh(nine(fields)), "nine_key");
    expect(card.composition).toBe(line);
    expect(card.placeholder).toBe(placeholder);
  });

  it("names the mode in English and drops the keypad when compact; unknown highlights light nothing", () => {
    expect(as(en(nine({ mode_label: "拼音" })), "nine_key").mode).toBe("Pinyin");
    expect(as(en(nine({ mode_label: "标点" })), "nine_key").mode).toBe("Symbols");
    expect(as(en(nine({ mode_label: "ABC" })), "nine_key").mode).toBe("ABC");
    expect(as(zh(nine({}), { opacity: 88, nine_compact: true }), "nine_key").keypad).toBeNull();
    const card = as(zh(nine({ highlight: "5" })), "nine_key");
    expect(card.keypad?.map((k) => k.key).join("")).toBe("123456789*0#");
    expect(card.highlight).toBe("5");
    expect(as(zh(nine({ highlight: "X" })), "nine_key").highlight).toBeNull();
  });
});

describe("other cards", () => {
  it("grids keep positions from 0 beside the shown index, translate untitled cells, and take 3 or 12 cells", () => {
    const cells = Array.from({ length: 12 }, (_, i) => ({ index: i + 1, title: `格位 ${i + 1}`, empty: i === 2 }));
    const card = as(en({ kind: "grid", title: "", cells, selected: 1 }), "grid");
    expect(card.title).toBe("9-Grid Panel");
    expect(card.cells[0]).toEqual({ position: 0, index: "1", title: "Slot 1", empty: false, selected: false });
    expect(card.cells[1]!.selected).toBe(true);
    expect(card.cells[2]!.empty).toBe(true);
    expect(as(zh({ kind: "grid", title: "常用", cells: cells.slice(0, 3), selected: 7 }), "grid").cells.some((c) => c.selected)).toBe(false);
  });

  it("the level bar stays between 8 and 100 percent and shows only with the remote's microphone", () => {
    for (const [level, pct] of [[3, 8], [140, 100], [50, 50], [Number.NaN, 8], [-5, 8], [1e9, 100], ["x", 8], [null, 8]] as const) {
      expect(as(zh({ kind: "voice_status", label: "", remote_mic: true, level }), "voice_status").level).toBe(pct);
    }
    expect(as(zh({ kind: "voice_status", label: "", remote_mic: false, level: 50 }), "voice_status").level).toBeNull();
  });

  it("in English no voice label stays Chinese", () => {
    for (const label of ["正在收音 · 遥控器麦克风", "正在语音输入 · 电脑麦克风", "正在录音…", "遥控器收音中…", "正在识别…", "电脑麦克风", "遥控器麦克风"]) {
      const card = as(en({ kind: "voice_status", label, remote_mic: true, level: 20 }), "voice_status");
      expect(card.label).not.toMatch(CJK);
      expect(as(zh({ kind: "voice_status", label }), "voice_status").label).toBe(label);
    }
  });

  it("lists a cheat sheet without photo: a hold-only key shows only the hold part", () => {
    const snapshot = {
      kind: "cheat_sheet",
      remote_id: "r1",
      profile_id: "p1",
      layer_id: "",
      remote_name: "遥控器",
      profile_name: "日常",
      entries: [
        { name: "电源", tap: "", double: "", hold: "锁定屏幕" },
        { name: "确定", tap: "回车", double: "", hold: "" },
        { name: "返回", tap: "退出", double: "关闭", hold: "" },
        { name: "菜单", tap: "", double: "", hold: "" },
      ],
    };
    const card = as(zh(snapshot), "cheat_sheet");
    expect(card.photo).toBeNull();
    expect(card.entries).toEqual([
      { name: "电源", actions: "长按 锁定屏幕" },
      { name: "确定", actions: "回车" },
      { name: "返回", actions: "单击 退出 · 双击 关闭" },
      { name: "菜单", actions: "未设置" },
    ]);
    expect(card.layer_pill).toBe("全局默认层");
    expect(card.names).toBe("遥控器 · 日常");
  });

  it("names the app layer and draws the photo when the profile has one; an unknown remote lists", () => {
    const layer = { id: "l1", app_id: "com.x", name: "浏览器", enabled: true, overrides: {} };
    const library = {
      version: 2,
      active: "r1",
      settings: {},
      remotes: [{ id: "r1", name: "R", profiles: [{ id: "p1", name: "P", image: "iVBOR", vendor: 0, product: 0, buttons: [], app_layers: [layer] }] }],
    } as unknown as RemoteLibrary;
    const snapshot = { kind: "cheat_sheet", remote_id: "r1", profile_id: "p1", layer_id: "l1", entries: [] };
    const card = as(hud_card(snapshot, DEFAULT_HUD_SETTINGS, "en", { library, common: [] }, () => true), "cheat_sheet");
    expect(card.layer_pill).toBe("★ 浏览器 Layer");
    expect(card.photo?.layer).toEqual(layer);
    const unknown = as(hud_card({ ...snapshot, remote_id: "nope" }, DEFAULT_HUD_SETTINGS, "zh-CN", { library, common: [] }, () => true), "cheat_sheet");
    expect(unknown.photo).toBeNull();
    expect(unknown.layer_pill).toBe("全局默认层");
  });

  it("mouse move, app switcher and toasts", () => {
    const mm = as(zh({ kind: "mouse_move", active_dir: "up-left", left_held: false, ok_label: "", opener_label: "", back_label: "返回键" }), "mouse_move");
    expect(mm.directions).toEqual({ up: true, down: false, left: true, right: false });
    expect(mm.pill).toBe("移动中");
    expect(mm.hint).toBe("方向键移动（长按加速） · 确定左击 / 长按拖拽 / 连按双击");
    expect(mm.exit).toBe("再按「触发键」或「返回键」退出");
    const drag = as(en({ kind: "mouse_move", active_dir: "", left_held: true, ok_label: "Center-Button", opener_label: "VeryLongOpener" }), "mouse_move");
    expect(drag.pill).toBe("Dragging");
    expect(drag.hint).toBe("D-pad moves (hold to accelerate) · Center: Click / Hold Drag / Double-Click");
    expect(drag.exit).toBe('Press "VeryLong" to exit');
    expect(as(zh({ kind: "mouse_move" }), "mouse_move").pill).toBe("已开启");
    expect(as(en({ kind: "app_switcher" }), "app_switcher").line).toBe("Arrows switch apps · OK confirms · Back cancels");
    expect(en({ kind: "toast", message: "遥控器已恢复响应", is_error: true })).toEqual({ kind: "toast", message: "Remotes resumed.", is_error: true });
  });

  it("draws nothing for hidden or unknown kinds", () => {
    for (const s of [{ kind: "hidden" }, { kind: "radar" }, {}, null, 5, "grid", []]) expect(zh(s)).toEqual({ kind: "none" });
  });

  it("cuts by characters, never inside one", () => {
    expect(cut("😀😀😀", 2)).toBe("😀😀");
    expect(cut("ab", 5)).toBe("ab");
  });
});

describe("properties", () => {
  const kinds = fc.constantFrom("hidden", "grid", "nine_key", "cheat_sheet", "app_switcher", "voice_status", "mouse_move", "toast", "other");
  const loose = fc.anything({ maxDepth: 2, withNullPrototype: false });
  const snapshot = fc.record(
    {
      kind: kinds,
      title: loose,
      cells: fc.oneof(fc.array(fc.record({ index: loose, title: loose, empty: loose }, { requiredKeys: [] }), { maxLength: 14 }), loose),
      selected: fc.oneof(fc.integer(), fc.double(), loose),
      candidates: fc.oneof(fc.array(fc.oneof(fc.string(), loose), { maxLength: 30 }), loose),
      key_names: fc.oneof(fc.dictionary(fc.constantFrom("left", "right", "confirm", "mode", "back", "exit", "exit_mode"), fc.oneof(fc.string(), loose)), loose),
      entries: fc.oneof(fc.array(fc.record({ name: loose, tap: loose, double: loose, hold: loose }, { requiredKeys: [] }), { maxLength: 8 }), loose),
      level: fc.oneof(fc.double(), fc.integer(), loose),
      remote_mic: fc.oneof(fc.boolean(), loose),
      label: loose,
      message: loose,
      active_dir: loose,
      mode_label: loose,
      draft: loose,
      pinyin: loose,
      symbol_mode: loose,
      highlight: loose,
      notice: loose,
    },
    { requiredKeys: ["kind"] },
  );

  it("rendering any snapshot never throws, and the level bar stays in 8..100 %", () => {
    fc.assert(
      fc.property(snapshot, fc.constantFrom<"zh-CN" | "en">("zh-CN", "en"), loose, (s, locale, settings) => {
        const card = hud_card(s, hud_settings({ input_overlays: settings }), locale);
        if (card.kind === "voice_status" && card.level !== null) {
          expect(card.level).toBeGreaterThanOrEqual(8);
          expect(card.level).toBeLessThanOrEqual(100);
        }
        if (card.kind === "nine_key") expect(card.candidates.length === 0 || card.candidates.length === 4).toBe(true);
      }),
      // An object whose toString is not callable once made String() throw.
      { numRuns: 600, examples: [[{ kind: "nine_key", candidates: [{ toString: false }] }, "zh-CN", {}]] },
    );
  });

  it("the level is always a number in 8..100", () => {
    fc.assert(fc.property(fc.oneof(fc.double(), loose), (level) => {
      const pct = level_percent(level);
      return pct >= 8 && pct <= 100;
    }));
  });
});
