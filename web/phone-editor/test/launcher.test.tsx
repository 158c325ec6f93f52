import { cleanup, render, waitFor } from "@testing-library/preact";
import { afterEach, describe, expect, it } from "vitest";
import { AppIcons } from "../src/renderer/app_icons";
import { AppLauncher, readItems } from "../src/renderer/launcher";
import { MemoryStorage } from "./memory";

const t = (k: string) => k;

describe("application launcher", () => {
  afterEach(cleanup);

  it("reads only items with an id, naming the rest by it", () => {
    expect(readItems([{ id: "a", name: "A" }, { id: "b" }, { id: "" }, null, "x"])).toEqual([
      { id: "a", name: "A" },
      { id: "b", name: "b" },
    ]);
    expect(readItems({})).toEqual([]);
  });

  it("shows the hello's items, then the list_apps answer limited to the control's own, and caches the list", async () => {
    const storage = new MemoryStorage();
    const client = {
      server: { hostname: "studio", apps: [{ id: "mail", name: "Mail" }] },
      has: (c: string) => c === "launch_app",
      request: (type: string, _data: unknown, handlers: { onSuccess?: (m: { data?: unknown }) => void }) => {
        expect(type).toBe("list_apps");
        queueMicrotask(() =>
          handlers.onSuccess?.({ data: { apps: [{ id: "mail", name: "Mail" }, { id: "notes", name: "Notes" }, { id: "x", name: "X" }] } }),
        );
        return "c1";
      },
    };
    const { container } = render(
      <AppLauncher client={client} ready storage={storage} icons={new AppIcons(storage)} apps={["mail", "notes"]} t={t} />,
    );
    expect(container.querySelectorAll(".al-item")).toHaveLength(1);
    await waitFor(() => expect(container.querySelectorAll(".al-item")).toHaveLength(2));
    expect(container.querySelector('[data-app="notes"] .al-letter')!.textContent).toBe("N");
    expect(JSON.parse(storage.getItem("cached_openables")!)).toHaveLength(3);
  });

  it("says what is missing when there is nothing to show", () => {
    const storage = new MemoryStorage();
    const icons = new AppIcons(storage);
    const off = render(<AppLauncher client={null} ready={false} storage={storage} icons={icons} t={t} />);
    expect(off.container.textContent).toContain("applaunch.emptyNoConnTitle");
    off.unmount();
    const client = { server: { apps: [] }, has: () => false, request: () => "" };
    const on = render(<AppLauncher client={client} ready storage={storage} icons={icons} t={t} />);
    expect(on.container.textContent).toContain("applaunch.emptyStep3");
  });
});
