// A phone server for the client tests on an npm "ws" server, speaking the phone protocol in the real
// server's order: a pairing hello on connect; for "client_hello" with the right token an "ack" and then the
// full hello; "pong" for every "ping"; AUTH_FAILED before pairing or for a wrong token (then a close).
// Scripted parts are switches on the instance; everything received is kept in order.

import { WebSocket, WebSocketServer } from "ws";

export const TOKEN = "0123456789abcdef";

export const PAIRING_HELLO = { v: 2, type: "hello", data: { auth_required: true, protocol: 2, server_app: "zentravox" } };

export const FULL_HELLO_DATA = {
  protocol: 2,
  os: "macos",
  version: "1.0.0",
  hostname: "mac-mini",
  caps: ["keyboard", "mouse", "text", "shortcut", "media", "actions", "launch_app", "clipboard", "mode_sync", "common_actions"],
  apps: [{ id: "notes", name: "Notes" }],
  auth_required: false,
  input_allowed: true,
  server_app: "zentravox",
  common_actions: ["copy", "paste"],
};

export interface Received {
  connection: number;
  message: Record<string, unknown>;
}

export class ProtocolServer {
  // Switches a case may turn.
  sendHello = true;
  answerPings = true;
  sendFullHello = true;
  // The first hello as a server of the older kind sends it: everything at once, pairing still required.
  helloListsCaps = false;
  // Sent right after the pairing ack when set: once the client reports it, the ack has been read.
  afterAck: unknown = null;
  // Called for every message after pairing that is not ping or client_hello.
  onRequest: ((message: Record<string, unknown>, socket: WebSocket) => void) | null = null;

  readonly received: Received[] = [];
  readonly sockets: WebSocket[] = [];
  closedConnections = 0;

  private constructor(private readonly server: WebSocketServer, readonly port: number) {
    server.on("connection", (socket: WebSocket) => this.accept(socket));
  }

  static start(port = 0): Promise<ProtocolServer> {
    return new Promise((resolve, reject) => {
      const server = new WebSocketServer({ host: "127.0.0.1", port });
      server.once("error", reject);
      server.once("listening", () => {
        const address = server.address();
        resolve(new ProtocolServer(server, typeof address === "string" ? port : address.port));
      });
    });
  }

  // The latest connection.
  get socket(): WebSocket {
    return this.sockets[this.sockets.length - 1];
  }

  sendJson(value: unknown, socket: WebSocket = this.socket): void {
    socket.send(typeof value === "string" ? value : JSON.stringify(value));
  }

  messagesOfType(type: string): Record<string, unknown>[] {
    return this.received.filter((r) => r.message.type === type).map((r) => r.message);
  }

  // Stops listening and drops every connection.
  close(): Promise<void> {
    for (const socket of this.sockets) socket.terminate();
    return new Promise((resolve) => this.server.close(() => resolve()));
  }

  private accept(socket: WebSocket): void {
    const connection = this.sockets.length;
    this.sockets.push(socket);
    // A server that says no hello is one of the first protocol, which knows no pairing.
    let paired = !this.sendHello;
    socket.on("close", () => {
      this.closedConnections += 1;
    });
    socket.on("message", (raw: Buffer) => {
      let message: Record<string, unknown>;
      try {
        message = JSON.parse(raw.toString());
      } catch {
        return;
      }
      this.received.push({ connection, message });
      const id = typeof message.id === "string" && message.id !== "" ? { id: message.id } : {};
      const data = (message.data ?? {}) as Record<string, unknown>;
      if (message.type === "ping") {
        if (this.answerPings) this.sendJson({ v: 2, type: "pong", data: "t" in data ? { t: data.t } : {} }, socket);
        return;
      }
      if (message.type === "client_hello") {
        if (data.token !== TOKEN) {
          this.sendJson({ v: 2, type: "error", ...id, data: { code: "AUTH_FAILED", msg: "配对码错误" } }, socket);
          socket.close();
          return;
        }
        paired = true;
        this.sendJson({ v: 2, type: "ack", ...id, data: { ok: true } }, socket);
        if (this.afterAck !== null) this.sendJson(this.afterAck, socket);
        if (this.sendFullHello && !this.helloListsCaps) this.sendJson({ v: 2, type: "hello", data: FULL_HELLO_DATA }, socket);
        return;
      }
      if (!paired) {
        this.sendJson({ v: 2, type: "error", ...id, data: { code: "AUTH_FAILED", msg: "请先配对" } }, socket);
        return;
      }
      this.onRequest?.(message, socket);
    });
    if (!this.sendHello) return;
    if (this.helloListsCaps) this.sendJson({ v: 2, type: "hello", data: { ...FULL_HELLO_DATA, auth_required: true } }, socket);
    else this.sendJson(PAIRING_HELLO, socket);
  }
}

// Polls with real time; the protocol's own time runs on the fake clock.
export async function until(predicate: () => boolean, what = "condition", timeoutMs = 10_000): Promise<void> {
  const deadline = Date.now() + timeoutMs;
  while (!predicate()) {
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 5));
  }
}

// Lets queued socket events run.
export function settle(ms = 50): Promise<void> {
  return new Promise((resolve) => setTimeout(resolve, ms));
}
