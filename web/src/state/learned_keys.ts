// Learned keys from "learned_key" events. A release is held back until 150 ms after its press arrived,
// so a quick tap still shows as pressed; any newer record cancels a held-back release.

export interface LearnedKey {
  trigger: string;
  down: boolean;
  rawPacket: unknown;
  seq: number;
}

export const RELEASE_DELAY_MS = 150;

export class LearnedKeys {
  private held = new Map<string, number>();
  private seq = 0;
  private pending: ReturnType<typeof setTimeout> | null = null;

  constructor(private deliver: (record: LearnedKey) => void, private now: () => number = () => Date.now()) {}

  private emit(trigger: string, down: boolean, rawPacket: unknown): void {
    if (this.pending !== null) {
      clearTimeout(this.pending);
      this.pending = null;
    }
    this.seq += 1;
    this.deliver({ trigger, down, rawPacket, seq: this.seq });
  }

  handle(event: unknown): void {
    if (!event || typeof event !== "object") return;
    const e = event as { trigger?: unknown; down?: unknown; raw_packet?: unknown };
    if (typeof e.trigger !== "string" || e.trigger === "") return;
    const trigger = e.trigger;
    const raw = e.raw_packet ?? null;
    if (e.down === undefined || e.down === true) {
      this.held.set(trigger, this.now());
      this.emit(trigger, true, raw);
      return;
    }
    const pressed_at = this.held.get(trigger);
    if (pressed_at === undefined) return;
    this.held.delete(trigger);
    const delay = Math.max(0, RELEASE_DELAY_MS - (this.now() - pressed_at));
    const seq_at_release = this.seq;
    if (this.pending !== null) clearTimeout(this.pending);
    this.pending = setTimeout(() => {
      this.pending = null;
      if (this.seq !== seq_at_release) return;
      this.emit(trigger, false, raw);
    }, delay);
  }

  dispose(): void {
    if (this.pending !== null) clearTimeout(this.pending);
    this.pending = null;
  }
}
