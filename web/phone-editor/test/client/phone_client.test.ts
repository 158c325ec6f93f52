// @vitest-environment node
// The connection client against a phone server on an npm "ws" server over loopback, with the client's
// time on a fake clock: sockets are real, every timer of the protocol runs only when a case advances it.

import { afterEach, describe, expect, it, vi } from "vitest";
import { WebSocket } from "ws";

import type { ClientSocket } from "../../src/client/platform";
import {
  EMBED_RECONNECT_MAX,
  PhoneClient,
  type ClientEventName,
  type ClientOptions,
  type ServerMessage,
} from "../../src/client/phone_client";
import { FakeClock } from "./fake_clock";
import { FULL_HELLO_DATA, ProtocolServer, TOKEN, settle, until } from "./protocol_server";

interface Opened {
  url: string;
  at: number;
}

interface Seen {
  event: ClientEventName;
  payload: unknown;
  at: number;
}

const ALL_EVENTS: ClientEventName[] = [
  "ready",
  "reconnected",
  "reconnecting",
  "message",
  "ack",
  "server_error",
  "pong",
  "latency",
  "auth_failed",
  "error",
  "close",
];

class Harness {
  readonly clock = new FakeClock();
  readonly opened: Opened[] = [];
  readonly logs: string[] = [];
  readonly seen: Seen[] = [];
  readonly client: PhoneClient;

  constructor(options: ClientOptions = {}) {
    this.client = new PhoneClient({
      clock: this.clock,
      socketFactory: (url) => {
        this.opened.push({ url, at: this.clock.now() });
        return new WebSocket(url) as unknown as ClientSocket;
      },
      log: { info: (text) => this.logs.push(`info ${text}`), warn: (text) => this.logs.push(`warn ${text}`) },
      ...options,
    });
    for (const event of ALL_EVENTS) {
      this.client.on(event, (payload: unknown) => this.seen.push({ event, payload, at: this.clock.now() }));
    }
  }

  events(event?: ClientEventName): Seen[] {
    return event ? this.seen.filter((s) => s.event === event) : this.seen;
  }

  names(): ClientEventName[] {
    return this.seen.map((s) => s.event);
  }

  async untilEvent(event: ClientEventName, count = 1): Promise<Seen> {
    await until(() => this.events(event).length >= count, `"${event}" #${count}`);
    return this.events(event)[count - 1];
  }
}

// A message the test server sends after the pairing ack, so that a case knows the ack was read.
const MARKER = { v: 2, type: "marker", data: {} };

const servers: ProtocolServer[] = [];
const harnesses: Harness[] = [];

async function server(): Promise<ProtocolServer> {
  const s = await ProtocolServer.start();
  servers.push(s);
  return s;
}

function harness(options: ClientOptions = {}): Harness {
  const h = new Harness(options);
  harnesses.push(h);
  return h;
}

// A paired, ready client.
async function ready(options: ClientOptions = {}): Promise<{ s: ProtocolServer; h: Harness }> {
  const s = await server();
  const h = harness(options);
  h.client.connect({ ip: "127.0.0.1", port: s.port, token: TOKEN });
  await h.untilEvent("ready");
  return { s, h };
}

afterEach(async () => {
  for (const h of harnesses.splice(0)) h.client.close();
  for (const s of servers.splice(0)) await s.close();
  vi.restoreAllMocks();
});

