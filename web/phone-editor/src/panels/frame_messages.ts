// Messages between the editor's frame and the desktop's Phone page that hosts it. Both are served from the
// program's own origin, so messages name that origin as their target (never "*"), and the frame takes answers
// only from its parent window on that origin.
import { isObject } from "./records";

export interface PickedApp {
  id: string;
  name: string;
  program: boolean;
}

type FrameWindow = Pick<Window, "parent" | "addEventListener" | "removeEventListener"> & {
  location: { origin: string };
};

export class FrameMessages {
  private nextReqId = 1;
  private readonly waiting = new Map<number, (app: PickedApp | null) => void>();
  private readonly listener = (event: MessageEvent) => this.receive(event);

  constructor(private readonly win: FrameWindow) {
    win.addEventListener("message", this.listener as EventListener);
  }

  /** Whether a hosting page exists at all (a frame, not a top-level page). */
  get framed(): boolean {
    return this.win.parent !== (this.win as unknown);
  }

  private post(data: Record<string, unknown>): void {
    if (!this.framed) return;
    this.win.parent.postMessage(data, this.win.location.origin);
  }

  /** Tells the hosting page whether the editor page is showing. */
  editing(on: boolean): void {
    this.post({ quobble: "editing", on });
  }

  /** Asks the desktop to choose an application or a file; null when cancelled. */
  pickApp(what: "app" | "file"): Promise<PickedApp | null> {
    if (!this.framed) return Promise.resolve(null);
    const reqId = this.nextReqId++;
    return new Promise((resolve) => {
      this.waiting.set(reqId, resolve);
      this.post({ quobble: "pick-app", reqId, what });
    });
  }

  private receive(event: MessageEvent): void {
    if (event.source !== this.win.parent || event.origin !== this.win.location.origin) return;
    const data: unknown = event.data;
    if (!isObject(data) || data.quobble !== "picked-app" || typeof data.reqId !== "number") return;
    const resolve = this.waiting.get(data.reqId);
    if (!resolve) return;
    this.waiting.delete(data.reqId);
    const app = data.app;
    if (!isObject(app) || typeof app.id !== "string" || app.id === "") {
      resolve(null);
      return;
    }
    resolve({ id: app.id, name: typeof app.name === "string" ? app.name : app.id, program: app.program === true });
  }

  close(): void {
    this.win.removeEventListener("message", this.listener as EventListener);
    for (const resolve of this.waiting.values()) resolve(null);
    this.waiting.clear();
  }
}
