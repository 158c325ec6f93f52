import fc from "fast-check";
import { beforeEach, describe, expect, it, vi } from "vitest";
import type { PermissionStatus, RemoteLibrary } from "../src/bridge/types";
import { set_language_pref } from "../src/i18n/language";
import * as F from "../src/settings/file_rules";
import { input_overlays } from "../src/settings/SettingsPage";
import { read_progress } from "../src/settings/update_flow";
import { setup_progress } from "../src/setup_guide/setup_progress";

beforeEach(() => {
  vi.spyOn(navigator, "languages", "get").mockReturnValue(["zh-CN"]);
  set_language_pref("zh-CN", { store: false });
});

const perms = (over: Partial<PermissionStatus> = {}): PermissionStatus => ({
  accessibility_granted: true,
  input_monitoring_granted: true,
  virtual_mic_installed: true,
  driver_service_installed: true,
  platform: "darwin",
  ...over,
});
const lib = (mic: string | null): RemoteLibrary => ({
  version: 2,
  active: mic ? "r1" : "",
  remotes: mic ? [{ id: "r1", name: "r", connections: [], voice_protocol: null, active_profile_id: "p", voice: { mic_source: mic }, profiles: [] }] : [],
  settings: {},
});

describe("setup progress", () => {
  it.each([
    ["granted, remote mic, no virtual mic", perms({ virtual_mic_installed: false }), lib("remote"), { pendingCount: 1, firstPendingStep: 0, complete: false }],
    ["granted, no remote", perms({ virtual_mic_installed: false }), lib(null), { pendingCount: 1, firstPendingStep: 1, complete: false }],
    ["both permissions missing and no remote", perms({ accessibility_granted: false, input_monitoring_granted: false }), lib(null), { pendingCount: 3, firstPendingStep: 0, complete: false }],
    ["computer mic without virtual mic is done", perms({ virtual_mic_installed: false }), lib("computer"), { pendingCount: 0, firstPendingStep: null, complete: true }],
    ["permissions not known, a remote", null, lib("remote"), { pendingCount: 1, firstPendingStep: 0, complete: false }],
    ["permissions not known, no remote", null, lib(null), { pendingCount: 2, firstPendingStep: 0, complete: false }],
  ])("%s", (_, p, l, expected) => {
    expect(setup_progress(p, l)).toEqual(expected);
  });

  it("before the library is known one step is pending", () => {
    expect(setup_progress(perms(), null)).toEqual({ pendingCount: 1, firstPendingStep: 0, complete: false });
  });
});

describe("update dialog texts", () => {
  it.each([
    [0, ""],
    [-5, ""],
    [Number.NaN, ""],
    ["12", ""],
    [1023, "1023 B"],
    [1536, "1.5 KB"],
    [5 * 1048576 + 104858, "5.1 MB"],
  ])("size %s shows %j", (bytes, text) => {
    expect(F.format_size(bytes)).toBe(text);
  });

  it("dates parse or fall back to the first ten characters", () => {
    expect(F.release_date("2026-03-04T10:00:00")).toBe("2026-03-04");
    expect(F.release_date("next tuesday, maybe")).toBe("next tuesd");
    expect(F.release_date(undefined)).toBe("");
  });

  it("the bar is never under 4 % nor over 100 %, and progress is shaped", () => {
    expect([0, 2, 50, 250, Number.NaN].map(F.bar_width)).toEqual([4, 4, 50, 100, 4]);
    expect(read_progress({ stage: "downloading", downloaded_bytes: -1, total_bytes: 0, percent: 180 })).toEqual({
      stage: "downloading",
      downloaded_bytes: 0,
      total_bytes: null,
      percent: 100,
      message: "",
    });
  });

  it("only the updater's own text counts as cancelled", () => {
    expect(F.is_cancelled("已取消下载")).toBe(true);
    expect(F.is_cancelled("下载被 cancel 了")).toBe(false);
    expect(F.is_cancelled("已取消下载？不，是磁盘满了")).toBe(false);
  });
});

describe("backup files", () => {
  const day = new Date(2026, 0, 5);
  it("names the library, a remote and a profile", () => {
    expect(F.backup_file_name(null, day)).toBe("Zentravox-全部配置备份-20260105.json");
    expect(F.backup_file_name("a/b:c", day)).toBe("a-b-c-完整备份-20260105.json");
    expect(F.profile_file_name("日常")).toBe("日常-按键配置.json");
    set_language_pref("en", { store: false });
    expect(F.backup_file_name(null, day)).toBe("Zentravox-full-backup-20260105.json");
    expect(F.profile_file_name('x"y')).toBe("x-y-profile.json");
  });

  it("export names never hold a forbidden character", () => {
    fc.assert(
      fc.property(fc.string(), (name) => {
        expect(F.backup_file_name(name, day)).not.toMatch(/[\\/:*?"<>|]/);
        expect(F.profile_file_name(name)).not.toMatch(/[\\/:*?"<>|]/);
      }),
    );
  });

  it.each([
    ['{"scope":"library","remotes":[]}', true],
    ['\uFEFF{"scope":"library"}', true],
    ['{"remotes":[]}', true],
    ['{"format":"zentravox.backup.v1","scope":"remote","remotes":[]}', false],
    ["not json", false],
    ['[{"scope":"library"}]', false],
    ['{"profile":{}}', false],
  ])("into an empty library %s replaces: %s", (text, replaces) => {
    expect(F.replaces_empty_library(text)).toBe(replaces);
  });

  it("the import message lists what came in and the warning", () => {
    expect(F.import_message({ imported_remotes: 1, imported_profiles: 2, photos_present: 0, raw_packets_present: -3 }, "")).toBe("已导入配置备份（含 1 只遥控器、2 套方案）");
    expect(F.import_message({}, "有 1 个动作无法执行")).toBe("已导入配置备份。有 1 个动作无法执行");
    set_language_pref("en", { store: false });
    expect(F.import_message({ imported_remotes: 1, photos_present: 3 }, "")).toBe("Imported backup (1 remote(s), 3 photo(s))");
  });
});

describe("overlay settings", () => {
  it("fills defaults and replaces values out of range", () => {
    expect(input_overlays({})).toEqual({ nine_position: "input", nine_fallback: "bottom_right", nine_compact: false, voice_position: "top_right", opacity: 88 });
    expect(input_overlays({ input_overlays: { nine_fallback: "input", opacity: 20, voice_position: "bottom_left" } })).toMatchObject({
      nine_fallback: "bottom_right",
      opacity: 65,
      voice_position: "bottom_left",
    });
  });
});
