import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { Feedback } from "../src/state/feedback";
import { LearnedKeys, type LearnedKey } from "../src/state/learned_keys";

beforeEach(() => vi.useFakeTimers());
afterEach(() => {
  vi.useRealTimers();
  document.body.innerHTML = "";
});

describe("feedback and toasts", () => {
  it.each([
    [false, 6000],
    [true, 10000],
  ])("with a dialog open, a toast (error %s) lives %i ms", (isError, life) => {
    document.body.innerHTML = '<div class="zx-modal-backdrop"></div>';
    const feedback = new Feedback();
    feedback.notify("已保存", isError);
    expect(feedback.message.get()).toEqual({ text: "已保存", isError });
    expect(feedback.toast.get()?.text).toBe("已保存");
    vi.advanceTimersByTime(life - 1);
    expect(feedback.toast.get()).not.toBeNull();
    vi.advanceTimersByTime(1);
    expect(feedback.toast.get()).toBeNull();
  });

  it("without a dialog only the bar changes; a newer toast replaces the older one and its timer", () => {
    const feedback = new Feedback();
    feedback.notify("甲");
    expect(feedback.toast.get()).toBeNull();
    document.body.innerHTML = '<div class="zx-modal-backdrop"></div>';
    feedback.notify("错", true);
    vi.advanceTimersByTime(5000);
    feedback.notify("乙");
    vi.advanceTimersByTime(5999);
    expect(feedback.toast.get()?.text).toBe("乙");
    vi.advanceTimersByTime(1);
    expect(feedback.toast.get()).toBeNull();
  });
});

describe("learned keys", () => {
  function setup() {
    const delivered: { record: LearnedKey; at: number }[] = [];
    const keys = new LearnedKeys((record) => delivered.push({ record, at: Date.now() }));
    return { keys, delivered };
  }

  it("a release 40 ms after its press arrives 110 ms later", () => {
    const { keys, delivered } = setup();
    const start = Date.now();
    keys.handle({ trigger: "hid:7:82", down: true });
    vi.advanceTimersByTime(40);
    keys.handle({ trigger: "hid:7:82", down: false });
    vi.advanceTimersByTime(109);
    expect(delivered).toHaveLength(1);
    vi.advanceTimersByTime(1);
    expect(delivered.map((d) => [d.record.down, d.record.seq, d.at - start])).toEqual([
      [true, 1, 0],
      [false, 2, 150],
    ]);
  });

  it("drops a release never pressed, and a held-back release overtaken by a newer record", () => {
    const { keys, delivered } = setup();
    keys.handle({ trigger: "hid:7:80", down: false });
    keys.handle({ trigger: "hid:7:82" });
    keys.handle({ trigger: "hid:7:82", down: false });
    keys.handle({ trigger: "hid:7:81", down: true });
    vi.advanceTimersByTime(500);
    expect(delivered.map((d) => [d.record.trigger, d.record.down])).toEqual([
      ["hid:7:82", true],
      ["hid:7:81", true],
    ]);
  });

  it("a late release is delivered at once; mistyped events are ignored", () => {
    const { keys, delivered } = setup();
    keys.handle({ trigger: "hid:7:82", down: true, raw_packet: { press_hex: "01" } });
    vi.advanceTimersByTime(400);
    keys.handle({ trigger: "hid:7:82", down: false });
    vi.advanceTimersByTime(0);
    for (const bad of [null, 3, "x", { trigger: 5 }, { trigger: "" }]) keys.handle(bad);
    expect(delivered.map((d) => d.record.down)).toEqual([true, false]);
    expect(delivered[0].record.rawPacket).toEqual({ press_hex: "01" });
  });
});
