// The library state against a stand-in of the program, driven by generated command sequences: the page's
// saves (undoable or not), its undo, re-detect loads and backup imports interleave with other writers, a
// damaged and mended file, and the program's work. The program runs the page's commands in the order they
// came, at any point; its answers and "library_changed" notices are held and reach the page in any order.
// Revisions follow the bytes, as the store's do: a file put back as it was has its old revision again.
//
// The stand-in keeps the program's rule that a write replaces only bytes its writer has seen: a write must
// name the revision of the file (none is refused while the file exists), and a refused write makes the
// program take over a file changed since it last read it, announcing that, or answer the read error when
// the file does not read. It announces "library_changed" after every write it takes.
//
// What must hold:
// - every write the stand-in takes is named on the revision of the file, and replaces a library the page's
//   edit was made on: the one it showed, or one it showed earlier with the edits on their way applied on top
//   (an import and an undo: exactly the library shown when the user chose);
// - the undo is offered exactly for the last undoable edit, only while nothing else was saved and no library
//   of another writer was read or adopted since (reading back the page's own save keeps it), and it lands
//   only on that edit's revision;
// - an import asks "覆盖当前 / 保留为新增" unless the page has read an empty library;
// - once nothing is on its way, the page shows what the file holds (unless the file changed behind the page's
//   back since the program last heard from it); a file that does not read leaves the library the page last
//   had from the program shown, or the damaged-file banner, which a re-detect always shows.
//
// A failure prints how to replay it (ZX_MODEL_SEED, ZX_MODEL_PATH and ZX_MODEL_REPLAY); ZX_MODEL_RUNS sets
// the number of runs.
import fc from "fast-check";
import { afterEach, beforeEach, describe, it } from "vitest";
import type { AppServices } from "../src/app/app_context";
import type { Remote, RemoteLibrary } from "../src/bridge/types";
import { set_language_pref } from "../src/i18n/language";
import { import_backup_file } from "../src/settings/backups";
import { LibraryState } from "../src/state/library_state";
import { MockBridge } from "./mock_bridge";

const STALE = "界面配置版本已过期（配置已被外部更新），请刷新后再保存以避免覆盖外部更改";
const CONFLICT = "配置文件已被其他进程（如命令行工具）修改，请刷新后再保存以避免覆盖外部更改";
const READ_ERROR = "读取现有配置文件失败（已保护原文件未被覆盖）：configuration JSON error: expected value at line 1 column 2";
const IMPORT_BLOCKED = `${READ_ERROR}。为避免覆盖原文件，已阻止直接导入；请先点击横幅备份原 remotes.json 后再导入。`;

// Key order never tells two libraries apart.
function canon(value: unknown): string {
  if (Array.isArray(value)) return `[${value.map(canon).join(",")}]`;
  if (value && typeof value === "object") {
    const o = value as Record<string, unknown>;
    return `{${Object.keys(o)
      .sort()
      .filter((k) => o[k] !== undefined)
      .map((k) => `${JSON.stringify(k)}:${canon(o[k])}`)
      .join(",")}}`;
  }
  return JSON.stringify(value);
}
const same = (a: unknown, b: unknown) => canon(a) === canon(b);
const clone = <T,>(v: T): T => JSON.parse(JSON.stringify(v)) as T;

function remote(id: string, name: string): Remote {
  return {
    id,
    name,
    connections: [{ transport: "USB", vendor: 1046, product: 1538 }],
    voice_protocol: null,
    active_profile_id: "p",
    voice: {},
    profiles: [{ id: "p", name: "日常", vendor: 1046, product: 1538, version: 1, buttons: [], app_layers: [] }],
  } as unknown as Remote;
}

const first_library = (): RemoteLibrary => ({ version: 2, active: "r0", remotes: [remote("r0", "客厅")], settings: {} });

type EditKind = "rename" | "setting" | "add" | "remove";

// Every edit leaves a library of its own (the step number is kept in the settings).
function edited(from: RemoteLibrary, kind: EditKind, n: number): RemoteLibrary {
  const lib = { ...from, settings: { ...from.settings, step: n } };
  if (kind === "setting") return lib;
  if (kind === "remove" && lib.remotes.length > 0) {
    const remotes = lib.remotes.slice(0, -1);
    return { ...lib, remotes, active: remotes[0]?.id ?? "" };
  }
  if (kind === "rename" && lib.remotes.length > 0) {
    return { ...lib, remotes: lib.remotes.map((r, i) => (i === 0 ? { ...r, name: `名${n}` } : r)) };
  }
  const added = remote(`page-${n}`, `新${n}`);
  return { ...lib, remotes: [...lib.remotes, added], active: added.id };
}

