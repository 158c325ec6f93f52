import { render } from "preact";
import { App, type AppProps } from "./App";
import { readEmbedQuery, startEmbed, type EmbedSession } from "./panels/embed";
import { PanelStore } from "./panels/store";
import type { PanelConnection } from "./panels/sync";
import { makeEnv, pagesFor } from "./pages/Pages";

export interface BootOptions extends AppProps {
  /** Makes a fresh connection client; without one the editor works on its stored panels alone. */
  createClient?: () => PanelConnection;
}

/** Starts the editor: the store, older panels brought to today's grid, the embed start, the pages. */
export function bootEditor(root: HTMLElement, options: BootOptions = {}): { store: PanelStore; embed: EmbedSession | null } {
  let session: EmbedSession | null = null;
  const store = new PanelStore(window.localStorage, {
    liveOs: () => session?.client()?.server?.os ?? "",
    events: window,
  });
  store.migrateStoredPanels();
  const query = readEmbedQuery(window.location.search);
  if (query && options.createClient) {
    session = startEmbed({
      query,
      store,
      storage: window.localStorage,
      doc: document,
      win: window,
      createClient: options.createClient,
    });
  }
  render(<App pages={options.pages ?? pagesFor(makeEnv(store, session))} />, root);
  return { store, embed: session };
}
