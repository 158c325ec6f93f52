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

// The program's store as the page meets it: one file with its revision; a save lands only when it names
// that revision (naming none is refused while the file exists). `hold()` keeps the next saves waiting until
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
    const refused = expected !== disk.revision;
    if (!refused) {
      disk.library = args.library as RemoteLibrary;
      disk.revision = `rev-${++disk.n}`;
    }
    const written = disk.revision;
    if (gate && answers_only) await gate;
    if (refused) throw CONFLICT;
    return written;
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
    // The undo would take back this save as well as the one it was offered for.
    ["a later save that cannot be undone", async () => {
      await state.save({ ...state.get().library, settings: { theme: "dark" } });
    }],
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

  // The file is read again while the undo waits behind its save: for "library_changed", or for a re-detect's
  // load. Another program has changed the file since that save was written.
  it.each<[string, () => Promise<unknown>]>([
    ["library_changed", () => state.reload()],
    ["a load", () => state.load()],
  ])("an undo waiting behind its save, %s in between: the undo names that save's revision", async (_, read) => {
    const store = store_model(demo_library(), "rev-0");
    await state.load();
    store.hold(true);
    const saving = state.save(renamed(state.get().library, "一"), undefined, true);
    await settle();
    store.outside("书房遥控器");
    const reading = read();
    const undo = state.undo();
    store.release();
    expect(await saving).toBe(true);
    expect(await undo).toBe(false);
    await reading;
    await settle();
    expect(bridge.calls_of("save_library").at(-1)?.args.expectedRevision).toBe("rev-1");
    expect(store.disk.library.remotes[0].name).toBe("书房遥控器");
    expect(shown_name()).toBe("书房遥控器");
    expect(messages.filter((m) => m.isError).map((m) => m.text)).toEqual([`撤销失败：${CONFLICT}`]);
  });

  it("an undo whose save was refused sends nothing", async () => {
    const store = store_model(demo_library(), "rev-0");
    await state.load();
    store.hold();
    const saving = state.save(renamed(state.get().library, "一"), undefined, true);
    const undo = state.undo();
    store.outside("书房遥控器");
    store.release();
    expect(await saving).toBe(false);
    expect(await undo).toBe(false);
    expect(bridge.calls_of("save_library")).toHaveLength(1);
    expect(messages.at(-1)).toEqual({ text: "撤销失败：没有可撤销的已保存更改", isError: true });
    await settle();
    expect(shown_name()).toBe("书房遥控器");
  });
});

describe("reading the file waits for the page's saves", () => {
  // A re-detect (or the voice page's re-check) while a save is on its way: read before the save landed, the
  // file would be shown without it while the page counts it as saved, and the next edit would write it away.
  it.each<[string, () => Promise<unknown>]>([
    ["a load", () => state.load()],
    ["library_changed", () => state.reload()],
  ])("%s while a save is on its way shows the save, and the next edit keeps it", async (_, read) => {
    const store = store_model(demo_library(), "rev-0");
    await state.load();
    store.hold();
    const saving = state.save(renamed(state.get().library, "一"));
    const reading = read();
    await settle();
    store.release();
    expect(await saving).toBe(true);
    await reading;
    expect(shown_name()).toBe("一");
    expect(state.get().committed?.library).toEqual(state.get().library);
    expect(await state.save({ ...state.get().library, settings: { theme: "dark" } })).toBe(true);
    expect(store.disk.library.remotes[0].name).toBe("一");
  });

  it("library_changed on a file that does not read keeps the library shown; a re-detect shows the banner", async () => {
    const store = store_model(demo_library(), "rev-0");
    await state.load();
    const damaged = "读取现有配置文件失败（已保护原文件未被覆盖）：expected value at line 1";
    bridge.fail("load_library_snapshot", damaged);
    store.disk.revision = "damaged";
    await state.reload();
    expect(state.get()).toMatchObject({ corrupt_message: null, revision: "rev-0", committed: { revision: "rev-0" } });
    expect(shown_name()).toBe("客厅遥控器");
    // A save still names the revision shown: the program refuses it against the file, the page rolls back.
    expect(await state.save(renamed(state.get().library, "一"))).toBe(false);
    expect(bridge.calls_of("save_library").at(-1)?.args.expectedRevision).toBe("rev-0");
    await settle();
    expect(state.get()).toMatchObject({ corrupt_message: null, revision: "rev-0" });
    expect(shown_name()).toBe("客厅遥控器");
    expect(await state.load()).toBe(false);
    expect(state.get()).toMatchObject({ corrupt_message: damaged, committed: null, revision: null });
    expect(state.get().library.remotes).toEqual([]);
    const added = { ...state.get().library, remotes: [demo_library().remotes[0]!], active: "demo-remote" };
    expect(await state.save(added)).toBe(false);
    expect(bridge.calls_of("save_library").at(-1)?.args.expectedRevision).toBeNull();
    await settle();
    expect(state.get().corrupt_message).not.toBeNull();
    expect(store.disk).toMatchObject({ revision: "damaged", library: demo_library() });
  });
});

