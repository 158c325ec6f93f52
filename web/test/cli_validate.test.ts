// A library holding every action the editor makes, saved as the page saves it, must be one the program's
// own check accepts. Needs the built command-line client (ZX_CLI); plain `npm test` skips it.
import { execFileSync } from "node:child_process";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { describe, expect, it } from "vitest";
import { choose_item, palette_groups } from "../src/actions/palette";
import { BUILTIN_COMMON_ACTIONS, demo_library } from "../src/bridge/demo_data";
import type { RawAction, RemoteLibrary } from "../src/bridge/types";
import { detect_mouse_move_slots, detect_nine_key_slots } from "../src/editors/slots";
import { apply_template, choose_step_kind, grid_cells } from "../src/editors/step_rules";
import { keyboard_layout_104, order_selection } from "../src/keys/keyboard_layout_104";
import * as edits from "../src/mapping/edits";
import type { Gesture } from "../src/mapping/button_rules";

const CLI = process.env.ZX_CLI;

// The actions the forms produce for the kinds that need input.
function form_actions(): RawAction[] {
  const cells = grid_cells({ kind: "grid" });
  cells[0] = { title: "复制", action: choose_step_kind("common", BUILTIN_COMMON_ACTIONS, [])!.action };
  cells[4] = { title: "快捷键", action: choose_step_kind("shortcut", [], [])!.action };
  const macro = apply_template([{ action: { kind: "text", text: "你好" }, delay_ms: 0 }, { action: { kind: "toggle_app", target: "/Applications/Notes.app" }, delay_ms: 0 }], "open_paste");
  return [
    { kind: "shortcut", keys: order_selection(keyboard_layout_104.map((k) => k.token)) },
    { kind: "shortcut", keys: ["esc"] },
    { kind: "text", text: "你好\n世界", enter: true },
    { kind: "toggle_app", target: "/Applications/Safari.app" },
    { kind: "file", target: "/Users/me/notes.md", application: "" },
    { kind: "file", target: "/Users/me/a.pdf", application: "/Applications/Preview.app" },
    { kind: "mac_shortcut", target: "专注模式" },
    { kind: "grid", target: "常用", cells },
    { kind: "macro", target: "", steps: macro.steps },
    { kind: "ui_element", application: "com.apple.Safari", target: "press", spec: { app_name: "Safari", role: "AXButton", label: "发送", signature: "0".repeat(64) } },
    { kind: "ui_element", application: "com.tencent.xinWeChat", target: "focus", spec: { app_name: "微信", role: "AXTextArea", label: "输入框", signature: "0123456789abcdef".repeat(4) } },
    { kind: "app_menu", application: "com.apple.Safari", spec: { path: ["显示", "隐藏侧边栏"] } },
    { kind: "app_menu", application: "", spec: { path: ["文件", "导出", "PDF"] } },
  ];
}

describe.skipIf(!CLI)("the saved library passes the program's check", () => {
  it("every kind the palette and the forms make", () => {
    let lib: RemoteLibrary = demo_library();
    const buttons = lib.remotes[0]!.profiles[0]!.buttons.filter((b) => b.trigger && b.role !== "voice").map((b) => b.id);
    let n = 0;
    const put = (action: RawAction, gesture: Gesture = "double") => {
      const r = edits.assign_action(lib, { buttonId: buttons[n++ % buttons.length]!, gesture }, action, BUILTIN_COMMON_ACTIONS);
      expect(r).not.toBeNull();
      lib = r!.library;
    };
    for (const gesture of ["single", "double", "long"] as const) {
      for (const id of palette_groups(gesture, BUILTIN_COMMON_ACTIONS).flatMap((g) => g.items.map((i) => i.id))) {
        const choice = choose_item(id, { kind: "hold", target: "hold", keys: ["alt"] });
        if (choice.type === "assign" && !(gesture === "single" && choice.action.kind === "mouse")) put(choice.action, gesture);
      }
    }
    for (const action of form_actions()) put(action);
    const profile = () => lib.remotes[0]!.profiles[0]!;
    const nine = edits.save_nine_key_slots(lib, { buttonId: "tv-number-#", gesture: "single" }, detect_nine_key_slots(profile().buttons, {}));
    lib = nine!.library;
    const opener = "tv-home";
    const mm = edits.save_mouse_move_slots(lib, { buttonId: opener, gesture: "long" }, detect_mouse_move_slots(profile().buttons, {}, opener));
    lib = mm!.library;
    // a mouse single takes the whole key
    put({ kind: "mouse", target: "left" }, "single");

    const dir = mkdtempSync(path.join(tmpdir(), "zx-web-validate-"));
    try {
      writeFileSync(path.join(dir, "remotes.json"), JSON.stringify(lib, null, 2));
      let out = "";
      try {
        out = execFileSync(CLI!, ["--config-dir", dir, "config", "validate"], { encoding: "utf8" });
      } catch (error) {
        const e = error as { stdout?: string; stderr?: string };
        throw new Error(`config validate refused the library: ${e.stdout ?? ""}${e.stderr ?? ""}`);
      }
      expect(out).toBeDefined();
    } finally {
      rmSync(dir, { recursive: true, force: true });
    }
  });
});
