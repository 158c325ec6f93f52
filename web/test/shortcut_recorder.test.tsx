import { cleanup, render } from "@testing-library/preact";
import { afterEach, expect, it, vi } from "vitest";
import { ShortcutRecorder } from "../src/keys/ShortcutRecorder";

afterEach(cleanup);

it("hears a key pressed right after the start click, before the page paints again", async () => {
  const onRecorded = vi.fn();
  const { container } = render(<ShortcutRecorder keys={[]} onRecorded={onRecorded} />);
  // A plain click, as a browser delivers it: the rendering that follows runs on its own, no test helper
  // flushes effects.
  (container.querySelector("[data-recorder-start]") as HTMLButtonElement).click();
  await Promise.resolve();
  const escape = new KeyboardEvent("keydown", { key: "Escape", code: "Escape", bubbles: true, cancelable: true });
  window.dispatchEvent(escape);
  expect(onRecorded).toHaveBeenCalledWith(["esc"], expect.any(String));
  expect(escape.defaultPrevented).toBe(true);
});
