import { describe, expect, it } from "vitest";
import { AppIcons, type IconClient } from "../src/renderer/app_icons";
import { MemoryStorage } from "./memory";

function client(caps = ["app_icons"]) {
  const asked: { id: string; ok: (m: object) => void; fail: (m: object) => void }[] = [];
  const c: IconClient = {
    server: { hostname: "studio" },
    has: (cap) => caps.includes(cap),
    request: (_type, data, handlers) => {
      asked.push({ id: (data as { app_id: string }).app_id, ok: handlers.onSuccess!, fail: handlers.onError! });
      return "c1";
    },
  };
  return { c, asked };
}

describe("application icons", () => {
  it("asks at most two at a time, in order, sharing asks for the same item", async () => {
    const storage = new MemoryStorage();
    const icons = new AppIcons(storage);
    const { c, asked } = client();
    const a = icons.iconFor(c, { id: "a", name: "A" });
    const again = icons.iconFor(c, { id: "a", name: "A" });
    const b = icons.iconFor(c, { id: "b", name: "B" });
    const d = icons.iconFor(c, { id: "d", name: "D" });
    expect(again).toBe(a);
    expect(asked.map((q) => q.id)).toEqual(["a", "b"]);
    asked[0].ok({ data: { png: "AAAA" } });
    expect(asked.map((q) => q.id)).toEqual(["a", "b", "d"]);
    await expect(a).resolves.toBe("data:image/png;base64,AAAA");
    expect(storage.getItem("appicon:studio|a|A")).toBe("data:image/png;base64,AAAA");
    expect(icons.iconFor(c, { id: "a", name: "A" })).toBe("data:image/png;base64,AAAA");
    asked[1].fail({ data: { code: "APP_NOT_ALLOWED" } });
    asked[2].fail({ data: { code: "TIMEOUT" } });
    await expect(b).resolves.toBeNull();
    await expect(d).resolves.toBeNull();
    expect(storage.getItem("appicon:studio|b|B:none")).toBe("1");
    // A time-out is not remembered: the next look asks again.
    expect(icons.iconFor(c, { id: "d", name: "D" })).toBeInstanceOf(Promise);
    expect(new AppIcons(storage).iconFor(null, { id: "b", name: "B" })).toBeNull();
  });

  it("asks nothing of a server without icons and reads what an earlier run stored", () => {
    const storage = new MemoryStorage();
    storage.setItem("appicon:studio|x|X", "data:image/png;base64,QQ==");
    const { c, asked } = client([]);
    const icons = new AppIcons(storage);
    expect(icons.iconFor(c, { id: "y", name: "Y" })).toBeNull();
    expect(icons.iconFor(c, { id: "x", name: "X" })).toBe("data:image/png;base64,QQ==");
    expect(asked).toEqual([]);
  });

  it("an answer given at once, or an ask that throws, leaves nothing pending: a failure is asked again later", async () => {
    const storage = new MemoryStorage();
    const icons = new AppIcons(storage);
    let asks = 0;
    const sync: IconClient = {
      server: { hostname: "studio" },
      has: () => true,
      request: (_type, _data, handlers) => {
        asks++;
        if (asks === 3) throw new Error("socket gone");
        handlers.onError!({ data: { code: "TIMEOUT" } });
        return "c1";
      },
    };
    await expect(icons.iconFor(sync, { id: "a", name: "A" })).resolves.toBeNull();
    await expect(icons.iconFor(sync, { id: "a", name: "A" })).resolves.toBeNull();
    await expect(icons.iconFor(sync, { id: "a", name: "A" })).resolves.toBeNull();
    expect(asks).toBe(3);
    // Nothing is left counted as in flight: two more asks go out side by side.
    const { c, asked } = client();
    icons.iconFor(c, { id: "x", name: "X" });
    icons.iconFor(c, { id: "y", name: "Y" });
    expect(asked).toHaveLength(2);
  });
});
