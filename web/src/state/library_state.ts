// The front end's copy of the library: loaded with its revision, saved with the revision it was based on,
// rolled back when the store refuses, one step of undo.
//
// Saves are chained: each starts after the one before finished and carries the revision the store last
// returned, so two quick edits never send the same revision (the store would refuse the second as stale
// and the edit would be lost). Results apply only while `save_serial` still has the value their save or
// load started with.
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

  constructor(private hooks: LibraryHooks) {}

  get(): LibraryView {
    return this.view.get();
  }

  private update(patch: Partial<LibraryView>): void {
    this.view.set({ ...this.view.get(), ...patch });
  }

  private apply_loaded(library: RemoteLibrary, revision: string | null): void {
    this.store_revision = revision;
    this.update({ library, revision, committed: { library: clone(library), revision }, corrupt_message: null });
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
      this.update({ revision: null, committed: null, corrupt_message: message, library: empty_library() });
      this.hooks.corrupt?.(message);
      this.hooks.notify(message, true);
      return false;
    }
  }

  // "library_changed": another writer changed the file; a failure keeps what the page shows.
  async reload(): Promise<void> {
    const serial = this.get().save_serial + 1;
    this.update({ save_serial: serial });
    try {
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
    const before = this.get().library;
    const serial = this.get().save_serial + 1;
    this.update({
      save_serial: serial,
      library: next,
      ...(undoable ? { undo_snapshot: clone(before) } : {}),
    });
    const run = async (): Promise<boolean> => {
      const expected = this.store_revision;
      try {
        const answer = await commands.save_library(next, expected);
        const revision = answer ?? expected;
        this.store_revision = revision;
        // What the store confirmed is the state to roll back to, even when a later save overtook this one.
        this.update({ revision, committed: { library: clone(next), revision } });
        if (message) this.hooks.notify(message, false);
        return true;
      } catch (error) {
        if (this.get().save_serial === serial) {
          const committed = this.get().committed;
          if (committed) this.update({ library: clone(committed.library), revision: committed.revision });
          else this.update({ library: before });
        }
        this.hooks.notify(tf("保存失败：{err}", "Save failed: {err}", { err: translate_message((error as Error).message) }), true);
        return false;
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
    return this.save(snapshot, tr("已撤销上一步更改", "Undid last change"), false);
  }

  // A library the program saved itself (an imported backup): taken as committed, overtaking any save still
  // on its way; without a revision the last known one stays.
  adopt(library: RemoteLibrary, revision: string | null): void {
    const kept = revision ?? this.store_revision;
    this.store_revision = kept;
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