describe("handshake", () => {
  it("pairs with the token and is ready with the capabilities of the full hello after the ack", async () => {
    const s = await server();
    s.sendFullHello = false;
    s.afterAck = MARKER;
    const h = harness();
    h.client.connect(`quobble://127.0.0.1:${s.port}?token=${TOKEN}`);
    await h.untilEvent("message");
    const [hello] = s.messagesOfType("client_hello");
    expect(hello).toEqual({
      v: 2,
      type: "client_hello",
      id: expect.stringMatching(/^c\d+$/),
      data: { protocol: 2, client: "unknown", app_version: "2.0.0", token: TOKEN, features: ["modes_import"] },
    });
    // The ack alone makes nothing ready: the pairing hello named no capabilities.
    expect(h.client.ready).toBe(false);
    expect(h.client.has("mode_sync")).toBe(false);
    s.sendJson({ v: 2, type: "hello", data: FULL_HELLO_DATA });
    const seen = await h.untilEvent("ready");
    expect(seen.payload).toEqual({ protocol: 2, caps: FULL_HELLO_DATA.caps, server: expect.objectContaining({ hostname: "mac-mini" }) });
    expect(h.client.has("mode_sync")).toBe(true);
    expect(h.client.server?.apps).toEqual([{ id: "notes", name: "Notes" }]);
    expect(h.names()).toEqual(["message", "ready"]);
    expect(h.opened).toEqual([{ url: `ws://127.0.0.1:${s.port}`, at: expect.any(Number) }]);
  });

  it("is ready at the ack when the first hello already listed the capabilities", async () => {
    const s = await server();
    s.helloListsCaps = true;
    const h = harness({ embed: true });
    h.client.connect({ ip: "127.0.0.1", port: s.port, token: TOKEN });
    await h.untilEvent("ready");
    expect(s.messagesOfType("client_hello")[0].data).toMatchObject({ client: "desktop" });
    expect(h.client.has("mode_sync")).toBe(true);
    expect(h.client.reconnectMax).toBe(EMBED_RECONNECT_MAX);
  });

  it("without hello and without token falls back to the first protocol after 3 s", async () => {
    const s = await server();
    s.sendHello = false;
    const h = harness();
    h.client.connect(`127.0.0.1:${s.port}`);
    await until(() => h.clock.pending() === 1, "the hello timer of the open socket");
    h.clock.advance(2999);
    expect(h.client.ready).toBe(false);
    h.clock.advance(1);
    expect(h.events("ready").map((e) => e.payload)).toEqual([{ protocol: 1, caps: ["keyboard", "mouse", "text"], server: null }]);
    expect(h.client.has("text")).toBe(true);
    expect(h.client.has("mode_sync")).toBe(false);
    h.client.send("text", { text: "hi" });
    await until(() => s.received.length === 1, "text");
    // The first protocol knows no envelope version and no pings.
    expect(s.received[0].message).toEqual({ type: "text", data: { text: "hi" } });
    h.clock.advance(30_000);
    await settle();
    expect(s.messagesOfType("ping")).toEqual([]);
    expect(h.client.ready).toBe(true);
  });

  it("with a token gives up after 3 s without hello, and when the full hello never follows the ack", async () => {
    for (const silent of ["hello", "full hello"]) {
      const s = await server();
      if (silent === "hello") {
        s.sendHello = false;
      } else {
        s.sendFullHello = false;
        s.afterAck = MARKER;
      }
      const h = harness();
      h.client.connect(`127.0.0.1:${s.port} ${TOKEN}`);
      if (silent === "hello") await until(() => h.clock.pending() === 1, "the hello timer of the open socket");
      else await h.untilEvent("message");
      const names = () => h.names().filter((name) => name !== "message");
      h.clock.advance(2999);
      expect(names()).toEqual([]);
      h.clock.advance(1);
      expect(names()).toEqual(["error", "close"]);
      expect(h.events("error")[0].payload).toEqual({ msg: "握手超时" });
      await until(() => s.closedConnections === 1, "the socket's end at the server");
      h.clock.advance(60_000);
      expect(h.opened.length).toBe(1);
    }
  });

  it("a wrong token fails the pairing and ends in close without any retry", async () => {
    const s = await server();
    const h = harness();
    h.client.connect({ ip: "127.0.0.1", port: s.port, token: "ffffffffffffffff" });
    await h.untilEvent("close");
    expect(h.names()).toEqual(["server_error", "auth_failed", "close"]);
    expect((h.events("auth_failed")[0].payload as ServerMessage).data).toEqual({ code: "AUTH_FAILED", msg: "配对码错误" });
    h.clock.advance(60_000);
    expect(h.opened.length).toBe(1);
  });

  it("an unreadable address opens nothing and says so on the next turn", () => {
    const h = harness({ language: () => "en" });
    h.client.connect("192.0.2.5:70000 abcd");
    expect(h.names()).toEqual([]);
    h.clock.advance(0);
    expect(h.events("error").map((e) => e.payload)).toEqual([{ msg: "Invalid address" }]);
    expect(h.opened).toEqual([]);
  });

  it("opens a wss:// address as wss://", () => {
    const urls: string[] = [];
    const client = new PhoneClient({
      clock: new FakeClock(),
      socketFactory: (url) => {
        urls.push(url);
        return { readyState: 0, onopen: null, onmessage: null, onerror: null, onclose: null, send() {}, close() {} };
      },
    });
    client.connect("wss://192.0.2.5:8765");
    client.connect("ws://192.0.2.5:8765");
    client.close();
    expect(urls).toEqual(["wss://192.0.2.5:8765", "ws://192.0.2.5:8765"]);
  });
});