// A save or undo the page was asked for, in the order the page sends them.
interface PageWrite {
  kind: "save" | "undo";
  before: RemoteLibrary; // what the page showed when the edit was made
  next: RemoteLibrary;
  undoes?: PageWrite; // for an undo: the save it takes back
  revision?: string; // the revision the stand-in wrote for it
  answered?: boolean; // the page has the stand-in's answer
}

interface PageImport {
  decided: RemoteLibrary; // what the page showed when the user chose
  mode: "replace" | "add" | "cancel";
  asked: boolean;
  must_ask: boolean;
}

// A command the page sent: the program runs them in the order they came.
interface Request {
  name: string;
  args: Record<string, unknown>;
  resolve: (v: unknown) => void;
  reject: (e: unknown) => void;
  write?: PageWrite;
}

// What the program sent back: answers and notices reach the page in any order.
type Held = { kind: "answer"; name: string; deliver: () => void } | { kind: "event" };

// Lets every continuation the page has ready run, so that it has sent whatever it was about to send.
const flush = () => new Promise<void>((resolve) => setImmediate(resolve));

class World {
  bridge = new MockBridge().install();
  state: LibraryState;
  services: AppServices;
  requests: Request[] = [];
  held: Held[] = [];
  violations: string[] = [];
  private revisions = new Map<string, string>();
  file: { library: RemoteLibrary | null; revision: string };
  engine: { library: RemoteLibrary; revision: string };
  // The file changed without the program hearing of it, after the program last heard from the page.
  behind = false;
  private n = 0;
  private writes: PageWrite[] = [];
  private imports = new Map<number, PageImport>();
  private importing: number | null = null;
  private adopting = false;
  // Each edit's library and the libraries it was made on (an undo makes an earlier library again).
  private parents = new Map<string, Set<string>>();
  // The undo the page should offer: the save it takes back and the library it restores.
  undo: { write: PageWrite; target: RemoteLibrary } | null = null;

  constructor() {
    const lib = first_library();
    this.file = { library: lib, revision: this.revision_of(lib) };
    this.engine = { library: lib, revision: this.file.revision };
    this.state = new LibraryState({
      notify: () => {},
      loaded: () => {
        // A library from disk other than the read-back of the save the undo takes back, or an adopted one.
        const u = this.undo;
        if (!u) return;
        if (this.adopting || !(u.write.answered && this.state.get().revision === u.write.revision)) this.undo = null;
      },
    });
    // A failed read: the page shows the banner.
    let corrupt = this.state.get().corrupt_message;
    this.state.view.subscribe(() => {
      const now = this.state.get().corrupt_message;
      if (corrupt === null && now !== null) this.undo = null;
      corrupt = now;
    });
    const adopt = this.state.adopt.bind(this.state);
    this.state.adopt = (library, revision) => {
      this.adopting = true;
      try {
        adopt(library, revision);
      } finally {
        this.adopting = false;
      }
    };
    this.services = {
      feedback: { notify: () => {} } as unknown as AppServices["feedback"],
      library: this.state,
      dialogs: {
        prompt: async () => null,
        confirm: async (options) => {
          const record = this.importing === null ? undefined : this.imports.get(this.importing);
          if (!record) return false;
          record.asked = true;
          if (record.mode === "add") {
            options.secondary?.onClick();
            return false;
          }
          return record.mode === "replace";
        },
      },
    };
    for (const name of ["load_library_snapshot", "save_library", "import_backup_json"]) {
      this.bridge.answer(name, (args: Record<string, unknown>) => this.request(name, args));
    }
  }

  private edit_made(before: RemoteLibrary, next: RemoteLibrary): void {
    const key = canon(next);
    if (!this.parents.has(key)) this.parents.set(key, new Set());
    this.parents.get(key)!.add(canon(before));
  }

  // The library and the ones it was edited from: what a save made on it may replace.
  private lineage(library: RemoteLibrary): Set<string> {
    const seen = new Set<string>();
    const open = [canon(library)];
    while (open.length > 0) {
      const at = open.pop()!;
      if (seen.has(at)) continue;
      seen.add(at);
      open.push(...(this.parents.get(at) ?? []));
    }
    return seen;
  }

  private revision_of(content: RemoteLibrary | string): string {
    const text = typeof content === "string" ? content : canon(content);
    if (!this.revisions.has(text)) this.revisions.set(text, `r${this.revisions.size}`);
    return this.revisions.get(text)!;
  }

