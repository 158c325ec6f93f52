// The front end's copy of the library: loaded with its revision, saved with the revision it was based on,
// rolled back when the store refuses, one step of undo.
//
// Saves are chained: each starts after the one before finished and carries the revision the store last
// returned, so two quick edits never send the same revision (the store would refuse the second as stale
// and the edit would be lost). Results apply only while `save_serial` still has the value their save
// started or their read was sent with. Reads of the file and imports wait for the saves on their way too: a
// read taken before a save landed would show the file without it while the page counts it as saved, and
// the next edit would write it away; an import decided on the library shown must replace what those saves
// leave in the file, not what was there before.
//
// The undo only ever takes back the page's own last undoable save: any other save, a refused save, and a
// library the page did not save itself (from disk, or adopted) drop it; and it is saved against the
// revision the store gave that save, so a store that another program has changed since refuses it.
import * as commands from "../bridge/commands";
import type { RemoteLibrary } from "../bridge/types";
import { tf, tr } from "../i18n/language";
import { translate_message } from "../i18n/messages";
import { Store } from "./store";

export interface Committed {
  library: RemoteLibrary;
  revision: string | null;
}

export interface LibraryView {
  library: RemoteLibrary;
  revision: string | null;
  committed: Committed | null;
  save_serial: number;
  undo_snapshot: RemoteLibrary | null;
  corrupt_message: string | null;
}

export interface LibraryHooks {
  notify(text: string, isError: boolean): void;
  // The library was loaded or reloaded: language and theme follow its settings.
  loaded?(library: RemoteLibrary): void;
  // Loading failed: the page shows the remotes page in read-only mode.
  corrupt?(message: string): void;
}

// What the program answers for a library it saved itself (an imported backup).
export interface SavedByProgram {
  library: RemoteLibrary;
  revision: string | null;
}

// The library an import was decided on: taken when the user is asked, handed back with the import.
export interface ImportBasis {
  readonly track: number;
}

export function empty_library(): RemoteLibrary {
  return { version: 2, active: "", remotes: [], settings: {} };
}

const clone = <T,>(value: T): T => JSON.parse(JSON.stringify(value)) as T;

export class LibraryState {
  readonly view = new Store<LibraryView>({
    library: empty_library(),
    revision: null,
    committed: null,
    save_serial: 0,
    undo_snapshot: null,
    corrupt_message: null,
  });
  // Never rejects: each step handles its own failure.
  private chain: Promise<unknown> = Promise.resolve();
  // The revision the store last answered with (a load or any save), which the next save in the chain sends.
  private store_revision: string | null = null;
  // The undoable save the undo takes back; its revision is filled in when the store took it.
  private undo_base: { revision?: string | null } | null = null;
  // Counts the libraries shown: a save started, a library taken from disk (or the empty one of a failed load)
  // or adopted. A refused save rolls back only while nothing newer was shown since it started; a reload still
  // on its way shows nothing.
  private shown = 0;
  // Counts the times the page lost the thread of the file: a refused save, a library another writer left
  // there, a failed read, an adopted library. What was shown before then may never reach the file.
  private track = 0;
  // Counts the libraries adopted: a save made before the import landed was not made on what the file holds.
  private adoptions = 0;
  // Counts the saves started (undo included): a read waiting for the chain gives way to a newer one.
  private saves_started = 0;

  constructor(private hooks: LibraryHooks) {}

  get(): LibraryView {
    return this.view.get();
  }

  private update(patch: Partial<LibraryView>): void {
    this.view.set({ ...this.view.get(), ...patch });
  }

  private drop_undo(): void {
    this.undo_base = null;
    if (this.get().undo_snapshot !== null) this.update({ undo_snapshot: null });
  }

  private lose_track(): void {
    this.track += 1;
    this.drop_undo();
  }

  // A library from disk. Unless it is the state the page already knew (its own save, read back after the
  // program announced it), another writer changed the file and the undo would go back over that change.
  private apply_loaded(library: RemoteLibrary, revision: string | null): void {
    const known = revision !== null && revision === this.store_revision;
    this.store_revision = revision;
    this.shown += 1;
    if (!known) this.lose_track();
    this.update({ library, revision, committed: { library: clone(library), revision }, corrupt_message: null });
    this.hooks.loaded?.(library);
  }

  // The file does not read: the page shows the empty library read-only until the user backs the file up.
  private enter_corrupt(message: string): void {
    this.store_revision = null;
    this.shown += 1;
    this.lose_track();
    this.update({ revision: null, committed: null, corrupt_message: message, library: empty_library() });
    this.hooks.corrupt?.(message);
    this.hooks.notify(message, true);
  }

  // Reads the file once the saves and imports on their way were answered (the program announces each write
  // it takes, so it then holds them, and their revisions tell the page's own state from another writer's).
  // A save started meanwhile overtakes the read: it meets the file itself, and a refusal reads it again.
  private async read(banner: boolean): Promise<boolean> {
    const saves = this.saves_started;
    await this.chain;
    if (this.saves_started !== saves) return true;
    const serial = this.get().save_serial + 1;
    this.update({ save_serial: serial });
    try {
      const snapshot = await commands.load_library_snapshot();
      if (this.get().save_serial === serial) this.apply_loaded(snapshot.library, snapshot.revision);
      return true;
    } catch (error) {
      if (this.get().save_serial !== serial || !banner) return false;
      this.enter_corrupt(translate_message((error as Error).message));
      return false;
    }
  }

