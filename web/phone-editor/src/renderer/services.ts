// What the renderer and the pickers take from the application around them: the connection (only while it
// is ready), the client storage and the one icon cache. Pages provide the live connection; without a
// provider the renderer still draws, just without anything the server would tell it.
import { createContext } from "preact";
import { useContext } from "preact/hooks";
import type { KeyValueStorage } from "../panels/store";
import { AppIcons, type IconClient } from "./app_icons";

/** A connection as the launcher and the icon asks use it. */
export type LauncherClient = IconClient & { readonly server: { apps?: unknown; hostname?: string } | null };

export interface RendererServices {
  client: LauncherClient | null;
  ready: boolean;
  storage: KeyValueStorage;
  icons: AppIcons;
}

function memoryStorage(): KeyValueStorage {
  const data = new Map<string, string>();
  return {
    getItem: (k) => data.get(k) ?? null,
    setItem: (k, v) => void data.set(k, v),
    removeItem: (k) => void data.delete(k),
  };
}

function pageStorage(): KeyValueStorage {
  try {
    if (typeof window !== "undefined" && window.localStorage) return window.localStorage;
  } catch {
    // Storage refused (privacy settings): icons are then kept for this run only.
  }
  return memoryStorage();
}

let shared: { storage: KeyValueStorage; icons: AppIcons } | null = null;

/** The page's storage and icon cache, made once. */
export function sharedCache(): { storage: KeyValueStorage; icons: AppIcons } {
  if (!shared) {
    const storage = pageStorage();
    shared = { storage, icons: new AppIcons(storage) };
  }
  return shared;
}

/** Services for a connection that may or may not be there or ready. */
export function servicesFor(
  client: (Partial<LauncherClient> & { ready?: boolean; server?: unknown }) | null,
  cache: { storage: KeyValueStorage; icons: AppIcons } = sharedCache(),
): RendererServices {
  const usable = client?.ready === true && typeof client.request === "function" && typeof client.has === "function";
  return { client: usable ? (client as LauncherClient) : null, ready: usable, ...cache };
}

export const RendererContext = createContext<RendererServices | null>(null);

export function useRendererServices(): RendererServices {
  return useContext(RendererContext) ?? servicesFor(null);
}