  private violation(text: string): void {
    this.violations.push(text);
  }

  private request(name: string, args: Record<string, unknown>): Promise<unknown> {
    return new Promise((resolve, reject) => {
      const request: Request = { name, args, resolve, reject };
      if (name === "save_library") request.write = this.match_write(args.library as RemoteLibrary);
      this.requests.push(request);
    });
  }

  // The page sends its saves in the order it was asked for them; an undo with nothing to go back to sends
  // nothing.
  private match_write(library: RemoteLibrary): PageWrite | undefined {
    while (this.writes.length > 0) {
      const write = this.writes.shift()!;
      if (same(write.next, library)) return write;
      if (write.kind === "save") this.violation(`a save was never sent: ${canon(write.next)}`);
    }
    this.violation(`the page sent a library it was never asked to save: ${canon(library)}`);
    return undefined;
  }

  // ---- the program ----

  private announce(): void {
    this.held.push({ kind: "event" });
  }

  private take_over(): void {
    this.engine = { library: this.file.library!, revision: this.file.revision };
    this.announce();
  }

  // The guard every write from the page passes.
  private refusal(expected: string | null): string | null {
    if (expected === null) return CONFLICT;
    if (expected !== this.engine.revision) return STALE;
    if (this.file.revision !== this.engine.revision) return CONFLICT;
    return null;
  }

  // After a refusal: a file changed since the program read it is taken over, or reported when it does not read.
  private after_refusal(message: string, unreadable: string): string {
    if (this.file.revision === this.engine.revision) return message;
    if (this.file.library === null) return unreadable;
    this.take_over();
    return message;
  }

  // `made_on`: the libraries the write may replace.
  private accept(write_library: RemoteLibrary, expected: string, made_on: Set<string>, what: string): string {
    if (expected !== this.file.revision) this.violation(`${what} was taken under ${expected}, the file is ${this.file.revision}`);
    if (!made_on.has(canon(this.file.library))) {
      this.violation(`${what} replaced a library its edit was not made on: file ${canon(this.file.library)}, made on ${[...made_on].join(" or ")}`);
    }
    const revision = this.revision_of(write_library);
    this.file = { library: clone(write_library), revision };
    this.engine = { library: clone(write_library), revision };
    this.announce();
    return revision;
  }

  private execute(held: Request): void {
    this.behind = false;
    const answer = (deliver: () => void): void => void this.held.push({ kind: "answer", name: held.name, deliver });
    const expected = typeof held.args.expectedRevision === "string" ? held.args.expectedRevision : null;
    if (held.name === "load_library_snapshot") {
      if (this.file.revision !== this.engine.revision) {
        if (this.file.library === null) return answer(() => held.reject(READ_ERROR));
        this.take_over();
      }
      const snapshot = { library: clone(this.engine.library), revision: this.engine.revision };
      return answer(() => held.resolve(snapshot));
    }
    if (held.name === "save_library") {
      const write = held.write;
      const refused = this.refusal(expected);
      if (refused !== null || !write) {
        const message = this.after_refusal(refused ?? CONFLICT, READ_ERROR);
        return answer(() => held.reject(message));
      }
      if (write.kind === "undo" && expected !== write.undoes?.revision) {
        this.violation(`the undo landed on ${expected}, the save it takes back wrote ${write.undoes?.revision}`);
      }
      const library = held.args.library as RemoteLibrary;
      const made_on = write.kind === "undo" ? new Set([canon(write.before)]) : this.lineage(write.before);
      const revision = this.accept(library, expected!, made_on, write.kind === "undo" ? "an undo" : "a save");
      write.revision = revision;
      return answer(() => held.resolve(revision));
    }
    // import_backup_json
    const id = (JSON.parse(held.args.rawJson as string) as { note: number }).note;
    const record = this.imports.get(id)!;
    const refused = this.refusal(expected);
    if (refused !== null) {
      const message = this.after_refusal(refused, IMPORT_BLOCKED);
      return answer(() => held.reject(message));
    }
    const imported = remote(`imported-${id}`, `导入${id}`);
    const library: RemoteLibrary = held.args.replace
      ? { version: 2, active: imported.id, remotes: [imported], settings: {} }
      : { ...this.engine.library, remotes: [...this.engine.library.remotes, imported], active: imported.id };
    const revision = this.accept(library, expected!, new Set([canon(record.decided)]), "an import");
    const reply = { library: clone(library), revision, summary: { imported_remotes: 1 } };
    answer(() => held.resolve(reply));
  }

  private get waiting(): number {
    return this.requests.length + this.held.length;
  }

