// One bridge stand-in for the tests: records every call, answers from scripted handlers (an unscripted
// command fails as the program answers commands it does not have yet), pushes events and drags.
type Handler = (args: Record<string, unknown>) => unknown;

export class MockBridge {
  calls: { name: string; args: Record<string, unknown> }[] = [];
  themes: unknown[] = [];
  private handlers = new Map<string, Handler>();
  private listeners = new Map<string, Set<(payload: unknown) => void>>();
  private drags = new Set<(event: unknown) => void>();

  answer(name: string, handler: Handler | unknown): this {
    this.handlers.set(name, typeof handler === "function" ? (handler as Handler) : () => handler);
    return this;
  }

  fail(name: string, message: string): this {
    return this.answer(name, () => Promise.reject(message));
  }

  calls_of(name: string) {
    return this.calls.filter((c) => c.name === name);
  }

  emit(event: string, payload: unknown): void {
    for (const listener of [...(this.listeners.get(event) ?? [])]) listener(payload);
  }

  drag(event: unknown): void {
    for (const handler of [...this.drags]) handler(event);
  }

  install(): this {
    const self = this;
    const bridge = {
      appVersion: "1.0.0",
      invoke(name: string, args: Record<string, unknown>) {
        self.calls.push({ name, args: JSON.parse(JSON.stringify(args ?? {})) });
        const handler = self.handlers.get(name);
        if (!handler) return Promise.reject(`Command ${name} not found`);
        try {
          return Promise.resolve(handler(args ?? {}));
        } catch (error) {
          return Promise.reject(error instanceof Error ? error.message : String(error));
        }
      },
      listen(event: string, callback: (payload: unknown) => void) {
        if (!self.listeners.has(event)) self.listeners.set(event, new Set());
        self.listeners.get(event)!.add(callback);
        return () => self.listeners.get(event)?.delete(callback);
      },
      onDragDrop(handler: (event: unknown) => void) {
        self.drags.add(handler);
        return () => self.drags.delete(handler);
      },
      setWindowTheme(theme: unknown) {
        self.themes.push(theme);
      },
    };
    (window as unknown as Record<string, unknown>).__ZENTRAVOX_BRIDGE__ = bridge;
    return this;
  }

  uninstall(): void {
    delete (window as unknown as Record<string, unknown>).__ZENTRAVOX_BRIDGE__;
  }
}

// A promise the test settles by hand, for answers that arrive later.
export function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}
