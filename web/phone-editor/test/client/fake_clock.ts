// A clock whose time moves only when a test advances it; due timers run in time order, each seeing its own
// due time as now.

import type { ClientClock } from "../../src/client/platform";

interface Timer {
  at: number;
  id: number;
  callback: () => void;
}

export class FakeClock implements ClientClock {
  private time = 1_700_000_000_000;
  private nextId = 0;
  private readonly timers = new Map<number, Timer>();

  now(): number {
    return this.time;
  }

  setTimeout(callback: () => void, ms: number): unknown {
    this.nextId += 1;
    this.timers.set(this.nextId, { at: this.time + Math.max(0, ms), id: this.nextId, callback });
    return this.nextId;
  }

  clearTimeout(handle: unknown): void {
    this.timers.delete(handle as number);
  }

  advance(ms: number): void {
    const end = this.time + ms;
    for (;;) {
      let next: Timer | undefined;
      for (const timer of this.timers.values()) {
        if (timer.at <= end && (!next || timer.at < next.at || (timer.at === next.at && timer.id < next.id))) next = timer;
      }
      if (!next) break;
      this.timers.delete(next.id);
      this.time = next.at;
      next.callback();
    }
    this.time = end;
  }

  pending(): number {
    return this.timers.size;
  }
}
