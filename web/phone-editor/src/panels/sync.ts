// Keeping the server's copy of the panels in step with the client's own, over whatever connection client the
// application hands in.
import { isObject } from "./records";
import type { PanelStore } from "./store";
import { validateBundle } from "./validate";

/** What the panels need of a connection to the phone server. */
export interface PanelConnection {
  readonly ready: boolean;
  readonly server: { hostname?: string; os?: string } | null;
  reconnectMax: number;
  has(capability: string): boolean;
  send(type: string, data: unknown): void;
  connect(target: { ip: string; port: number; token: string }): unknown;
  // The payload is left open so that clients with a typed event table fit; handlers check what they read.
  on(event: "ready" | "reconnected" | "message" | "close", listener: (payload: any) => void): unknown;
  close(): void;
}

export type ServerCopyResult = { ok: true } | { ok: false; error: "shape" | "empty" | "storage" };

/** Replaces the stored panels by the server's copy, unless that copy is malformed or would wipe them. */
export function applyServerCopy(store: PanelStore, modes: unknown, lang: "zh" | "en" = "zh"): ServerCopyResult {
  if (!isObject(modes) || (!Array.isArray(modes.custom_modes) && !isObject(modes.mode_overlays))) {
    return { ok: false, error: "shape" };
  }
  const bundle = {
    v: 1,
    app: typeof modes.app === "string" ? modes.app : "quobble-remote",
    custom_modes: Array.isArray(modes.custom_modes) ? modes.custom_modes : [],
    mode_overlays: isObject(modes.mode_overlays) ? modes.mode_overlays : {},
    last_mode: typeof modes.last_mode === "string" ? modes.last_mode : "standard",
  };
  const data = validateBundle(bundle, lang, store.serverOs());
  const incomingEmpty = data.customs.length === 0 && Object.keys(data.overlays).length === 0;
  const localHolds = store.customs().length > 0 || Object.keys(store.overlays()).length > 0;
  if (incomingEmpty && localHolds) return { ok: false, error: "empty" };
  if (!store.overwriteWithImported(data)) return { ok: false, error: "storage" };
  store.notifyChanged();
  return { ok: true };
}

/** Appends the custom panels of a desktop import; the caller follows a non-zero count with a forced sync. */
export function applyDesktopImport(store: PanelStore, modes: unknown, lang: "zh" | "en" = "zh"): number {
  if (!isObject(modes) || !Array.isArray(modes.custom_modes) || modes.custom_modes.length === 0) return 0;
  const data = validateBundle({ custom_modes: modes.custom_modes }, lang, store.serverOs());
  if (data.customs.length === 0) return 0;
  const { ok, added } = store.mergeImported(data);
  if (!ok || added === 0) return 0;
  store.notifyChanged();
  return added;
}

/** Sends the stored panels when the server can take them; returns whether it did. */
export function syncToServer(
  connection: Pick<PanelConnection, "ready" | "has" | "send"> | null,
  store: PanelStore,
  force: boolean,
  now: () => number = Date.now,
): boolean {
  if (!connection || !connection.ready || !connection.has("mode_sync")) return false;
  connection.send("modes_sync", { ...store.exportBundle(), updated_at_ms: now(), force });
  return true;
}