  // Runs the next request, delivers a held answer, or hands the page a held notice.
  async step(index: number): Promise<void> {
    const choices = (this.requests.length > 0 ? 1 : 0) + this.held.length;
    if (choices === 0) return;
    const pick = index % choices;
    if (this.requests.length > 0 && pick === 0) this.execute(this.requests.shift()!);
    else {
      const [held] = this.held.splice(pick - (this.requests.length > 0 ? 1 : 0), 1);
      if (held!.kind === "answer") held!.deliver();
      else void this.state.reload();
    }
    await flush();
  }

  // ---- other writers ----

  outside(announce: boolean): void {
    if (this.file.library === null) return;
    const base = this.file.library;
    const library =
      base.remotes.length > 0
        ? { ...base, remotes: base.remotes.map((r, i) => (i === 0 ? { ...r, name: `外${++this.n}` } : r)) }
        : { ...base, remotes: [remote(`outside-${++this.n}`, `外${this.n}`)], active: `outside-${this.n}` };
    this.file = { library, revision: this.revision_of(library) };
    if (announce) this.take_over();
    else this.behind = true;
  }

  damage(): void {
    const text = `{broken ${++this.n}`;
    this.file = { library: null, revision: this.revision_of(text) };
    this.behind = true;
  }

  // A hand fix: the bytes the program last read, or a library of its own.
  mend(restore: boolean): void {
    if (this.file.library !== null) return;
    const library = restore ? this.engine.library : { ...this.engine.library, settings: { mended: ++this.n } };
    this.file = { library: clone(library), revision: this.revision_of(library) };
    this.behind = true;
  }

  // ---- the page ----

  async save(kind: EditKind, undoable: boolean): Promise<void> {
    const before = clone(this.state.get().library);
    const next = edited(this.state.get().library, kind, ++this.n);
    const write: PageWrite = { kind: "save", before, next };
    this.edit_made(before, next);
    this.writes.push(write);
    this.undo = undoable ? { write, target: before } : null;
    void this.state.save(next, undefined, undoable).then((ok) => {
      write.answered = ok;
      // A refused save drops the undo, also one offered for a later edit made on top of it.
      if (!ok) this.undo = null;
    });
    await flush();
  }

  async press_undo(): Promise<void> {
    const snapshot = this.state.get().undo_snapshot;
    if (snapshot) {
      const before = clone(this.state.get().library);
      this.edit_made(before, snapshot);
      this.writes.push({ kind: "undo", before, next: clone(snapshot), undoes: this.undo?.write });
    }
    this.undo = null;
    void this.state.undo();
    await flush();
  }

  async load(): Promise<void> {
    void this.state.load();
    await flush();
  }

  async import(mode: PageImport["mode"]): Promise<void> {
    const id = ++this.n;
    const view = this.state.get();
    const record: PageImport = {
      decided: clone(view.library),
      mode,
      asked: false,
      must_ask: !(view.committed !== null && view.library.remotes.length === 0),
    };
    this.imports.set(id, record);
    const text = JSON.stringify({ format: "zentravox.backup.v1", scope: "library", note: id, remotes: [remote(`b-${id}`, "备份")] });
    const file = { size: text.length, text: async () => text } as unknown as File;
    this.importing = id;
    void import_backup_file(this.services, file, () => {});
    await flush();
    this.importing = null;
    if (record.asked !== record.must_ask) {
      this.violation(record.must_ask ? `the import did not ask on ${canon(record.decided)}` : "the import asked on an empty library the page had read");
    }
  }

  // ---- what must hold ----

  check(redetected = false): void {
    if (this.violations.length > 0) throw new Error(this.violations.join("\n"));
    const view = this.state.get();
    if (this.undo === null && view.undo_snapshot !== null) throw new Error(`the page offers an undo it must not: ${canon(view.undo_snapshot)}`);
    if (this.undo !== null && !same(view.undo_snapshot, this.undo.target)) {
      throw new Error(`the page offers ${canon(view.undo_snapshot)} as the undo, expected ${canon(this.undo.target)}`);
    }
    if (this.waiting > 0 || this.behind) return;
    if (this.file.library === null) {
      if (view.corrupt_message !== null) return;
      if (redetected) throw new Error(`the file does not read, a re-detect shows ${canon(view.library)} without the banner`);
      if (!same(view.library, view.committed?.library) || view.revision !== view.committed?.revision) {
        throw new Error(`the file does not read, the page shows ${canon(view.library)}, not what it had from the program`);
      }
      return;
    }
    if (view.corrupt_message !== null) throw new Error(`the file reads, the page shows the banner: ${view.corrupt_message}`);
    if (!same(view.library, this.file.library) || view.revision !== this.file.revision) {
      throw new Error(`the page shows ${canon(view.library)} at ${view.revision}, the file holds ${canon(this.file.library)} at ${this.file.revision}`);
    }
    if (!same(view.committed?.library, this.file.library)) throw new Error(`the page counts ${canon(view.committed?.library)} as saved`);
  }

