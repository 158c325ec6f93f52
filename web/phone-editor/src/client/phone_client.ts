// The connection client of the panel editor and of the phone companion: one WebSocket to a computer's
// phone server, with the hello and pairing exchange, pings, reconnects on a growing delay, requests matched
// to their replies, and the server's capabilities for the pages.
//
// Handshake: the server's first "hello" says whether it wants pairing; the client answers with
// "client_hello" and the token, and after the "ack" reads the server's capabilities from the full "hello"
// that follows (a server whose first hello already listed them is ready at the ack). Without any hello
// within `helloTimeout` a client without token falls back to protocol 1; with a token it gives up.
//
// Nothing here logs the target as given or the token: an editor's frame address carries the token.

import { host_port, read_phone_target, socket_url, type PhoneTarget } from "./address";
import { sanitize_hello, type ServerInfo } from "./hello";
import {
  browserSocketFactory,
  consoleLog,
  SOCKET_OPEN,
  systemClock,
  type ClientClock,
  type ClientLog,
  type ClientSocket,
  type SocketFactory,
} from "./platform";
import { client_text, type ClientLanguage, type ClientTextKey } from "./texts";

export interface ServerMessage {
  type: string;
  // Present only when the server echoed a non-empty request id.
  id?: string;
  data: Record<string, unknown>;
  [other: string]: unknown;
}

export interface ReadyInfo {
  protocol: 1 | 2;
  caps: string[];
  server: ServerInfo | null;
}

export interface Latency {
  rttMs: number | null;
  updatedAt: number | null;
}

export interface ClientEvents {
  ready: ReadyInfo;
  reconnected: ReadyInfo;
  reconnecting: { attempt: number; max: number };
  // Every message without an event of its own; a text that is not a JSON object comes as it is.
  message: unknown;
  ack: ServerMessage;
  server_error: ServerMessage;
  pong: ServerMessage;
  latency: Latency;
  auth_failed: ServerMessage;
  // Only before the first ready.
  error: { msg: string };
  close: undefined;
}

export type ClientEventName = keyof ClientEvents;
export type ClientListener<E extends ClientEventName> = (payload: ClientEvents[E]) => void;

export interface RequestHandlers {
  // The first reply carrying the request's id: an "ack" or any other message but "error".
  onSuccess?: (message: ServerMessage) => void;
  // An "error" reply, or the client's own TIMEOUT error after `requestTimeout`.
  onError?: (message: ServerMessage) => void;
}

export interface ClientOptions {
  clock?: ClientClock;
  socketFactory?: SocketFactory;
  log?: ClientLog;
  language?: () => ClientLanguage;
  // The panel editor inside the desktop program pairs as "desktop"; everything else as "unknown".
  embed?: boolean;
}

export const PROTOCOL_1_CAPS: readonly string[] = ["keyboard", "mouse", "text"];
// The embed mode's `reconnectMax`: the editor's frame never gives up on its own computer.
export const EMBED_RECONNECT_MAX = 1_000_000_000;
export const CLIENT_APP_VERSION = "2.0.0";

// Request ids run for the life of the page, shared by every client on it.
let request_counter = 0;
export function next_request_id(): string {
  request_counter += 1;
  return `c${request_counter}`;
}

type Phase = "idle" | "opening" | "hello" | "ack" | "full_hello" | "ready" | "waiting" | "closed";

interface PendingRequest {
  handlers: RequestHandlers;
  timer: unknown;
}