describe("keep-alive and reconnects", () => {
  it("pings every 5 s and measures the round trip", async () => {
    const { s, h } = await ready();
    h.clock.advance(5000);
    await h.untilEvent("latency");
    expect(s.messagesOfType("ping")).toEqual([{ v: 2, type: "ping", data: { t: h.clock.now() } }]);
    expect(h.client.latency).toEqual({ rttMs: 0, updatedAt: h.clock.now() });
    expect(h.logs).toEqual([`info [latency] websocket_rtt=0ms target=127.0.0.1:${s.port}`]);
    // A slow answer is worth a warning.
    s.sendJson({ v: 2, type: "pong", data: { t: h.clock.now() - 150 } });
    await h.untilEvent("latency", 2);
    expect(h.logs[1]).toBe(`warn [latency] websocket_rtt=150ms target=127.0.0.1:${s.port}`);
  });

  it("closes 12 to 17 s after the last pong, then retries at 0.8, 1.6, 2.4, 3.2 and 4.0 s and gives up", async () => {
    const { s, h } = await ready();
    h.clock.advance(5000);
    await h.untilEvent("pong");
    const lastPong = h.clock.now();
    s.answerPings = false;
    for (let i = 0; i < 20 && h.events("reconnecting").length === 0; ++i) {
      h.clock.advance(1000);
      await settle(10);
    }
    const lost = h.events("reconnecting")[0];
    expect(lost.at - lastPong).toBeGreaterThanOrEqual(12_000);
    expect(lost.at - lastPong).toBeLessThanOrEqual(17_000);
    expect(h.client.ready).toBe(false);
    await until(() => s.closedConnections === 1, "the socket's end at the server");
    await s.close();

    let failedAt = lost.at;
    for (const [index, delay] of [800, 1600, 2400, 3200, 4000].entries()) {
      h.clock.advance(delay - 1);
      expect(h.opened.length).toBe(1 + index);
      h.clock.advance(1);
      expect(h.opened.length).toBe(2 + index);
      expect(h.opened[1 + index].at - failedAt).toBe(delay);
      if (index < 4) failedAt = (await h.untilEvent("reconnecting", index + 2)).at;
    }
    await h.untilEvent("close");
    expect(h.events("reconnecting").map((e) => e.payload)).toEqual(
      [1, 2, 3, 4, 5].map((attempt) => ({ attempt, max: 5 })),
    );
    expect(h.events("error")).toEqual([]);
    h.clock.advance(60_000);
    expect(h.opened.length).toBe(6);
  });

  it("in embed mode keeps retrying with delays up to 8 s and resumes when the server returns on its port", async () => {
    const { s, h } = await ready({ embed: true });
    const port = s.port;
    await s.close();
    const lost = await h.untilEvent("reconnecting");
    let failedAt = lost.at;
    const delays = [800, 1600, 2400, 3200, 4000, 4800, 5600, 6400, 7200, 8000, 8000, 8000];
    for (const [index, delay] of delays.entries()) {
      h.clock.advance(delay);
      expect(h.opened[1 + index].at - failedAt).toBe(delay);
      failedAt = (await h.untilEvent("reconnecting", index + 2)).at;
    }
    const back = await ProtocolServer.start(port);
    servers.push(back);
    h.clock.advance(8000);
    const again = await h.untilEvent("reconnected");
    expect(again.payload).toMatchObject({ protocol: 2, caps: FULL_HELLO_DATA.caps });
    expect(back.messagesOfType("client_hello")[0].data).toMatchObject({ client: "desktop", token: TOKEN });
    expect(h.names().filter((n) => n === "close" || n === "error")).toEqual([]);
    // The count starts over after a success.
    await back.close();
    expect((await h.untilEvent("reconnecting", delays.length + 2)).payload).toEqual({ attempt: 1, max: EMBED_RECONNECT_MAX });
  });

  it("a ready connection whose token is refused later ends in close instead of retrying", async () => {
    const { s, h } = await ready();
    s.sendJson({ v: 2, type: "error", data: { code: "AUTH_FAILED", msg: "配对码错误" } });
    await h.untilEvent("close");
    expect(h.events("auth_failed")).toEqual([]);
    expect(h.events("reconnecting")).toEqual([]);
    h.clock.advance(60_000);
    expect(h.opened.length).toBe(1);
  });
});

