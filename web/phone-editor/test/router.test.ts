import { describe, expect, it } from "vitest";
import { parseRoute, routeHash } from "../src/router";

describe("editor routes", () => {
  it.each([
    ["", { page: "configs" }],
    ["#/pages/configs/configs", { page: "configs" }],
    ["#/pages/editor/editor?key=custom_3", { page: "editor", key: "custom_3" }],
    ["#/pages/editor/editor", { page: "editor", key: "" }],
    ["#/pages/mode/mode?key=standard", { page: "configs" }],
  ])("%s", (hash, route) => {
    expect(parseRoute(hash)).toEqual(route);
  });

  it("reads back what it writes, keys with odd characters included", () => {
    const route = { page: "editor" as const, key: "a&b=c" };
    expect(routeHash(route)).toBe("#/pages/editor/editor?key=a%26b%3Dc");
    expect(parseRoute(routeHash(route))).toEqual(route);
  });
});