function is_object(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

export class PhoneClient {
  caps: string[] = [];
  server: ServerInfo | null = null;
  protocol: 1 | 2 = 2;
  token = "";
  ready = false;
  latency: Latency = { rttMs: null, updatedAt: null };

  helloTimeout = 3000;
  pingInterval = 5000;
  heartbeatTimeout = 12000;
  reconnectMax = 5;
  reconnectBase = 800;
  reconnectCap = 8000;
  requestTimeout = 6000;

  private readonly clock: ClientClock;
  private readonly socketFactory: SocketFactory;
  private readonly log: ClientLog;
  private readonly language: () => ClientLanguage;
  private readonly clientKind: string;

  private generation = 0;
  private attempt = 0;
  private helloId: string | null = null;
  private readonly pending = new Map<string, PendingRequest>();
  private lastPongAt = 0;
  private target: PhoneTarget | null = null;
  private socket: ClientSocket | null = null;
  private phase: Phase = "idle";
  private everReady = false;
  private paired = false;
  private firstHelloListedCaps = false;
  private helloTimer: unknown = null;
  private pingTimer: unknown = null;
  private reconnectTimer: unknown = null;
  private readonly listeners = new Map<ClientEventName, Set<(payload: never) => void>>();

  constructor(options: ClientOptions = {}) {
    this.clock = options.clock ?? systemClock;
    this.socketFactory = options.socketFactory ?? browserSocketFactory;
    this.log = options.log ?? consoleLog;
    this.language = options.language ?? (() => "zh");
    this.clientKind = options.embed ? "desktop" : "unknown";
    if (options.embed) this.reconnectMax = EMBED_RECONNECT_MAX;
  }

  // Connects to a target object {ip, port, token} or an address text; a previous connection of this
  // client ends quietly. An unreadable target raises "error" on the next turn and opens nothing.
  connect(target: unknown): this {
    this.shutdown();
    this.everReady = false;
    this.attempt = 0;
    const read = read_phone_target(target);
    if (!read) {
      this.target = null;
      const generation = this.generation;
      this.clock.setTimeout(() => {
        if (generation === this.generation) this.emit("error", { msg: this.text("invalidAddress") });
      }, 0);
      return this;
    }
    this.target = read;
    this.token = read.token;
    this.open();
    return this;
  }

  has(capability: string): boolean {
    return (this.protocol === 1 ? PROTOCOL_1_CAPS : this.caps).includes(capability);
  }

  // Fire and forget; false when no open socket took it.
  send(type: string, data: unknown = {}): boolean {
    return this.write(this.protocol === 2 ? { v: 2, type, data } : { type, data });
  }

  // Sends with a fresh id and returns it; with handlers, the first reply carrying the id settles it.
  request(type: string, data: unknown = {}, handlers?: RequestHandlers): string {
    const id = next_request_id();
    if (handlers) {
      const timer = this.clock.setTimeout(() => {
        const entry = this.pending.get(id);
        if (!entry) return;
        this.pending.delete(id);
        const msg = this.text("requestTimeout");
        this.call(() => entry.handlers.onError?.({ type: "error", id, data: { code: "TIMEOUT", msg } }));
      }, this.requestTimeout);
      this.pending.set(id, { handlers, timer });
    }
    this.write(this.protocol === 2 ? { v: 2, type, id, data } : { type, id, data });
    return id;
  }

  on<E extends ClientEventName>(event: E, listener: ClientListener<E>): this {
    let set = this.listeners.get(event);
    if (!set) {
      set = new Set();
      this.listeners.set(event, set);
    }
    set.add(listener as (payload: never) => void);
    return this;
  }

  off<E extends ClientEventName>(event: E, listener: ClientListener<E>): this {
    this.listeners.get(event)?.delete(listener as (payload: never) => void);
    return this;
  }

  clearListeners(): this {
    this.listeners.clear();
    return this;
  }

  // Ends everything, quietly: no "close" is raised for a close the caller asked for, so a listener that
  // starts over on "close" does not answer its own restart. Pending requests are dropped uncalled and any
  // later reply is ignored.
  close(): void {
    this.shutdown();
  }

  // -- connection ------------------------------------------------------------------------------------

  private open(): void {
    const target = this.target;
    if (!target) return;
    this.generation += 1;
    const generation = this.generation;
    this.phase = "opening";
    this.helloId = null;
    this.paired = false;
    this.firstHelloListedCaps = false;
    let socket: ClientSocket;
    try {
      socket = this.socketFactory(socket_url(target));
    } catch {
      // Treated like a socket that failed at once, after this turn as a socket's own events would be.
      this.clock.setTimeout(() => {
        if (generation !== this.generation || this.phase !== "opening") return;
        if (!this.everReady) this.emit("error", { msg: this.text("connectFailed") });
        this.lost();
      }, 0);
      return;
    }
    this.socket = socket;
    const current = () => this.socket === socket && generation === this.generation;
    socket.onopen = () => {
      if (!current()) return;
      this.phase = "hello";
      this.start_hello_timer();
    };
    socket.onmessage = (event) => {
      if (current()) this.receive(event.data);
    };
    socket.onerror = () => {
      if (!current()) return;
      if (!this.everReady) this.emit("error", { msg: this.text("connectFailed") });
      if (current()) this.lost();
    };
    socket.onclose = () => {
      if (current()) this.lost();
    };
  }

  // The socket is gone (closed by either side, failed, or given up by the client): unready, then the end
  // or the next attempt.
  private lost(): void {
    this.drop_socket();
    this.clear_connection_timers();
    this.ready = false;
    this.helloId = null;
    if (!this.everReady) {
      this.finish();
      return;
    }
    this.attempt += 1;
    if (this.attempt > this.reconnectMax) {
      this.finish();
      return;
    }
    this.phase = "waiting";
    const generation = this.generation;
    const delay = Math.min(this.reconnectBase * this.attempt, this.reconnectCap);
    this.reconnectTimer = this.clock.setTimeout(() => {
      this.reconnectTimer = null;
      if (generation === this.generation && this.phase === "waiting") this.open();
    }, delay);
    this.emit("reconnecting", { attempt: this.attempt, max: this.reconnectMax });
  }

  // The client's own end, as if the caller had closed it, announced with "close".
  private finish(): void {
    this.shutdown();
    this.emit("close", undefined);
  }

  private shutdown(): void {
    this.generation += 1;
    this.phase = "closed";
    this.ready = false;
    this.helloId = null;
    this.clear_connection_timers();
    if (this.reconnectTimer !== null) this.clock.clearTimeout(this.reconnectTimer);
    this.reconnectTimer = null;
    for (const entry of this.pending.values()) this.clock.clearTimeout(entry.timer);
    this.pending.clear();
    this.drop_socket();
  }

  private drop_socket(): void {
    const socket = this.socket;
    this.socket = null;
    if (!socket) return;
    // Handlers that do nothing rather than none: some sockets report an error for a close while still
    // connecting, and an error nobody listens to must not escape.
    const ignore = () => {};
    socket.onopen = ignore;
    socket.onmessage = ignore;
    socket.onerror = ignore;
    socket.onclose = ignore;
    try {
      socket.close();
    } catch {
      // already closed
    }
  }

  private clear_connection_timers(): void {
    if (this.helloTimer !== null) this.clock.clearTimeout(this.helloTimer);
    if (this.pingTimer !== null) this.clock.clearTimeout(this.pingTimer);
    this.helloTimer = null;
    this.pingTimer = null;
  }

  private start_hello_timer(): void {
    if (this.helloTimer !== null) this.clock.clearTimeout(this.helloTimer);
    this.helloTimer = this.clock.setTimeout(() => {
      this.helloTimer = null;
      this.handshake_timed_out();
    }, this.helloTimeout);
  }

  private handshake_timed_out(): void {
    if (this.phase === "hello" && this.token === "") {
      // An old server that never says hello: the first protocol, with its three capabilities.
      this.protocol = 1;
      this.caps = [...PROTOCOL_1_CAPS];
      this.server = null;
      this.become_ready();
      return;
    }
    if (!this.everReady) this.emit("error", { msg: this.text("handshakeTimeout") });
    if (this.socket) this.lost();
  }

  private become_ready(): void {
    this.phase = "ready";
    this.ready = true;
    this.attempt = 0;
    this.lastPongAt = this.clock.now();
    const again = this.everReady;
    this.everReady = true;
    if (this.protocol === 2) this.schedule_ping();
    this.emit(again ? "reconnected" : "ready", { protocol: this.protocol, caps: [...this.caps], server: this.server });
  }

  private schedule_ping(): void {
    const generation = this.generation;
    this.pingTimer = this.clock.setTimeout(() => {
      this.pingTimer = null;
      if (generation !== this.generation || !this.ready) return;
      if (this.clock.now() - this.lastPongAt > this.heartbeatTimeout) {
        // Half-open: the socket may never report its end, so the client ends it.
        this.lost();
        return;
      }
      this.send("ping", { t: this.clock.now() });
      this.schedule_ping();
    }, this.pingInterval);
  }

  // -- messages --------------------------------------------------------------------------------------

  private receive(raw: unknown): void {
    if (typeof raw !== "string") return;  // binary messages carry nothing for the client
    let parsed: unknown;
    try {
      parsed = JSON.parse(raw);
    } catch {
      this.emit("message", raw);
      return;
    }
    if (!is_object(parsed) || typeof parsed.type !== "string") {
      this.emit("message", parsed);
      return;
    }
    const message: ServerMessage = { ...parsed, type: parsed.type, data: is_object(parsed.data) ? parsed.data : {} };
    if (typeof parsed.id === "string" && parsed.id !== "") message.id = parsed.id;
    else delete message.id;
    switch (message.type) {
      case "hello":
        this.on_hello(message);
        return;
      case "ack":
        if (message.id !== undefined && message.id === this.helloId) {
          this.on_paired();
          return;
        }
        this.settle(message, true);
        this.emit("ack", message);
        return;
      case "error":
        this.on_error(message);
        return;
      case "pong":
        this.on_pong(message);
        return;
      default:
        this.settle(message, true);
        this.emit("message", message);
    }
  }

  private on_hello(message: ServerMessage): void {
    if (this.phase === "opening" || this.phase === "closed" || this.phase === "waiting") return;
    if (this.ready && this.protocol === 1) this.ready = false;  // the server speaks the second protocol after all
    this.protocol = 2;
    this.server = sanitize_hello(message.data);
    this.caps = this.server.caps;
    if (this.ready || this.phase === "ack") return;  // a later hello only refreshes what the server offers
    if (this.helloTimer !== null) this.clock.clearTimeout(this.helloTimer);
    this.helloTimer = null;
    if (this.paired) {
      this.become_ready();
      return;
    }
    if (!this.server.auth_required) {
      this.become_ready();
      return;
    }
    this.firstHelloListedCaps = Array.isArray(message.data.caps);
    this.helloId = next_request_id();
    this.phase = "ack";
    this.write({
      v: 2,
      type: "client_hello",
      id: this.helloId,
      data: {
        protocol: 2,
        client: this.clientKind,
        app_version: CLIENT_APP_VERSION,
        token: this.token,
        features: ["modes_import"],
      },
    });
    this.start_hello_timer();
  }

  private on_paired(): void {
    this.helloId = null;
    this.paired = true;
    if (this.firstHelloListedCaps) {
      if (this.helloTimer !== null) this.clock.clearTimeout(this.helloTimer);
      this.helloTimer = null;
      this.become_ready();
      return;
    }
    // The capabilities come with the full hello that follows the ack.
    this.phase = "full_hello";
    this.start_hello_timer();
  }

  private on_error(message: ServerMessage): void {
    if (message.id !== undefined && message.id === this.helloId) this.helloId = null;
    else this.settle(message, false);
    this.emit("server_error", message);
    if (message.data.code !== "AUTH_FAILED") return;
    if (this.everReady) {
      // The computer no longer takes this token: nothing to retry on the client's own schedule.
      this.finish();
      return;
    }
    this.emit("auth_failed", message);
  }

  private on_pong(message: ServerMessage): void {
    const now = this.clock.now();
    this.lastPongAt = now;
    const t = message.data.t;
    if (typeof t === "number" && Number.isFinite(t)) {
      const rtt = Math.max(0, Math.round(now - t));
      this.latency = { rttMs: rtt, updatedAt: now };
      const line = `[latency] websocket_rtt=${rtt}ms target=${this.target ? host_port(this.target) : ""}`;
      if (rtt >= 120) this.log.warn(line);
      else this.log.info(line);
      this.emit("latency", { ...this.latency });
    }
    this.emit("pong", message);
  }

  private settle(message: ServerMessage, success: boolean): void {
    if (message.id === undefined) return;
    const entry = this.pending.get(message.id);
    if (!entry) return;  // not ours, already settled or timed out
    this.pending.delete(message.id);
    this.clock.clearTimeout(entry.timer);
    this.call(() => (success ? entry.handlers.onSuccess : entry.handlers.onError)?.(message));
  }

  private write(envelope: Record<string, unknown>): boolean {
    const socket = this.socket;
    if (!socket || socket.readyState !== SOCKET_OPEN) return false;
    try {
      socket.send(JSON.stringify(envelope));
      return true;
    } catch {
      return false;
    }
  }

  private emit<E extends ClientEventName>(event: E, payload: ClientEvents[E]): void {
    const set = this.listeners.get(event);
    if (!set) return;
    for (const listener of [...set]) this.call(() => (listener as ClientListener<E>)(payload));
  }

  // A failing listener or handler must not break the connection.
  private call(action: () => void): void {
    try {
      action();
    } catch (error) {
      this.log.warn(`[client] listener failed: ${error instanceof Error ? error.message : String(error)}`);
    }
  }

  private text(key: ClientTextKey): string {
    return client_text(key, this.language());
  }
}

// A fresh client connected to `target`.
export function connect(target: unknown, options: ClientOptions = {}): PhoneClient {
  return new PhoneClient(options).connect(target);
}
