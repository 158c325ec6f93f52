// The phone remote in preview mode: a record the phone commands change, answered as copies.
import { demo_phone_status } from "./demo_data";
import type { PhoneApp, PhoneStatus } from "./types";

function random_token(): string {
  let out = "";
  for (let i = 0; i < 16; i += 1) out += Math.floor(Math.random() * 16).toString(16);
  return out;
}

function app_name(name: string, path: string): string {
  const trimmed = name.trim();
  if (trimmed) return trimmed;
  const last = path.split(/[\\/]/).filter(Boolean).pop() ?? "";
  const base = last.replace(/\.(app|exe|lnk)$/i, "");
  return base || "App";
}

export class PreviewPhone {
  status: PhoneStatus = demo_phone_status();

  reset(): void {
    this.status = demo_phone_status();
  }

  private rebuild_uri(): void {
    const s = this.status;
    s.pair_uri = `quobble://${s.host_ip}:${s.port}?token=${s.token}`;
  }

  private copy(): PhoneStatus {
    return JSON.parse(JSON.stringify(this.status)) as PhoneStatus;
  }

  call(name: string, args: Record<string, unknown>): unknown {
    const s = this.status;
    switch (name) {
      case "phone_remote_set_enabled":
        s.enabled = args.enabled === true;
        s.running = s.enabled;
        break;
      case "phone_remote_update_settings": {
        const patch = (args.patch ?? {}) as Record<string, unknown>;
        if (typeof patch.preferred_port === "number") s.preferred_port = patch.preferred_port;
        if ("preferred_ip" in patch) {
          s.preferred_ip = typeof patch.preferred_ip === "string" && patch.preferred_ip !== "" ? patch.preferred_ip : null;
        }
        s.host_ip = s.preferred_ip ?? s.all_ips[0] ?? "127.0.0.1";
        s.port = s.preferred_port;
        if (typeof patch.voice_enabled === "boolean") s.voice_enabled = patch.voice_enabled;
        this.rebuild_uri();
        break;
      }
      case "phone_remote_regenerate_token":
        s.token = random_token();
        s.clients = [];
        this.rebuild_uri();
        break;
      case "phone_remote_restart":
        s.running = true;
        s.last_error = null;
        break;
      case "phone_remote_disconnect_all":
        s.clients = [];
        break;
      case "phone_remote_clear_modes":
        s.phone_modes = null;
        s.pending_import = 0;
        break;
      case "phone_remote_add_app": {
        const path = String(args.path ?? "");
        const nm = app_name(String(args.name ?? ""), path);
        const id = nm.toLowerCase().replace(/[^a-z0-9]+/g, "_") || `app_${Date.now()}`;
        const entry: PhoneApp = { id, name: nm, path };
        s.apps = [...s.apps.filter((a) => a.path !== path), entry];
        return { ...entry };
      }
      case "phone_remote_remove_app":
        s.apps = s.apps.filter((a) => a.id !== args.id);
        return null;
      case "phone_remote_export_modes_json":
        return JSON.stringify({ v: 1, app: "quobble-remote", custom_modes: [], mode_overlays: {} }, null, 2);
      case "phone_remote_import_modes_json": {
        let parsed: { custom_modes?: unknown };
        try {
          parsed = JSON.parse(String(args.jsonText ?? "")) as { custom_modes?: unknown };
        } catch {
          // The program's own answer to a file that is not JSON.
          throw new Error("这不是Quobble的配置文件");
        }
        if (!parsed || typeof parsed !== "object") throw new Error("这不是Quobble的配置文件");
        const count = Array.isArray(parsed.custom_modes) ? parsed.custom_modes.length : 0;
        s.pending_import = count;
        return { count, delivered: 0 };
      }
      default:
        break;
    }
    return this.copy();
  }
}

export const preview_phone = new PreviewPhone();
