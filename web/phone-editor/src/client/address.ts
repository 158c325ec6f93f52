// The computer a connection client talks to: an address, a port and the pairing token. Read from the
// forms a user types or a phone scans, or from a target object.

export interface PhoneTarget {
  // The host without brackets ("192.0.2.5", "::1", "mac-mini.local").
  ip: string;
  port: number;
  // "" when none was given.
  token: string;
  // A "wss://" address opens a TLS socket; every other form a plain one.
  secure: boolean;
}

const DOTTED_IPV4 = /^(\d{1,3})\.(\d{1,3})\.(\d{1,3})\.(\d{1,3})$/;
const HOST_NAME = /^[A-Za-z0-9](?:[A-Za-z0-9-]{0,62})(?:\.[A-Za-z0-9](?:[A-Za-z0-9-]{0,62}))*$/;
const IPV6_TEXT = /^[0-9A-Fa-f:.]+$/;
const BLANK = /[\s]/;

function is_dotted_ipv4(text: string): boolean {
  const parts = DOTTED_IPV4.exec(text);
  return parts !== null && parts.slice(1).every((part) => Number(part) <= 255);
}

function is_ipv6(text: string): boolean {
  if (!IPV6_TEXT.test(text) || text.length > 45) return false;
  const colons = text.split(":").length - 1;
  if (colons < 2 || colons > 7) return false;
  return (text.match(/::/g) ?? []).length <= 1;
}

function is_host(text: string): boolean {
  if (/^[\d.]+$/.test(text)) return is_dotted_ipv4(text);  // "1.2.3.999" is no name either
  return is_ipv6(text) || (text.length <= 253 && HOST_NAME.test(text));
}

// 1 to 65535, decimal digits only.
function read_port(text: string): number | null {
  if (!/^\d{1,5}$/.test(text)) return null;
  const port = Number(text);
  return port >= 1 && port <= 65535 ? port : null;
}

// "host:port" with the host as a dotted address, a name or a bracketed IPv6 address.
function read_host_port(text: string): { ip: string; port: number } | null {
  let host: string;
  let port_text: string;
  if (text.startsWith("[")) {
    const close = text.indexOf("]");
    if (close < 0 || text[close + 1] !== ":") return null;
    host = text.slice(1, close);
    if (!is_ipv6(host)) return null;
    port_text = text.slice(close + 2);
  } else {
    const colon = text.lastIndexOf(":");
    if (colon < 0) return null;
    host = text.slice(0, colon);
    port_text = text.slice(colon + 1);
    if (host.includes(":") || !is_host(host)) return null;
  }
  const port = read_port(port_text);
  return port === null ? null : { ip: host, port };
}

const PAIRING_SCHEME = /^(?:quobble|tovix):\/\//i;
const SOCKET_SCHEME = /^(wss?):\/\//i;

// The address forms: "quobble://" or "tovix://" host:port with an optional "?token=" and the token;
// "ws://" or "wss://" host:port; a dotted IPv4 address with its port, optionally blanks and the token.
// Surrounding blanks are ignored. Anything else, a port outside 1 to 65535 included, is no address.
export function parse_phone_address(text: string): PhoneTarget | null {
  const trimmed = text.trim();
  if (trimmed === "") return null;
  const pairing = PAIRING_SCHEME.exec(trimmed);
  if (pairing) {
    const rest = trimmed.slice(pairing[0].length);
    const query = rest.indexOf("?");
    const address = read_host_port(query < 0 ? rest : rest.slice(0, query));
    if (!address) return null;
    let token = "";
    if (query >= 0) {
      const parameter = rest.slice(query + 1);
      if (!parameter.startsWith("token=")) return null;
      // The pairing address is written without percent-encoding; the token is taken as it stands.
      token = parameter.slice("token=".length);
      if (BLANK.test(token)) return null;
    }
    return { ...address, token, secure: false };
  }
  const socket = SOCKET_SCHEME.exec(trimmed);
  if (socket) {
    const address = read_host_port(trimmed.slice(socket[0].length));
    return address ? { ...address, token: "", secure: socket[1].toLowerCase() === "wss" } : null;
  }
  const [first, ...rest] = trimmed.split(/\s+/);
  if (rest.length > 1) return null;
  const colon = first.lastIndexOf(":");
  if (colon < 0 || !is_dotted_ipv4(first.slice(0, colon))) return null;
  const port = read_port(first.slice(colon + 1));
  if (port === null) return null;
  return { ip: first.slice(0, colon), port, token: rest[0] ?? "", secure: false };
}

// A target given as text or as an object {ip, port, token, secure}; null when unreadable.
export function read_phone_target(target: unknown): PhoneTarget | null {
  if (typeof target === "string") return parse_phone_address(target);
  if (!target || typeof target !== "object") return null;
  const raw = target as { ip?: unknown; port?: unknown; token?: unknown; secure?: unknown };
  if (typeof raw.ip !== "string") return null;
  let ip = raw.ip.trim();
  if (ip.startsWith("[") && ip.endsWith("]")) ip = ip.slice(1, -1);
  if (!is_host(ip)) return null;
  let port: number | null = null;
  if (typeof raw.port === "number") port = Number.isInteger(raw.port) ? read_port(String(raw.port)) : null;
  else if (typeof raw.port === "string") port = read_port(raw.port.trim());
  if (port === null) return null;
  const token = typeof raw.token === "string" ? raw.token.trim() : "";
  return { ip, port, token, secure: raw.secure === true };
}

// "host:port" for URLs and logs, IPv6 hosts in brackets. Never holds the token.
export function host_port(target: PhoneTarget): string {
  const host = target.ip.includes(":") ? `[${target.ip}]` : target.ip;
  return `${host}:${target.port}`;
}

export function socket_url(target: PhoneTarget): string {
  return `${target.secure ? "wss" : "ws"}://${host_port(target)}`;
}