  // Everything held goes through; a page that is behind, or that shows a library while the file does not
  // read, reads the file once more (as a re-detect does).
  async settle(): Promise<void> {
    let redetected = false;
    for (let round = 0; round < 2; round++) {
      for (let i = 0; this.waiting > 0; i++) {
        if (i > 500) throw new Error("the page and the program never settle");
        await this.step(0);
      }
      if (!this.behind && !(this.file.library === null && this.state.get().corrupt_message === null)) break;
      await this.load();
      redetected = true;
    }
    this.check(redetected);
  }

  dispose(): void {
    this.bridge.uninstall();
  }
}

type Command = fc.AsyncCommand<object, World>;

const env = (name: string) => (typeof process !== "undefined" ? process.env[name] : undefined);

const command = (text: string, run: (w: World) => Promise<void> | void): Command => ({
  check: () => true,
  run: async (_m, w) => {
    await run(w);
    w.check();
  },
  toString: () => text,
});

const commands = fc.commands(
  [
    // Edits weigh twice: most interleavings that go wrong need two of them on their way.
    ...[0, 1].map(() =>
      fc.record({ kind: fc.constantFrom<EditKind>("rename", "setting", "add", "remove"), undoable: fc.boolean() }).map(({ kind, undoable }) => {
        const can_undo = undoable && (kind === "rename" || kind === "setting");
        return command(`save(${kind}${can_undo ? ", undoable" : ""})`, (w) => w.save(kind, can_undo));
      }),
    ),
    fc.constant(command("undo", (w) => w.press_undo())),
    fc.constant(command("load", (w) => w.load())),
    fc.constantFrom<PageImport["mode"]>("replace", "add", "cancel").map((mode) => command(`import(${mode})`, (w) => w.import(mode))),
    fc.boolean().map((announce) => command(`outside(${announce ? "announced" : "silent"})`, (w) => w.outside(announce))),
    fc.constant(command("damage", (w) => w.damage())),
    fc.boolean().map((restore) => command(`mend(${restore ? "restore" : "new"})`, (w) => w.mend(restore))),
    // Held requests, answers and notices go through in any order; weighted so that they do.
    ...[0, 1, 2].map(() => fc.nat(8).map((i) => command(`step(${i})`, (w) => w.step(i)))),
  ],
  { maxCommands: 20, ...(env("ZX_MODEL_REPLAY") ? { replayPath: env("ZX_MODEL_REPLAY") } : {}) },
);

describe("library state against the program's store (generated)", () => {
  beforeEach(() => set_language_pref("zh-CN", { store: false }));
  afterEach(() => delete (window as unknown as Record<string, unknown>).__ZENTRAVOX_BRIDGE__);

  it("writes replace only what the page showed, the undo takes back only its edit, and the page settles on the file", async () => {
    const seed = Number(env("ZX_MODEL_SEED") ?? Math.floor(Math.random() * 2 ** 31));
    const path = env("ZX_MODEL_PATH");
    const property = fc.asyncProperty(commands, async (cmds) => {
      const world = new World();
      try {
        await world.load();
        await world.settle();
        await fc.asyncModelRun(() => ({ model: {}, real: world }), cmds);
        await world.settle();
      } finally {
        world.dispose();
      }
    });
    try {
      await fc.assert(property, { seed, numRuns: Number(env("ZX_MODEL_RUNS") ?? 1000), ...(path ? { path, endOnFailure: true } : {}) });
    } catch (error) {
      const text = String(error instanceof Error ? error.message : error);
      const found = /path: "([^"]*)"/.exec(text)?.[1];
      const commands_path = /replayPath="([^"]*)"/.exec(text)?.[1];
      const replay = [`ZX_MODEL_SEED=${seed}`, found && `ZX_MODEL_PATH=${found}`, commands_path && `ZX_MODEL_REPLAY=${commands_path}`].filter(Boolean).join(" ");
      const cause = error instanceof Error && error.cause instanceof Error ? `\n${error.cause.message}` : "";
      throw new Error(`replay with ${replay}\n${text}${cause}`);
    }
  });
});
