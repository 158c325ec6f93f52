// What both pages need from the application: the store, the live connection, the frame's messages to the
// hosting page, the texts, and how to move between the pages.
import { createContext } from "preact";
import { useContext, useEffect, useRef } from "preact/hooks";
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
  /** What the back action closes, newest first. */
  back: BackStack;
  /** Where back goes when nothing on the page takes it: the previous address. */
  historyBack(): void;
}

/** Handlers of the back action; the newest one that answers true has taken it. */
export class BackStack {
  private handlers: (() => boolean)[] = [];

  push(handler: () => boolean): () => void {
    this.handlers.push(handler);
    return () => {
      const at = this.handlers.lastIndexOf(handler);
      if (at >= 0) this.handlers.splice(at, 1);
    };
  }

  /** True when a handler took the back action. */
  request(): boolean {
    for (let i = this.handlers.length - 1; i >= 0; i--) if (this.handlers[i]()) return true;
    return false;
  }
}

/** The back action as the navigation bar asks for it: the page first, else the previous address. */
export function requestBack(env: Pick<PagesEnv, "back" | "historyBack">): void {
  if (!env.back.request()) env.historyBack();
}

/** Lets the page take the back action while it is shown; `handler` may change on every render. */
export function useBack(handler: () => boolean): void {
  const env = useEnv();
  const latest = useRef(handler);
  latest.current = handler;
  useEffect(() => env.back.push(() => latest.current()), []);
}

type HistoryWindow = Pick<Window, "addEventListener" | "removeEventListener"> & {
  history: Pick<History, "pushState" | "back" | "state">;
  location: Pick<Location, "href">;
};

const GUARD = "quobble-back";

/**
 * Makes the browser's back button a back action: one extra history entry with the same address sits above
 * each page, so going back first lands on the page itself, where the page may close what is open and keep
 * the entry; when nothing takes it the browser goes back once more. Fragment changes add a new guard.
 */
export function installHistoryBack(win: HistoryWindow, back: BackStack): () => void {
  let guardAt = "";
  const guard = () => {
    if ((win.history.state as { [GUARD]?: boolean } | null)?.[GUARD]) return;
    win.history.pushState({ [GUARD]: true }, "", win.location.href);
    guardAt = win.location.href;
  };
  const popped = (event: PopStateEvent) => {
    const state = event.state as { [GUARD]?: boolean } | null;
    // Landing on a guard, or on another address (a fragment change or a longer jump), is no back action.
    if (state?.[GUARD] || win.location.href !== guardAt) return;
    if (back.request()) guard();
    else {
      guardAt = "";
      win.history.back();
    }
  };
  win.addEventListener("popstate", popped as EventListener);
  win.addEventListener("hashchange", guard);
  guard();
  return () => {
    win.removeEventListener("popstate", popped as EventListener);
    win.removeEventListener("hashchange", guard);
  };
}

/** Whether the connection is ready now; pages re-render when it changes. */
export const ReadyContext = createContext(false);

export function useReady(): boolean {
  return useContext(ReadyContext);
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