describe("requests and stray messages", () => {
  it("settles each request by its reply or by the time-out", async () => {
    const { s, h } = await ready();
    s.onRequest = (message, socket) => {
      if (message.type === "list_apps") s.sendJson({ v: 2, type: "list_apps", id: message.id, data: { apps: [] } }, socket);
      if (message.type === "launch_app") {
        s.sendJson({ v: 2, type: "error", id: message.id, data: { code: "APP_NOT_ALLOWED", msg: "未授权的 app: x" } }, socket);
      }
    };
    const results: string[] = [];
    const record = (name: string) => ({
      onSuccess: (m: ServerMessage) => results.push(`${name} ok ${m.type}`),
      onError: (m: ServerMessage) => results.push(`${name} error ${String(m.data.code)} ${String(m.data.msg)}`),
    });
    const listId = h.client.request("list_apps", {}, record("list"));
    h.client.request("launch_app", { app_id: "x" }, record("launch"));
    h.client.request("keyboard", { key: "a" }, record("silent"));
    await until(() => results.length === 2, "two replies");
    expect(results).toEqual(["list ok list_apps", "launch error APP_NOT_ALLOWED 未授权的 app: x"]);
    expect(s.messagesOfType("list_apps")).toEqual([{ v: 2, type: "list_apps", id: listId, data: {} }]);
    h.clock.advance(5999);
    expect(results.length).toBe(2);
    h.clock.advance(1);
    expect(results[2]).toBe("silent error TIMEOUT 请求超时");
  });

  it("ignores replies for unknown ids, texts that are not JSON and unknown types", async () => {
    const { s, h } = await ready();
    const calls: string[] = [];
    const id = h.client.request("list_apps", {}, { onSuccess: () => calls.push("success"), onError: () => calls.push("error") });
    s.sendJson({ v: 2, type: "list_apps", id: "c999999", data: {} });
    s.sendJson({ v: 2, type: "ack", id: "nobody", data: { ok: true } });
    s.sendJson("{not json");
    s.sendJson({ v: 2, type: "mystery", data: [1] });
    s.sendJson([1, 2]);
    s.sendJson({ v: 2, data: {} });
    await h.untilEvent("message", 5);
    expect(h.events("message").map((e) => e.payload)).toEqual([
      { v: 2, type: "list_apps", id: "c999999", data: {} },
      "{not json",
      { v: 2, type: "mystery", data: {} },
      [1, 2],
      { v: 2, data: {} },
    ]);
    expect(calls).toEqual([]);
    expect(h.client.ready).toBe(true);
    // The pending request still gets its own reply.
    s.sendJson({ v: 2, type: "list_apps", id, data: {} });
    await until(() => calls.length === 1, "the real reply");
    expect(calls).toEqual(["success"]);
  });

  it("ignores every reply and timer after close", async () => {
    const { s, h } = await ready();
    const calls: string[] = [];
    s.onRequest = (message, socket) => {
      // The answer comes late, after the client closed.
      setTimeout(() => s.sendJson({ v: 2, type: "ack", id: message.id, data: { ok: true } }, socket), 30);
    };
    h.client.request("keyboard", { key: "a" }, { onSuccess: () => calls.push("success"), onError: () => calls.push("error") });
    await until(() => s.messagesOfType("keyboard").length === 1, "the request");
    h.client.close();
    await settle(150);
    h.clock.advance(60_000);
    expect(calls).toEqual([]);
    expect(h.names()).toEqual(["ready"]);
    expect(h.client.ready).toBe(false);
    expect(h.clock.pending()).toBe(0);
    expect(h.client.send("ping", {})).toBe(false);
  });

  it("never logs the token", async () => {
    const printed: string[] = [];
    for (const method of ["log", "info", "warn", "error", "debug"] as const) {
      vi.spyOn(console, method).mockImplementation((...args: unknown[]) => {
        printed.push(args.map(String).join(" "));
      });
    }
    const { s, h } = await ready();
    h.client.on("pong", () => {
      throw new Error("a listener that fails");
    });
    h.clock.advance(5000);
    await h.untilEvent("pong");
    s.sendJson({ v: 2, type: "pong", data: { t: 0 } });
    await h.untilEvent("pong", 2);
    await s.close();
    await h.untilEvent("reconnecting");
    h.clock.advance(800);
    await h.untilEvent("reconnecting", 2);
    const everything = [...h.logs, ...printed, ...h.opened.map((o) => o.url)].join("\n");
    expect(h.logs.length).toBeGreaterThan(0);
    expect(everything).not.toContain(TOKEN);
  });
});
