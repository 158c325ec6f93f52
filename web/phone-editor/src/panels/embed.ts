// The editor inside the desktop program's Phone page: it reads its query once, makes a mouse act as a finger,
// and connects back to the desktop's phone server on the loopback address, for as long as the page lives.
// Nothing it does here writes "device_history": that list would keep the pairing token in clear storage.
import type { PanelConnection } from "./sync";
import { applyDesktopImport, applyServerCopy, syncToServer } from "./sync";
import { APP_HIDE, type KeyValueStorage, type PanelStore } from "./store";
import { isObject } from "./records";

export const EMBED_MAX_WIDTH = 400;
export const EMBED_RETRY_MS = 2000;
const EMBED_RECONNECT_MAX = 1_000_000_000;

export interface EmbedQuery {
  port: number;
  token: string;
  lang: "zh" | "en" | "auto";
  theme: "light" | "dark" | "auto";
}

/** The embed settings of the page's query, or null when the page is not embedded in the desktop. */
export function readEmbedQuery(search: string): EmbedQuery | null {
  const query = new URLSearchParams(search);
  if (query.get("embed") !== "desktop") return null;
  const portText = query.get("port") ?? "";
  const port = /^\d{1,5}$/.test(portText) ? Number(portText) : 0;
  if (port < 1 || port > 65535) return null;
  const lang = query.get("lang");
  const theme = query.get("theme");
  return {
    port,
    token: query.get("token") ?? "",
    lang: lang === "zh" || lang === "en" ? lang : "auto",
    theme: theme === "light" || theme === "dark" ? theme : "auto",
  };
}

function touchEvent(type: string, target: EventTarget, points: { clientX: number; clientY: number }[]): Event {
  const event = new Event(type, { bubbles: true, cancelable: true });
  const list = points.map((p) => ({
    identifier: 0,
    target,
    clientX: p.clientX,
    clientY: p.clientY,
    pageX: p.clientX,
    pageY: p.clientY,
    screenX: p.clientX,
    screenY: p.clientY,
  }));
  for (const name of ["touches", "targetTouches"]) Object.defineProperty(event, name, { value: list });
  Object.defineProperty(event, "changedTouches", {
    value: list.length > 0 ? list : [{ identifier: 0, target }],
  });
  return event;
}

/**
 * Turns the primary mouse button into touches for a web view without touch events: press, moves while pressed
 * and release become "touchstart", "touchmove" and "touchend" on the target pressed. Returns the undo.
 */
export function installMouseTouch(doc: Document): () => void {
  let target: EventTarget | null = null;
  const down = (e: MouseEvent) => {
    if (e.button !== 0 || !e.target) return;
    target = e.target;
    target.dispatchEvent(touchEvent("touchstart", target, [e]));
  };
  const move = (e: MouseEvent) => {
    if (target) target.dispatchEvent(touchEvent("touchmove", target, [e]));
  };
  const up = (e: MouseEvent) => {
    if (e.button !== 0 || !target) return;
    const t = target;
    target = null;
    t.dispatchEvent(touchEvent("touchend", t, []));
  };
  doc.addEventListener("mousedown", down, true);
  doc.addEventListener("mousemove", move, true);
  doc.addEventListener("mouseup", up, true);
  return () => {
    doc.removeEventListener("mousedown", down, true);
    doc.removeEventListener("mousemove", move, true);
    doc.removeEventListener("mouseup", up, true);
  };
}

/** The width pages lay out for: capped in the desktop frame so that the editor always looks compact. */
export function layoutWidth(doc: Document, width: number): number {
  return doc.documentElement.classList.contains("desktop-embed") ? Math.min(width, EMBED_MAX_WIDTH) : width;
}

export interface EmbedDeps {
  query: EmbedQuery;
  store: PanelStore;
  storage: KeyValueStorage;
  doc: Document;
  win: Window;
  createClient: () => PanelConnection;
  /** Re-applies language and theme after they were stored. */
  applyLook?: () => void;
  lang?: () => "zh" | "en";
  setTimer?: (fn: () => void, ms: number) => unknown;
  clearTimer?: (handle: unknown) => void;
  now?: () => number;
}

export interface EmbedSession {
  client(): PanelConnection | null;
  deviceName(): string;
  stop(): void;
}

export function startEmbed(deps: EmbedDeps): EmbedSession {
  const { query, store, storage, doc, win } = deps;
  const setTimer = deps.setTimer ?? ((fn, ms) => win.setTimeout(fn, ms));
  const clearTimer = deps.clearTimer ?? ((h) => win.clearTimeout(h as number));
  const lang = deps.lang ?? (() => (query.lang === "en" ? "en" : "zh"));
  const now = deps.now ?? Date.now;

  try {
    storage.setItem("lang_pref", JSON.stringify(query.lang));
    storage.setItem("theme_pref", JSON.stringify(query.theme));
  } catch {
    // The look still follows the query for this run.
  }
  deps.applyLook?.();
  const undoTouch = "ontouchstart" in win ? () => {} : installMouseTouch(doc);
  doc.documentElement.classList.add("desktop-embed");

  let current: PanelConnection | null = null;
  let retry: unknown = null;
  let stopped = false;
  let device = "";

  const onConnected = (connection: PanelConnection) => {
    const server = connection.server;
    if (server?.hostname) device = server.hostname;
    if (server?.os) store.rememberOs(server.os);
    store.convertStoredActions(server?.os || store.serverOs());
    syncToServer(connection, store, false, now);
  };

  const onMessage = (connection: PanelConnection, message: unknown) => {
    // Server events arrive as {"type": "event", "data": {"name": ..., "modes": bundle}}.
    if (!isObject(message) || message.type !== "event" || !isObject(message.data)) return;
    const { name, modes } = message.data;
    if (name === "modes_updated") {
      applyServerCopy(store, modes, lang());
    } else if (name === "modes_import") {
      if (applyDesktopImport(store, modes, lang()) > 0) syncToServer(connection, store, true, now);
    }
  };

  const start = () => {
    retry = null;
    if (stopped) return;
    // Forget the old client before closing it, so that its own "close" schedules nothing.
    const old = current;
    current = null;
    old?.close();
    const connection = deps.createClient();
    current = connection;
    connection.reconnectMax = EMBED_RECONNECT_MAX;
    const mine = (fn: () => void) => () => {
      if (current === connection && !stopped) fn();
    };
    connection.on("ready", mine(() => onConnected(connection)));
    connection.on("reconnected", mine(() => onConnected(connection)));
    connection.on("message", (message: unknown) => {
      if (current === connection && !stopped) onMessage(connection, message);
    });
    connection.on(
      "close",
      mine(() => {
        if (retry === null) retry = setTimer(start, EMBED_RETRY_MS);
      }),
    );
    connection.connect({ ip: "127.0.0.1", port: query.port, token: query.token });
  };

  const onHidden = () => {
    if (doc.visibilityState !== "hidden") return;
    win.dispatchEvent(new Event(APP_HIDE));
    if (current?.ready) current.send("mouse_up", { button: "left" });
  };
  doc.addEventListener("visibilitychange", onHidden);

  start();

  return {
    client: () => current,
    deviceName: () => device,
    stop: () => {
      stopped = true;
      if (retry !== null) clearTimer(retry);
      retry = null;
      doc.removeEventListener("visibilitychange", onHidden);
      undoTouch();
      current?.close();
      current = null;
    },
  };
}