describe("an import waits for the page's saves and names the revision the user decided on", () => {
  const imported = () => renamed(demo_library(), "导入的");
  const import_now = () => {
    const basis = state.import_basis();
    return (write_revision: (expected: string | null) => void) =>
      state.import_after_saves(basis, async (expected) => {
        write_revision(expected);
        return { library: imported(), revision: "rev-import" };
      });
  };

  it("decided while a save is on its way: sent once that save landed, with its revision", async () => {
    const store = store_model(demo_library(), "rev-0");
    await state.load();
    store.hold();
    void state.save(renamed(state.get().library, "一"));
    const sent: (string | null)[] = [];
    const importing = import_now()((expected) => sent.push(expected));
    await settle();
    expect(sent).toEqual([]);
    store.release();
    await importing;
    expect(sent).toEqual(["rev-1"]);
    expect(shown_name()).toBe("导入的");
  });

  it.each<[string, () => Promise<unknown>]>([
    ["the save on its way is refused", async () => {
      store_model(demo_library(), "rev-0");
      await state.load();
      bridge.answer("save_library", () => Promise.reject(CONFLICT));
      void state.save(renamed(state.get().library, "一"));
    }],
    ["the page has read no library", async () => {
      bridge.fail("load_library_snapshot", "读取现有配置文件失败（已保护原文件未被覆盖）：expected value at line 1");
      await state.load();
    }],
  ])("names no revision when %s", async (_, before) => {
    await before();
    const sent: (string | null)[] = [];
    await import_now()((expected) => sent.push(expected));
    expect(sent).toEqual([null]);
  });

  it("a refused import leaves the page as it was and reads the file again", async () => {
    const store = store_model(demo_library(), "rev-0");
    await state.load();
    const loads = bridge.calls_of("load_library_snapshot").length;
    store.outside("书房遥控器");
    const basis = state.import_basis();
    await expect(state.import_after_saves(basis, () => Promise.reject(new Error(STALE)))).rejects.toThrow(STALE);
    await settle();
    expect(bridge.calls_of("load_library_snapshot")).toHaveLength(loads + 1);
    expect(shown_name()).toBe("书房遥控器");
  });
});

describe("a refused save rolls the page back unless something newer was shown", () => {
  it.each<[string, string, () => Promise<unknown>]>([
    ["library_changed, then the refusal", "客厅遥控器", async () => {
      const save = state.save(renamed(state.get().library, "一"));
      const reload = state.reload();
      await save;
      await reload;
    }],
    ["refused while a second save is on its way", "二", async () => {
      let n = 0;
      bridge.answer("save_library", () => (++n === 1 ? Promise.reject("磁盘已满") : "rev-2"));
      bridge.answer("load_library_snapshot", () => ({ library: renamed(demo_library(), "二"), revision: "rev-2" }));
      const first = state.save(renamed(state.get().library, "一"));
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
