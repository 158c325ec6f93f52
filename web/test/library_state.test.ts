import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { demo_library } from "../src/bridge/demo_data";
import type { RemoteLibrary } from "../src/bridge/types";
import { set_language_pref } from "../src/i18n/language";
import { LibraryState } from "../src/state/library_state";
import { deferred, MockBridge } from "./mock_bridge";

const STALE = "界面配置版本已过期（配置已被外部更新），请刷新后再保存以避免覆盖外部更改";

function renamed(lib: RemoteLibrary, name: string): RemoteLibrary {
  return { ...lib, remotes: lib.remotes.map((r, i) => (i === 0 ? { ...r, name } : r)) };
}

let bridge: MockBridge;
let messages: { text: string; isError: boolean }[];
let state: LibraryState;

beforeEach(async () => {
  set_language_pref("zh-CN", { store: false });
  bridge = new MockBridge().install();
  bridge.answer("load_library_snapshot", () => ({ library: demo_library(), revision: "rev-0" }));
  messages = [];
  state = new LibraryState({ notify: (text, isError) => messages.push({ text, isError }) });
  await state.load();
});

afterEach(() => bridge.uninstall());

describe("LibraryState", () => {
  it("a stale answer rolls the page back to what the store confirmed and says why", async () => {
    bridge.fail("save_library", STALE);
    const ok = await state.save(renamed(state.get().library, "书房"), "已保存");
    expect(ok).toBe(false);
    expect(state.get().library.remotes[0].name).toBe("客厅遥控器");
    expect(state.get().revision).toBe("rev-0");
    expect(messages.at(-1)).toEqual({ text: `保存失败：${STALE}`, isError: true });
  });

  it("two quick renames: the second waits for the first and sends the revision it returned", async () => {
    const first = deferred<string>();
    let n = 0;
    bridge.answer("save_library", () => (++n === 1 ? first.promise : "rev-2"));
    const a = state.save(renamed(state.get().library, "一"), undefined, true);
    const b = state.save(renamed(state.get().library, "二"), undefined, true);
    expect(state.get().library.remotes[0].name).toBe("二");
    await Promise.resolve();
    expect(bridge.calls_of("save_library")).toHaveLength(1);
    first.resolve("rev-1");
    expect(await a).toBe(true);
    expect(await b).toBe(true);
    const saves = bridge.calls_of("save_library");
    expect(saves.map((c) => c.args.expectedRevision)).toEqual(["rev-0", "rev-1"]);
    expect(state.get().revision).toBe("rev-2");
    expect(state.get().committed?.library.remotes[0].name).toBe("二");
  });

  it("the first of two saves failing after the second started leaves the second shown, with only the error", async () => {
    const first = deferred<string>();
    let n = 0;
    bridge.answer("save_library", () => (++n === 1 ? first.promise : "rev-2"));
    const a = state.save(renamed(state.get().library, "一"));
    const b = state.save(renamed(state.get().library, "二"));
    first.reject("磁盘已满");
    expect(await a).toBe(false);
    expect(state.get().library.remotes[0].name).toBe("二");
    expect(await b).toBe(true);
    expect(bridge.calls_of("save_library")[1].args.expectedRevision).toBe("rev-0");
    expect(messages.filter((m) => m.isError).map((m) => m.text)).toEqual(["保存失败：磁盘已满"]);
  });

  it("undo after two undoable saves restores the state before the second only", async () => {
    let rev = 0;
    bridge.answer("save_library", () => `rev-${++rev}`);
    await state.save(renamed(state.get().library, "一"), undefined, true);
    await state.save(renamed(state.get().library, "二"), undefined, true);
    expect(await state.undo()).toBe(true);
    expect(state.get().library.remotes[0].name).toBe("一");
    expect(state.get().undo_snapshot).toBeNull();
    expect(messages.at(-1)?.text).toBe("已撤销上一步更改");
    expect(await state.undo()).toBe(false);
  });

  it("a save made while no revision is known sends null", async () => {
    bridge.answer("load_library_snapshot", () => ({ library: demo_library(), revision: null }));
    await state.load();
    bridge.answer("save_library", () => null);
    await state.save(renamed(state.get().library, "一"));
    expect(bridge.calls_of("save_library")[0].args.expectedRevision).toBeNull();
  });

  it("a failed load enters read-only mode with an empty library; a wrongly shaped answer counts as failure", async () => {
    bridge.fail("load_library_snapshot", "配置文件解析失败：expected value at line 1");
    expect(await state.load()).toBe(false);
    expect(state.get().corrupt_message).toBe("配置文件解析失败：expected value at line 1");
    expect(state.get().library).toEqual({ version: 2, active: "", remotes: [], settings: {} });
    bridge.answer("load_library_snapshot", () => ({ library: { remotes: "nope" } }));
    expect(await state.load()).toBe(false);
  });

  it("library_changed reloads; a load overtaken by a save is dropped", async () => {
    const slow = deferred<unknown>();
    bridge.answer("load_library_snapshot", () => slow.promise);
    bridge.answer("save_library", () => "rev-9");
    const reload = state.reload();
    await state.save(renamed(state.get().library, "新"));
    slow.resolve({ library: demo_library(), revision: "rev-x" });
    await reload;
    expect(state.get().library.remotes[0].name).toBe("新");
    expect(state.get().revision).toBe("rev-9");
  });
});
