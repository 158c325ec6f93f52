// What the client keeps of a server's "hello": known fields checked and cut to size, the others as
// received.

export interface HelloApp {
  id: string;
  name: string;
}

export interface ServerInfo {
  hostname: string;
  os: string;
  caps: string[];
  common_actions: string[];
  apps: HelloApp[];
  auth_required: boolean;
  input_allowed: boolean;
  [other: string]: unknown;
}

// At most `limit` characters (code points, so a surrogate pair is never split).
export function cut_text(text: string, limit: number): string {
  if (text.length <= limit) return text;
  return Array.from(text).slice(0, limit).join("");
}

function text_list(value: unknown, limit: number): string[] {
  if (!Array.isArray(value)) return [];
  return value.filter((item): item is string => typeof item === "string" && item !== "").map((item) => cut_text(item, limit));
}

function app_list(value: unknown): HelloApp[] {
  if (!Array.isArray(value)) return [];
  const apps: HelloApp[] = [];
  for (const item of value) {
    if (!item || typeof item !== "object" || Array.isArray(item)) continue;
    const { id, name } = item as { id?: unknown; name?: unknown };
    if (typeof id !== "string" || id === "" || typeof name !== "string") continue;
    apps.push({ id: cut_text(id, 200), name: cut_text(name, 200) });
  }
  return apps;
}

export function sanitize_hello(data: Record<string, unknown>): ServerInfo {
  return {
    ...data,
    hostname: typeof data.hostname === "string" ? cut_text(data.hostname, 200) : "",
    os: typeof data.os === "string" ? cut_text(data.os, 32) : "",
    caps: text_list(data.caps, 64),
    common_actions: text_list(data.common_actions, 64),
    apps: app_list(data.apps),
    auth_required: data.auth_required === true,
    input_allowed: data.input_allowed !== false,
  };
}
