import { readFileSync } from "node:fs";
import { resolve } from "node:path";
import fc from "fast-check";
import { afterEach, describe, expect, it, vi } from "vitest";
import {
  LANGUAGE_KEY,
  current_locale,
  init_language,
  normalize_language,
  on_storage_event,
  resolve_language,
  set_language_pref,
  tf,
  tr,
} from "../src/i18n/language";
import { status_hint, translate_message } from "../src/i18n/messages";
import { common_action_name, COMMON_ACTION_TARGET_COUNT } from "../src/i18n/common_actions";

afterEach(() => {
  set_language_pref("zh-CN", { store: false });
  window.localStorage.clear();
  vi.restoreAllMocks();
});

describe("language preference", () => {
  it.each([
    ["EN-gb", "en", "en"],
    ["zh-TW", "zh-CN", "zh-CN"],
    ["zh", "zh-CN", "zh-CN"],
    [" en ", "en", "en"],
    ["fr", "auto", "en"],
    [42, "auto", "en"],
    [null, "auto", "en"],
  ])("%j normalises to %s and resolves to %s on an English system", (stored, pref, locale) => {
    expect(normalize_language(stored)).toBe(pref);
    expect(resolve_language(normalize_language(stored), "en-US")).toBe(locale);
  });

  it.each([
    ["", "zh-CN"],
    ["  ", "zh-CN"],
    ["zh-Hant", "zh-CN"],
    ["de-DE", "en"],
  ])("auto with system language %j resolves to %s", (system, locale) => {
    expect(resolve_language("auto", system)).toBe(locale);
  });

  it("auto without any browser language is Chinese", () => {
    vi.spyOn(navigator, "languages", "get").mockReturnValue([]);
    vi.spyOn(navigator, "language", "get").mockReturnValue("");
    expect(resolve_language("auto")).toBe("zh-CN");
  });

  it("reads the stored preference at start and sets the document language", () => {
    window.localStorage.setItem(LANGUAGE_KEY, "EN-gb");
    init_language();
    expect(current_locale()).toBe("en");
    expect(document.documentElement.lang).toBe("en");
  });

  it("a throwing storage counts as auto and setting still works in memory", () => {
    vi.spyOn(Storage.prototype, "getItem").mockImplementation(() => {
      throw new Error("denied");
    });
    vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new Error("denied");
    });
    vi.spyOn(navigator, "languages", "get").mockReturnValue(["zh-CN"]);
    init_language();
    expect(current_locale()).toBe("zh-CN");
    set_language_pref("en");
    expect(current_locale()).toBe("en");
  });

  it("stores the normalised preference, and a storage event from the other window is applied without storing", () => {
    set_language_pref("EN-us");
    expect(window.localStorage.getItem(LANGUAGE_KEY)).toBe("en");
    const setItem = vi.spyOn(Storage.prototype, "setItem");
    on_storage_event(new StorageEvent("storage", { key: LANGUAGE_KEY, newValue: "zh-CN" }));
    expect(current_locale()).toBe("zh-CN");
    expect(setItem).not.toHaveBeenCalled();
  });

  it("tf fills named values and keeps unknown names", () => {
    set_language_pref("en", { store: false });
    expect(tf("共 {n} 个", "{n} of {total} in {x_1}", { n: 3, x_1: "A" })).toBe("3 of {total} in A");
    expect(tr("中", "en")).toBe("en");
  });
});

