// What both pages need from the application: the store, the live connection, the frame's messages to the
// hosting page, the texts, and how to move between the pages.
import { createContext } from "preact";
import { useContext } from "preact/hooks";
import type { FrameMessages } from "../panels/frame_messages";
import type { PanelStore } from "../panels/store";
import type { PanelConnection } from "../panels/sync";
import type { ServerView } from "../renderer/faces";
import type { Lang, Translate } from "./messages";

/** A connection that can also ask and wait for an answer (the phone client can). */
export type RequestingConnection = PanelConnection & {
  request?: (
    type: string,
    data: unknown,
    handlers: { onSuccess?: (m: { data: Record<string, unknown> }) => void; onError?: (m: { data: Record<string, unknown> }) => void },
  ) => unknown;
};

export interface PagesEnv {
  store: PanelStore;
  embed: boolean;
  client(): RequestingConnection | null;
  deviceName(): string;
  frames: FrameMessages | null;
  lang: Lang;
  t: Translate;
  openEditor(key: string): void;
  openList(): void;
  setTimer(fn: () => void, ms: number): void;
}

export const EnvContext = createContext<PagesEnv | null>(null);

export function useEnv(): PagesEnv {
  const env = useContext(EnvContext);
  if (!env) throw new Error("pages need their environment");
  return env;
}

/** The connection as the renderer and the library see it, or null while it is not ready. */
export function serverView(client: RequestingConnection | null): ServerView | null {
  if (!client?.ready) return null;
  const server = client.server as { common_actions?: unknown } | null;
  const list = Array.isArray(server?.common_actions) ? (server.common_actions as string[]) : undefined;
  return { has: (cap) => client.has(cap), commonActions: list };
}

/** The operating system keys are labelled for: the server's, else the last seen, else Windows. */
export function keyOs(env: PagesEnv): string {
  return env.client()?.server?.os || env.store.serverOs() || "windows";
}
