import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { demo_library } from "../src/bridge/demo_data";
import type { RemoteLibrary } from "../src/bridge/types";
import { set_language_pref } from "../src/i18n/language";
import { LibraryState } from "../src/state/library_state";
import { deferred, MockBridge } from "./mock_bridge";

const STALE = "界面配置版本已过期（配置已被外部更新），请刷新后再保存以避免覆盖外部更改";
const CONFLICT = "配置文件已被其他进程（如命令行工具）修改，请刷新后再保存以避免覆盖外部更改";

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

// The program's store as the page meets it: one file with its revision; a save naming another revision is
// refused, a save naming none (or the current one) lands. `hold()` keeps the next saves waiting until
// `release()`, and they are judged against the file as it is then; `hold(true)` writes them at once and
// holds only their answers.
function store_model(library: RemoteLibrary, revision: string) {
  const disk = { library, revision, n: 0 };
  let gate: Promise<void> | null = null;
  let open = () => {};
  bridge.answer("load_library_snapshot", () => ({ library: disk.library, revision: disk.revision }));
  let answers_only = false;
  bridge.answer("save_library", async (args: Record<string, unknown>) => {
    if (gate && !answers_only) await gate;
    const expected = args.expectedRevision as string | null;
    const refused = expected !== null && expected !== disk.revision;
    if (!refused) {
      disk.library = args.library as RemoteLibrary;
      disk.revision = `rev-${++disk.n}`;
    }
    if (gate && answers_only) await gate;
    if (refused) throw CONFLICT;
    return disk.revision;
  });
  return {
    disk,
    // Another program rewrites the file (the program then publishes "library_changed").
    outside(name: string) {
      disk.library = renamed(disk.library, name);
      disk.revision = `outside-${++disk.n}`;
    },
    hold(answers = false) {
      answers_only = answers;
      gate = new Promise((resolve) => (open = resolve));
    },
    release() {
      gate = null;
      open();
    },
  };
}

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));
const shown_name = () => state.get().library.remotes[0].name;

describe("undo never goes back over a change the page did not make", () => {
  it.each<[string, (store: ReturnType<typeof store_model>) => Promise<unknown>]>([
    ["a refused save", async (store) => {
      store.outside("书房遥控器");
      await state.save(renamed(state.get().library, "二"));
    }],
    ["a load of another program's change", async (store) => {
      store.outside("书房遥控器");
      await state.load();
    }],
    ["library_changed with another program's change", async (store) => {
      store.outside("书房遥控器");
      await state.reload();
    }],
    ["a load that fails", async () => {
      bridge.fail("load_library_snapshot", "配置文件解析失败：expected value at line 1");
      await state.load();
    }],
    ["an adopted library (an imported backup)", async () => state.adopt(renamed(demo_library(), "导入的"), "rev-import")],
  ])("%s drops the undo; pressing it then saves nothing", async (_, intrude) => {
    const store = store_model(demo_library(), "rev-0");
    await state.load();
    expect(await state.save(renamed(state.get().library, "一"), undefined, true)).toBe(true);
    expect(state.get().undo_snapshot).not.toBeNull();
    await intrude(store);
    expect(state.get().undo_snapshot).toBeNull();
    const sent = bridge.calls_of("save_library").length;
    expect(await state.undo()).toBe(false);
    expect(bridge.calls_of("save_library")).toHaveLength(sent);
    expect(store.disk.library.remotes[0].name).not.toBe("客厅遥控器");
  });

  it("library_changed for the page's own save keeps the undo, which lands", async () => {
    const store = store_model(demo_library(), "rev-0");
    await state.load();
    // The program announces the save it took before its answer reaches the page.
    store.hold(true);
    const saving = state.save(renamed(state.get().library, "一"), undefined, true);
    await settle();
    const reload = state.reload();
    await settle();
    store.release();
    expect(await saving).toBe(true);
    await reload;
    expect(shown_name()).toBe("一");
    expect(state.get().undo_snapshot).not.toBeNull();
    expect(await state.undo()).toBe(true);
    expect(store.disk.library.remotes[0].name).toBe("客厅遥控器");
    expect(bridge.calls_of("save_library").at(-1)?.args.expectedRevision).toBe("rev-1");
    expect(messages.at(-1)).toEqual({ text: "已撤销上一步更改", isError: false });
  });

  it("an undo the store refuses is not applied and is reported as a failed undo", async () => {
    const store = store_model(demo_library(), "rev-0");
    await state.load();
    await state.save(renamed(state.get().library, "一"), undefined, true);
    store.outside("书房遥控器"); // the program has not said so yet
    expect(await state.undo()).toBe(false);
    expect(store.disk.library.remotes[0].name).toBe("书房遥控器");
    expect(shown_name()).toBe("一");
    expect(state.get().undo_snapshot).toBeNull();
    expect(messages.at(-1)).toEqual({ text: `撤销失败：${CONFLICT}`, isError: true });
    expect(messages.some((m) => m.text.startsWith("保存失败"))).toBe(false);
  });

  // The file is read again while a save and the undo wait: for "library_changed", or for a re-detect's load.
  it.each<[string, () => Promise<unknown>]>([
    ["library_changed", () => state.reload()],
    ["a load", () => state.load()],
  ])("an undo waiting behind a save, %s in between: the undo names the page's own last revision", async (_, read) => {
    const store = store_model(demo_library(), "rev-0");
    await state.load();
    await state.save(renamed(state.get().library, "一"), undefined, true);
    store.hold();
    const pending = state.save({ ...state.get().library, settings: { theme: "dark" } });
    const undo = state.undo();
    store.outside("书房遥控器");
    const reading = read();
    await settle();
    store.release();
    expect(await pending).toBe(false);
    expect(await undo).toBe(false);
    await reading;
    expect(bridge.calls_of("save_library").at(-1)?.args.expectedRevision).toBe("rev-1");
    expect(store.disk.library.remotes[0].name).toBe("书房遥控器");
    expect(shown_name()).toBe("书房遥控器");
    expect(messages.at(-1)).toEqual({ text: `撤销失败：${CONFLICT}`, isError: true });
  });
});

describe("a refused save rolls the page back unless something newer was shown", () => {
  const failing_reload = () => {
    bridge.fail("load_library_snapshot", "配置文件解析失败：expected value at line 1");
    return state.reload();
  };
  it.each<[string, string, () => Promise<unknown>]>([
    ["library_changed, the refusal, then the reload failing", "客厅遥控器", async () => {
      const save = state.save(renamed(state.get().library, "一"));
      const load = deferred<unknown>();
      bridge.answer("load_library_snapshot", () => load.promise);
      const reload = state.reload();
      await save;
      load.reject("配置文件解析失败：expected value at line 1");
      await reload;
    }],
    ["library_changed whose reload fails, then the refusal", "客厅遥控器", async () => {
      const save = state.save(renamed(state.get().library, "一"));
      await failing_reload();
      await save;
    }],
    ["refused while a second save is on its way, a failing reload between", "二", async () => {
      const first = state.save(renamed(state.get().library, "一"));
      await failing_reload();
      bridge.answer("save_library", () => "rev-2");
      const second = state.save(renamed(state.get().library, "二"));
      await first;
      await second;
    }],
  ])("%s: shows %s", async (_, shown, steps) => {
    bridge.answer("save_library", () => Promise.reject("磁盘已满"));
    await steps();
    await settle();
    expect(shown_name()).toBe(shown);
    expect(state.get().corrupt_message).toBeNull();
  });
});
