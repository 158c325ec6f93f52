// Test stand-ins shared by the editor's cases: the client storage in memory and a panel connection that
// records what it sends.
import type { KeyValueStorage } from "../src/panels/store";
import type { PanelConnection } from "../src/panels/sync";

export class MemoryStorage implements KeyValueStorage {
  data = new Map<string, string>();
  /** Keys whose next writes throw, as a full storage does; `failAll` makes every write throw. */
  failing = new Set<string>();
  failAll = false;
  getItem(key: string) {
    return this.data.get(key) ?? null;
  }
  setItem(key: string, value: string) {
    if (this.failAll || this.failing.has(key)) throw new Error("QuotaExceededError");
    this.data.set(key, value);
  }
  removeItem(key: string) {
    this.data.delete(key);
  }
  json(key: string) {
    return JSON.parse(this.data.get(key) ?? "null");
  }
}

export type RecordingConnection = PanelConnection & { ready: boolean; sent: { type: string; data: any }[] };

export function recordingConnection(ready = true, hostname = "mac"): RecordingConnection {
  const sent: { type: string; data: any }[] = [];
  return {
    ready,
    server: { hostname, os: "macos" },
    reconnectMax: 0,
    sent,
    has: () => true,
    send: (type, data) => void sent.push({ type, data }),
    connect: () => null,
    on: () => null,
    close: () => {},
  };
}
