// Run by the phone server's end-to-end case (libs/phone-remote/e2e/test_web_client.py) with vite-node:
// connects the connection client to a running phone server as the desktop's editor frame would, from
// the program's page origin, and prints what happened as JSON lines. Arguments: the address text, then
// "embed" or "phone".

import { WebSocket } from "ws";

import { PhoneClient, type ServerMessage } from "../../src/client/phone_client";
import type { ClientSocket } from "../../src/client/platform";

const [address = "", mode = "embed"] = process.argv.slice(2);
const print = (value: unknown) => console.log(JSON.stringify(value));
const finish = (code: number) => {
  client.close();
  process.exit(code);
};

const client = new PhoneClient({
  embed: mode === "embed",
  socketFactory: (url) => new WebSocket(url, { origin: "zentravox://localhost" }) as unknown as ClientSocket,
  log: { info: () => {}, warn: () => {} },
});

client.on("ready", (info) => {
  print({ event: "ready", protocol: info.protocol, caps: info.caps, hostname: info.server?.hostname ?? null });
  client.request("list_apps", {}, {
    onSuccess: (reply: ServerMessage) => {
      print({ event: "list_apps", data: reply.data });
      const bundle = {
        v: 1,
        app: "quobble-remote",
        custom_modes: [{ key: "custom_1", name: "Probe", components: [] }],
        mode_overlays: {},
        last_mode: "standard",
        updated_at_ms: 0,
        force: true,
      };
      client.request("modes_sync", bundle, {
        onSuccess: (ack: ServerMessage) => {
          print({ event: "modes_sync", type: ack.type });
          finish(0);
        },
        onError: (error: ServerMessage) => {
          print({ event: "modes_sync_error", data: error.data });
          finish(1);
        },
      });
    },
    onError: (error: ServerMessage) => {
      print({ event: "list_apps_error", data: error.data });
      finish(1);
    },
  });
});
client.on("auth_failed", (message) => print({ event: "auth_failed", data: message.data }));
client.on("error", (error) => print({ event: "error", msg: error.msg }));
client.on("close", () => {
  print({ event: "close" });
  finish(0);
});
client.connect(address);
setTimeout(() => {
  print({ event: "gave_up" });
  finish(1);
}, 60_000);