  // Start-up and re-detect: a file that does not read shows the damaged-file banner.
  load(): Promise<boolean> {
    return this.read(true);
  }

  // "library_changed": another writer changed the file, or the page's own save landed. A file that does not
  // read leaves the library shown: its revision no longer matches the file, so the program refuses every
  // write made on it, and a re-detect shows the banner.
  async reload(): Promise<void> {
    await this.read(false);
  }

  leave_corrupt_mode(): void {
    this.update({ corrupt_message: null });
  }

  save(next: RemoteLibrary, message?: string, undoable = false): Promise<boolean> {
    return this.enqueue(next, message, undoable, null);
  }

  private enqueue(next: RemoteLibrary, message: string | undefined, undoable: boolean, undone: { revision?: string | null } | null): Promise<boolean> {
    const before = this.get().library;
    const serial = this.get().save_serial + 1;
    const shown = ++this.shown;
    this.saves_started += 1;
    // Only one step is kept, and only while it is the page's last save.
    const base: { revision?: string | null } | null = undoable ? {} : null;
    const adoptions = this.adoptions;
    this.undo_base = base;
    this.update({ save_serial: serial, library: next, undo_snapshot: undoable ? clone(before) : null });
    const failed = (reason: string): boolean => {
      if (this.shown === shown) {
        const committed = this.get().committed;
        if (committed) this.update({ library: clone(committed.library), revision: committed.revision });
        else this.update({ library: before });
      }
      // The store may have moved on: the next undo has no known state to go back from.
      this.lose_track();
      this.hooks.notify(
        undone ? tf("撤销失败：{err}", "Undo failed: {err}", { err: reason }) : tf("保存失败：{err}", "Save failed: {err}", { err: reason }),
        true,
      );
      return false;
    };
    const run = async (): Promise<boolean> => {
      // Made on the library shown before an import landed: named on no revision, the program refuses it.
      const expected = undone ? undone.revision : adoptions === this.adoptions ? this.store_revision : null;
      if (expected === undefined) return failed(tr("没有可撤销的已保存更改", "there is no saved change to undo"));
      try {
        const answer = await commands.save_library(next, expected);
        const revision = answer ?? expected;
        this.store_revision = revision;
        if (base) base.revision = revision;
        // What the store confirmed is the state to roll back to, even when a later save overtook this one.
        this.update({ revision, committed: { library: clone(next), revision } });
        if (message) this.hooks.notify(message, false);
        return true;
      } catch (error) {
        const refused = failed(translate_message((error as Error).message));
        // The program has taken the file over or found it unreadable: shown as a reload shows it, an
        // unreadable file leaving the rolled-back library with the refusal's message.
        void this.reload();
        return refused;
      }
    };
    const result = this.chain.then(run);
    this.chain = result;
    return result;
  }

  undo(): Promise<boolean> {
    const snapshot = this.get().undo_snapshot;
    const base = this.undo_base;
    if (!snapshot || !base) return Promise.resolve(false);
    this.drop_undo();
    return this.enqueue(snapshot, tr("已撤销上一步更改", "Undid last change"), false, base);
  }

  // The library an import is decided on: the one shown now. Taken before the user is asked.
  import_basis(): ImportBasis {
    return { track: this.track };
  }

  // Runs an import the program saves itself after the saves on their way. `write` gets the revision of the
  // library the import was decided on, as those saves left it: null when the page has read none, or when
  // what it showed never reached the file (a save refused, another writer's library or a failed read since),
  // so that the program refuses to write over a file the page has not shown. Its library is adopted.
  import_after_saves<T extends SavedByProgram>(basis: ImportBasis, write: (expectedRevision: string | null) => Promise<T>): Promise<T> {
    const run = async (): Promise<T> => {
      const expected = basis.track === this.track ? this.store_revision : null;
      try {
        const answer = await write(expected);
        this.adopt(answer.library, answer.revision);
        return answer;
      } catch (error) {
        void this.reload();
        throw error;
      }
    };
    const result = this.chain.then(run);
    this.chain = result.catch(() => undefined);
    return result;
  }

  // A library the program saved itself (an imported backup): taken as committed, overtaking any read still
  // on its way; without a revision the last known one stays. The undo would go back over the import: dropped.
  adopt(library: RemoteLibrary, revision: string | null): void {
    const kept = revision ?? this.store_revision;
    this.store_revision = kept;
    this.adoptions += 1;
    this.shown += 1;
    this.lose_track();
    this.update({
      save_serial: this.get().save_serial + 1,
      library,
      revision: kept,
      committed: { library: clone(library), revision: kept },
      corrupt_message: null,
    });
    this.hooks.loaded?.(library);
  }
}
