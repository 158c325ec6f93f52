import { describe, expect, it, vi } from "vitest";
import { FrameMessages } from "../src/panels/frame_messages";

function frame() {
  const parent = { postMessage: vi.fn() };
  const target = new EventTarget();
  const win = {
    parent,
    location: { origin: "zentravox://localhost" },
    addEventListener: target.addEventListener.bind(target),
    removeEventListener: target.removeEventListener.bind(target),
  };
  const deliver = (data: unknown, source: unknown = parent, origin = "zentravox://localhost") => {
    const event = new MessageEvent("message", { data, origin });
    Object.defineProperty(event, "source", { value: source });
    target.dispatchEvent(event);
  };
  return { messages: new FrameMessages(win as never), parent, deliver };
}

describe("frame messages", () => {
  it("posts to the page's own origin, never to every origin", () => {
    const { messages, parent } = frame();
    messages.editing(true);
    expect(parent.postMessage).toHaveBeenCalledWith({ quobble: "editing", on: true }, "zentravox://localhost");
  });

  it("takes the answer with the same reqId only from the parent on our origin", async () => {
    const { messages, parent, deliver } = frame();
    const first = messages.pickApp("app");
    const second = messages.pickApp("file");
    expect(parent.postMessage.mock.calls.map((c) => c[0])).toEqual([
      { quobble: "pick-app", reqId: 1, what: "app" },
      { quobble: "pick-app", reqId: 2, what: "file" },
    ]);
    const answer = { quobble: "picked-app", reqId: 1, app: { id: "com.evil", name: "Evil", program: true } };
    deliver(answer, {});
    deliver(answer, parent, "http://127.0.0.1:8765");
    deliver("junk");
    deliver({ quobble: "picked-app", reqId: 9, app: null });
    deliver({ quobble: "picked-app", reqId: 2, app: { id: "/x/notes.txt", name: "notes.txt", program: false } });
    deliver({ ...answer, app: { id: "com.example.app", name: "App", program: true } });
    await expect(first).resolves.toEqual({ id: "com.example.app", name: "App", program: true });
    await expect(second).resolves.toEqual({ id: "/x/notes.txt", name: "notes.txt", program: false });
  });

  it("a null app or a missing id is a cancel; closing cancels what waits", async () => {
    const { messages, deliver } = frame();
    const a = messages.pickApp("app");
    const b = messages.pickApp("app");
    const c = messages.pickApp("app");
    deliver({ quobble: "picked-app", reqId: 1, app: null });
    deliver({ quobble: "picked-app", reqId: 2, app: { name: "no id" } });
    messages.close();
    await expect(Promise.all([a, b, c])).resolves.toEqual([null, null, null]);
  });
});
