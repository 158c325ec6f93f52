// What the connection client needs of its surroundings, injected so that tests drive time and sockets:
// a clock with timers, a WebSocket factory and a log.

export interface ClientClock {
  now(): number;
  setTimeout(callback: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
}

// The browser's WebSocket as far as the client uses it.
export interface ClientSocket {
  readonly readyState: number;
  onopen: ((event: unknown) => void) | null;
  onmessage: ((event: { data: unknown }) => void) | null;
  onerror: ((event: unknown) => void) | null;
  onclose: ((event: unknown) => void) | null;
  send(text: string): void;
  close(): void;
}

export type SocketFactory = (url: string) => ClientSocket;

export interface ClientLog {
  info(text: string): void;
  warn(text: string): void;
}

export const SOCKET_OPEN = 1;

export const systemClock: ClientClock = {
  now: () => Date.now(),
  setTimeout: (callback, ms) => globalThis.setTimeout(callback, ms),
  clearTimeout: (handle) => globalThis.clearTimeout(handle as ReturnType<typeof globalThis.setTimeout>),
};

export const browserSocketFactory: SocketFactory = (url) => new WebSocket(url) as unknown as ClientSocket;

export const consoleLog: ClientLog = {
  info: (text) => console.info(text),
  warn: (text) => console.warn(text),
};
