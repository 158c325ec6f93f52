// The front end's copy of the library: loaded with its revision, saved with the revision it was based on,
// rolled back when the store refuses, one step of undo.
//
// Saves are chained: each starts after the one before finished and carries the revision the store last
// returned, so two quick edits never send the same revision (the store would refuse the second as stale
// and the edit would be lost). Results apply only while `save_serial` still has the value their save or
// load started with.
//
// The undo only ever goes back over the page's own saves: a refused save, and a library the page did not
// save itself (from disk, or adopted), drop it; and it is saved against the revision of the page's own last
// save, so a store that another program has changed since refuses it.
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
  private chain: Promise<unknown> = Promise.resolve();
  // The revision the store last answered with (a load or any save), which the next save in the chain sends.
  private store_revision: string | null = null;
  // The revision the store gave the page's own last save, which an undo sends; undefined before the first.
  private own_revision: string | null | undefined = undefined;
  // Counts the libraries shown: a save started, a library taken from disk (or the empty one of a failed load)
  // or adopted. A refused save rolls back only while nothing newer was shown since it started; a reload still
  // on its way, or one that failed, shows nothing.
  private shown = 0;

  constructor(private hooks: LibraryHooks) {}

  get(): LibraryView {
    return this.view.get();
  }

  private update(patch: Partial<LibraryView>): void {
    this.view.set({ ...this.view.get(), ...patch });
  }

  // A library from disk. Unless it is the state the page already knew (its own save, read back after the
  // program announced it), another writer changed the file and the undo would go back over that change.
  private apply_loaded(library: RemoteLibrary, revision: string | null): void {
    const known = revision !== null && revision === this.store_revision;
    this.store_revision = revision;
    this.shown += 1;
    this.update({
      library,
      revision,
      committed: { library: clone(library), revision },
      corrupt_message: null,
      ...(known ? {} : { undo_snapshot: null }),
    });
    this.hooks.loaded?.(library);
  }

  async load(): Promise<boolean> {
    const serial = this.get().save_serial + 1;
    this.update({ save_serial: serial });
    try {
      const snapshot = await commands.load_library_snapshot();
      if (this.get().save_serial !== serial) return true;
      this.apply_loaded(snapshot.library, snapshot.revision);
      return true;
    } catch (error) {
      if (this.get().save_serial !== serial) return false;
      const message = translate_message((error as Error).message);
      this.store_revision = null;
      this.shown += 1;
      this.update({ revision: null, committed: null, corrupt_message: message, library: empty_library(), undo_snapshot: null });
      this.hooks.corrupt?.(message);
      this.hooks.notify(message, true);
      return false;
    }
  }

  // "library_changed": another writer changed the file; a failure keeps what the page shows. The file is read
  // once the page's saves on their way were answered (the program announces each save it takes): it then
  // holds them, and their revisions tell the page's own state from another writer's.
  async reload(): Promise<void> {
    const serial = this.get().save_serial + 1;
    this.update({ save_serial: serial });
    try {
      await this.chain;
      if (this.get().save_serial !== serial) return;
      const snapshot = await commands.load_library_snapshot();
      if (this.get().save_serial === serial) this.apply_loaded(snapshot.library, snapshot.revision);
    } catch {
      /* the page keeps its state */
    }
  }

  leave_corrupt_mode(): void {
    this.update({ corrupt_message: null });
  }

  save(next: RemoteLibrary, message?: string, undoable = false): Promise<boolean> {
    return this.enqueue(next, message, undoable, false);
  }

  private enqueue(next: RemoteLibrary, message: string | undefined, undoable: boolean, is_undo: boolean): Promise<boolean> {
    const before = this.get().library;
    const serial = this.get().save_serial + 1;
    const shown = ++this.shown;
    this.update({
      save_serial: serial,
      library: next,
      ...(undoable ? { undo_snapshot: clone(before) } : {}),
    });
    const failed = (reason: string): boolean => {
      if (this.shown === shown) {
        const committed = this.get().committed;
        if (committed) this.update({ library: clone(committed.library), revision: committed.revision });
        else this.update({ library: before });
      }
      // The store may have moved on: the next undo has no known state to go back from.
      this.update({ undo_snapshot: null });
      this.hooks.notify(
        is_undo ? tf("撤销失败：{err}", "Undo failed: {err}", { err: reason }) : tf("保存失败：{err}", "Save failed: {err}", { err: reason }),
        true,
      );
      return false;
    };
    const run = async (): Promise<boolean> => {
      const expected = is_undo ? this.own_revision : this.store_revision;
      if (expected === undefined) return failed(tr("没有可撤销的已保存更改", "there is no saved change to undo"));
      try {
        const answer = await commands.save_library(next, expected);
        const revision = answer ?? expected;
        this.store_revision = revision;
        this.own_revision = revision;
        // What the store confirmed is the state to roll back to, even when a later save overtook this one.
        this.update({ revision, committed: { library: clone(next), revision } });
        if (message) this.hooks.notify(message, false);
        return true;
      } catch (error) {
        return failed(translate_message((error as Error).message));
      }
    };
    const result = this.chain.then(run, run);
    this.chain = result;
    return result;
  }

  undo(): Promise<boolean> {
    const snapshot = this.get().undo_snapshot;
    if (!snapshot) return Promise.resolve(false);
    this.update({ undo_snapshot: null });
    return this.enqueue(snapshot, tr("已撤销上一步更改", "Undid last change"), false, true);
  }

  // A library the program saved itself (an imported backup): taken as committed, overtaking any save still
  // on its way; without a revision the last known one stays. The undo would go back over the import: dropped.
  adopt(library: RemoteLibrary, revision: string | null): void {
    const kept = revision ?? this.store_revision;
    this.store_revision = kept;
    this.shown += 1;
    this.update({
      save_serial: this.get().save_serial + 1,
      library,
      revision: kept,
      committed: { library: clone(library), revision: kept },
      corrupt_message: null,
      undo_snapshot: null,
    });
    this.hooks.loaded?.(library);
  }
}
