import { beforeEach, describe, expect, it } from "vitest";
import { type CaptureState, initial_capture, lock_now, probe_error, probe_result, start_capture, tick } from "../src/pickers/capture";
import { filter_menu, menu_choice_valid, read_menu_entries, split_menu_path } from "../src/pickers/menu_rules";
import { set_language_pref } from "../src/i18n/language";

beforeEach(() => set_language_pref("zh-CN", { store: false }));

const hit = (sig: string, app = "com.a", label = "发送") => ({ application: app, spec: { app_name: "A", role: "AXButton", label, signature: sig } });

// Drives the capture on a fake clock: each answer is one 200 ms tick followed by the probe's answer.
function drive(answers: unknown[], start = 1000) {
  let s: CaptureState = start_capture(initial_capture(null), start);
  let t = start;
  let probes = 0;
  for (const a of answers) {
    t += 200;
    const step = tick(s, t);
    s = step.state;
    if (step.probe) {
      probes += 1;
      s = probe_result(s, a, "press");
    }
  }
  return { s, probes, t };
}

describe("hover capture", () => {
  it("locks after five equal results at 200 ms", () => {
    const { s, probes } = drive([hit("x"), hit("x"), hit("x"), hit("x"), hit("x")]);
    expect(probes).toBe(5);
    expect(s.capturing).toBe(false);
    expect(s.locked).toEqual(hit("x"));
    expect(s.displayName).toBe("发送");
    expect(s.info).toBe("已自动锁定控件，确认名称无误后点右下角保存即可。");
  });

  it.each([
    ["a null between", [hit("x"), hit("x"), null, hit("x"), hit("x"), hit("x"), hit("x"), hit("x")]],
    ["a new element", [hit("x"), hit("x"), hit("y"), hit("x"), hit("x"), hit("x"), hit("x"), hit("x")]],
    ["another application with the same signature", [hit("x"), hit("x"), hit("x", "com.b"), hit("x"), hit("x"), hit("x"), hit("x"), hit("x")]],
  ])("%s restarts the count", (_, answers) => {
    const early = drive(answers.slice(0, -1));
    expect(early.s.locked).toBeNull();
    expect(drive(answers).s.locked).not.toBeNull();
  });

  it("answers without a spec count as nothing; an empty label locks with the op label", () => {
    const { s } = drive([{ application: "com.a" }, ...Array(5).fill(hit("", "com.a", ""))]);
    expect(s.locked?.spec.signature).toBe("");
    expect(s.displayName).toBe("界面按钮");
  });

  it("sends no probe while one is in flight", () => {
    let s = start_capture(initial_capture(null), 0);
    const first = tick(s, 200);
    expect(first.probe).toBe(true);
    s = first.state;
    const second = tick(s, 400);
    expect(second.probe).toBe(false);
    s = probe_result(second.state, hit("x"), "press");
    expect(tick(s, 600).probe).toBe(true);
  });

  it("ends after 20 s with the time-out note and drops late answers", () => {
    let s = start_capture(initial_capture(null), 0);
    s = tick(s, 19999).state;
    expect(s.capturing).toBe(true);
    expect(s.secondsLeft).toBe(1);
    s = tick(s, 20000).state;
    expect(s.capturing).toBe(false);
    expect(s.info).toBe("悬停捕捉已超时，可点击下方按钮重新开始。");
    const late = probe_result(s, hit("x"), "press");
    expect(late.latest).toBeNull();
    expect(late.inFlight).toBe(false);
  });

  it("a probe error stops with its text; manual lock takes the latest", () => {
    let s = drive([hit("x")]).s;
    s = lock_now(s);
    expect(s.locked).toEqual(hit("x"));
    expect(s.info).toBe("已手动锁定当前悬停控件。");
    let e = tick(start_capture(initial_capture(null), 0), 200).state;
    e = probe_error(e, "Command probe_ui_element not found");
    expect(e.capturing).toBe(false);
    expect(e.error).toBe("Command probe_ui_element not found");
  });

  it("opens locked on a given element", () => {
    const s = initial_capture(hit("sig"));
    expect(s.locked?.spec.signature).toBe("sig");
    expect(s.displayName).toBe("发送");
  });
});

describe("menu picker rules", () => {
  it("splits a manual path at / and needs two titles", () => {
    expect(split_menu_path(" 显示 /  / 隐藏侧边栏 ")).toEqual(["显示", "隐藏侧边栏"]);
    const base = { loading: false, onlyInFront: true, selected: "A", chosenFor: "A" };
    expect(menu_choice_valid({ ...base, path: split_menu_path("显示") })).toBe(false);
    expect(menu_choice_valid({ ...base, path: split_menu_path("显示 / 隐藏侧边栏") })).toBe(true);
    expect(menu_choice_valid({ ...base, loading: true, path: ["a", "b"] })).toBe(false);
  });

  it("with the switch on, a path chosen for A does not save for B", () => {
    const path = ["显示", "隐藏侧边栏"];
    expect(menu_choice_valid({ loading: false, onlyInFront: true, selected: "B", chosenFor: "A", path })).toBe(false);
    expect(menu_choice_valid({ loading: false, onlyInFront: false, selected: "B", chosenFor: "A", path })).toBe(true);
    expect(menu_choice_valid({ loading: false, onlyInFront: true, selected: "", chosenFor: "A", path })).toBe(true);
  });

  it("reads odd entries and filters by display or shortcut", () => {
    const entries = read_menu_entries([null, { path: [] }, { path: ["文件", 3, "新建"], shortcut: "⌘N" }, { path: ["显示", "全屏"], display: "显示 → 全屏" }, "x"]);
    expect(entries).toEqual([
      { path: ["文件", "新建"], display: "文件 → 新建", shortcut: "⌘N" },
      { path: ["显示", "全屏"], display: "显示 → 全屏", shortcut: "" },
    ]);
    expect(filter_menu(entries, " ⌘n ").map((e) => e.path[1])).toEqual(["新建"]);
    expect(read_menu_entries({})).toEqual([]);
  });
});