describe("translate_message", () => {
  it.each([
    ["格位 12", "Slot 12"],
    ["蓝牙遥控器 (1)", "Bluetooth Remote (1)"],
    ["专用 USB 接收器", "Dedicated USB Receiver"],
    ["默认方案", "Default Profile"],
    ["遥控器已恢复响应", "Remotes resumed."],
    ["  遥控器已恢复响应  ", "Remotes resumed."],
    ["已切换到遥控器「客厅」", 'Switched to remote "客厅"'],
    ["保存日志失败：磁盘已满", "Failed to save logs: 磁盘已满"],
    ["找不到指定的遥控器（r-1），请刷新列表后重试", "Remote (r-1) not found — refresh and try again."],
    [
      "未找到指定的音频输出设备「BlackHole」，请检查音频路由设置或改选「用电脑麦克风」。",
      'Selected audio output device "BlackHole" was not found — check audio routing or switch to Computer Microphone.',
    ],
    ["格位 x", "格位 x"],
    ["", ""],
    ["界面配置版本已过期", "界面配置版本已过期"],
  ])("English: %j → %j", (text, english) => {
    set_language_pref("en", { store: false });
    expect(translate_message(text)).toBe(english);
  });

  // The program's refusals of a write, as its message headers spell them: each has an English rendering.
  const program_text = (header: string, name: string): string => {
    // The tests run in the front end's folder of the checkout.
    const source = readFileSync(resolve(process.cwd(), "..", header), "utf8");
    const found = new RegExp(`${name} =\\s*"([^"]*)"`).exec(source);
    if (!found) throw new Error(`${name} not found in ${header}`);
    return found[1]!;
  };
  it.each([
    ["libs/core/src/store/store_messages.hpp", "kLibraryConflict"],
    ["libs/core/src/store/store_messages.hpp", "kLibraryConflictForChatFocus"],
    ["libs/core/src/store/store_messages.hpp", "kChatFocusConflict"],
    ["libs/runtime/src/engine/engine_messages.hpp", "kStaleRevision"],
    ["libs/runtime/src/engine/engine_messages.hpp", "kChangedAndTakenOver"],
  ])("English for the program's %s %s", (header, name) => {
    const text = program_text(header, name);
    set_language_pref("en", { store: false });
    const english = translate_message(text);
    expect(english).not.toBe(text);
    expect(english).not.toMatch(/[\u3400-\u9fff]/);
  });

  it.each([
    [
      "读取现有配置文件失败（已保护原文件未被覆盖）：bad。为避免覆盖原文件，已阻止写入；请点击「重新检测」，再点「备份原文件并重置」",
      "Failed to read the existing configuration file (the original was kept as it is): bad. Nothing was written, to keep the file — click Re-detect, then Back Up & Reset.",
    ],
    [
      "切换配置方案失败（配置已被外部修改）：配置文件已被其他程序或操作修改，现已载入其最新内容；请在最新内容上重新操作一次",
      "Could not switch profile (the configuration was changed elsewhere): The configuration file was changed elsewhere; its latest content is now loaded — please make the change again.",
    ],
    [
      "导入备份写入失败：配置文件已被其他进程（如命令行工具）修改，请刷新后再保存以避免覆盖外部更改",
      "Failed to write the imported backup: The configuration file was changed by another process (such as the command-line tool) — refresh before saving so its changes are not overwritten.",
    ],
    [
      "已将损坏的原配置备份至 /b/remotes-corrupt-1.json，但写入当前配置失败：disk full",
      "The damaged configuration was backed up to /b/remotes-corrupt-1.json, but writing the current configuration failed: disk full",
    ],
  ])("English of a refused write, its cause translated inside its frame: %j", (text, english) => {
    set_language_pref("en", { store: false });
    expect(translate_message(text)).toBe(english);
  });

  it("changes nothing in Chinese and never throws", () => {
    set_language_pref("zh-CN", { store: false });
    fc.assert(
      fc.property(fc.string({ unit: "grapheme" }), (text) => {
        expect(translate_message(text)).toBe(text);
      }),
    );
    set_language_pref("en", { store: false });
    for (const name of ["constructor", "toString", "__proto__"]) expect(translate_message(name)).toBe(name);
    fc.assert(
      fc.property(
        fc.oneof(fc.string(), fc.constantFrom("格位 ", "已切换到遥控器「", "蓝牙遥控器").chain((p) => fc.string().map((s) => p + s))),
        (text) => {
          expect(typeof translate_message(text)).toBe("string");
        },
      ),
    );
  });

  it("texts that name members of every object are not table entries", () => {
    set_language_pref("en", { store: false });
    for (const text of ["__proto__", "constructor", "toString", "hasOwnProperty"]) {
      expect(translate_message(text)).toBe(text);
      expect(status_hint(text, "hint")).toBe("hint");
      expect(common_action_name(text, [])).toBe(text);
    }
  });

  it("status hints: Chinese as given, English translated, else by code", () => {
    set_language_pref("zh-CN", { store: false });
    expect(status_hint("io_error", "设备通信异常")).toBe("设备通信异常");
    set_language_pref("en", { store: false });
    expect(status_hint("io_error", "设备通信异常")).toBe("Device communication error — try reconnecting and clicking Re-detect.");
    expect(status_hint("waiting_for_device", "等待遥控器接入，请插入接收器或连接蓝牙后点「重新检测」。")).toBe(
      "Waiting for remote — plug in the receiver or connect via Bluetooth, then click Re-detect.",
    );
    expect(status_hint("io_error", "already English")).toBe("already English");
    expect(status_hint("something_new", "新的提示")).toBe("新的提示");
  });

  it("names the 58 common actions in English and falls back to the Chinese name", () => {
    expect(COMMON_ACTION_TARGET_COUNT).toBe(58);
    const list = [{ target: "copy", name: "复制" }, { target: "custom_x", name: "自定义" }];
    set_language_pref("en", { store: false });
    expect(common_action_name("copy", list)).toBe("Copy");
    expect(common_action_name("space_left", list)).toBe("Previous Desktop Space");
    expect(common_action_name("custom_x", list)).toBe("自定义");
    set_language_pref("zh-CN", { store: false });
    expect(common_action_name("copy", list)).toBe("复制");
  });
});
