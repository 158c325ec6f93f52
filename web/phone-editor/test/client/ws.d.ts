// The parts of the "ws" package the client tests use (the package ships no types of its own).
declare module "ws" {
  import type { EventEmitter } from "node:events";

  export class WebSocket extends EventEmitter {
    constructor(url: string, options?: { origin?: string });
    readonly readyState: number;
    onopen: ((event: unknown) => void) | null;
    onmessage: ((event: { data: unknown }) => void) | null;
    onerror: ((event: unknown) => void) | null;
    onclose: ((event: unknown) => void) | null;
    send(data: string): void;
    close(code?: number): void;
    terminate(): void;
  }

  export class WebSocketServer extends EventEmitter {
    constructor(options: { host?: string; port?: number });
    address(): { port: number } | string;
    clients: Set<WebSocket>;
    close(callback?: (error?: Error) => void): void;
  }
}
