// @vitest-environment node
import { describe, expect, it } from "vitest";

import { parse_phone_address, read_phone_target, socket_url } from "../../src/client/address";

const paired = { ip: "192.0.2.5", port: 8765, token: "abcd", secure: false };

describe("address forms", () => {
  it.each([
    ["quobble://192.0.2.5:8765?token=abcd", paired],
    ["192.0.2.5:8765 abcd", paired],
    ["  192.0.2.5:8765 \t abcd\n", paired],
    ["TOVIX://192.0.2.5:8765?token=abcd", paired],
    ["quobble://192.0.2.5:8765", { ...paired, token: "" }],
    ["quobble://192.0.2.5:8765?token=", { ...paired, token: "" }],
    ["192.0.2.5:8765", { ...paired, token: "" }],
    ["192.0.2.5:65535 abcd", { ...paired, port: 65535 }],
    ["quobble://mac-mini.local:8765?token=abcd", { ...paired, ip: "mac-mini.local" }],
    ["quobble://[fe80::1]:8765?token=abcd", { ...paired, ip: "fe80::1" }],
    ["ws://192.0.2.5:8765", { ...paired, token: "" }],
    ["wss://192.0.2.5:8765", { ...paired, token: "", secure: true }],
    ["WSS://[::1]:443", { ip: "::1", port: 443, token: "", secure: true }],
  ])("%j reads as an address", (text, expected) => {
    expect(parse_phone_address(text)).toEqual(expected);
  });

  it.each([
    "",
    "   ",
    "192.0.2.5:70000 abcd",
    "quobble://192.0.2.5:70000?token=abcd",
    "192.0.2.5:0",
    "192.0.2.5:-1",
    "192.0.2.5:87a5",
    "192.0.2.5:",
    "192.0.2.5",
    "192.0.2.256:8765",
    "1.2.3.999:8765",
    "192.0.2.5:8765 ab cd",
    "fe80::1:8765 abcd",
    "[::1]:8765 abcd",
    "::1",
    "quobble://fe80::1:8765?token=abcd",
    "quobble://[nope]:8765",
    "quobble://192.0.2.5:8765?tok=abcd",
    "quobble://192.0.2.5:8765?token=ab cd",
    "quobble://192.0.2.5",
    "ws://192.0.2.5:8765?token=abcd",
    "http://192.0.2.5:8765",
    "mac-mini.local:8765 abcd",
  ])("%j is no address", (text) => {
    expect(parse_phone_address(text)).toBeNull();
  });

  it("reads target objects with the same limits", () => {
    expect(read_phone_target({ ip: "127.0.0.1", port: 8765, token: "abcd" })).toEqual({ ...paired, ip: "127.0.0.1" });
    expect(read_phone_target({ ip: "127.0.0.1", port: "8765" })).toEqual({ ...paired, ip: "127.0.0.1", token: "" });
    expect(read_phone_target({ ip: "[::1]", port: 8765 })?.ip).toBe("::1");
    for (const bad of [
      { ip: "127.0.0.1", port: 0 },
      { ip: "127.0.0.1", port: 70000 },
      { ip: "127.0.0.1", port: 1.5 },
      { ip: "127.0.0.1", port: Number.NaN },
      { ip: "", port: 8765 },
      { ip: 127, port: 8765 },
      { port: 8765 },
      null,
      42,
    ]) {
      expect(read_phone_target(bad)).toBeNull();
    }
  });

  it("opens a secure address securely and never the other way round", () => {
    expect(socket_url(parse_phone_address("wss://192.0.2.5:8765")!)).toBe("wss://192.0.2.5:8765");
    expect(socket_url(parse_phone_address("ws://192.0.2.5:8765")!)).toBe("ws://192.0.2.5:8765");
    expect(socket_url(parse_phone_address("quobble://[::1]:8765?token=abcd")!)).toBe("ws://[::1]:8765");
  });
});
