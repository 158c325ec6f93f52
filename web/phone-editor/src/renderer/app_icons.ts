// Icons of the desktop's launchable items, asked of the server once and kept in memory and in the client's
// storage under the server's host name, the item's id and its name. At most two asks are out at a time.
import { isObject } from "../panels/records";
import type { KeyValueStorage } from "../panels/store";

export interface IconClient {
  readonly server: { hostname?: string } | null;
  has(capability: string): boolean;
  request(
    type: string,
    data: unknown,
    handlers: { onSuccess?: (message: { data?: unknown }) => void; onError?: (message: { data?: unknown }) => void },
  ): unknown;
}

export const MAX_ICON_REQUESTS = 2;
const NO_ICON_CODES = ["UNSUPPORTED", "APP_NOT_ALLOWED"];

/** A picture address; null when the server has none; a promise while it is being asked for. */
export type IconAnswer = string | null | Promise<string | null>;

export class AppIcons {
  private readonly memory = new Map<string, string | null>();
  private readonly pending = new Map<string, Promise<string | null>>();
  private readonly queue: (() => void)[] = [];
  private running = 0;

  constructor(private readonly storage: KeyValueStorage) {}

  private stored(key: string): string | null | undefined {
    try {
      if (this.storage.getItem(`${key}:none`) === "1") return null;
      const url = this.storage.getItem(key);
      return url && url.startsWith("data:image/png;base64,") ? url : undefined;
    } catch {
      return undefined;
    }
  }

  private remember(key: string, url: string | null): void {
    this.memory.set(key, url);
    try {
      if (url === null) {
        this.storage.setItem(key, "");
        this.storage.setItem(`${key}:none`, "1");
      } else {
        this.storage.setItem(key, url);
      }
    } catch {
      // The memory copy still serves this run.
    }
  }

  iconFor(client: IconClient | null, item: { id: string; name: string }): IconAnswer {
    const host = client?.server?.hostname ?? "";
    const key = `appicon:${host}|${item.id}|${item.name}`;
    if (this.memory.has(key)) return this.memory.get(key)!;
    const stored = this.stored(key);
    if (stored !== undefined) {
      this.memory.set(key, stored);
      return stored;
    }
    const shared = this.pending.get(key);
    if (shared) return shared;
    if (!client || !client.has("app_icons")) return null;
    let resolve!: (url: string | null) => void;
    const ask = new Promise<string | null>((r) => {
      resolve = r;
    });
    // Registered before the request goes out: a reply given at once must still find and clear it.
    this.pending.set(key, ask);
    const run = () => {
      this.running++;
      let settled = false;
      const done = (url: string | null, keep: boolean) => {
        if (settled) return;
        settled = true;
        if (keep) this.remember(key, url);
        this.pending.delete(key);
        this.running--;
        this.queue.shift()?.();
        resolve(url);
      };
      try {
        client.request("app_icon", { app_id: item.id }, {
          onSuccess: (message) => {
            const png = isObject(message.data) ? message.data.png : undefined;
            if (typeof png === "string" && png !== "") done(`data:image/png;base64,${png}`, true);
            else done(null, true);
          },
          onError: (message) => {
            const code = isObject(message.data) ? message.data.code : undefined;
            done(null, typeof code === "string" && NO_ICON_CODES.includes(code));
          },
        });
      } catch {
        done(null, false);
      }
    };
    if (this.running < MAX_ICON_REQUESTS) run();
    else this.queue.push(run);
    return ask;
  }
}
