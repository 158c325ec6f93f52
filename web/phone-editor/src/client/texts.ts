// The connection client's own messages, Chinese and English side by side.

export type ClientLanguage = "zh" | "en";

const TEXTS = {
  invalidAddress: { zh: "地址无效", en: "Invalid address" },
  handshakeTimeout: { zh: "握手超时", en: "Handshake timed out" },
  requestTimeout: { zh: "请求超时", en: "Request timed out" },
  connectFailed: { zh: "连接失败", en: "Connection failed" },
} as const;

export type ClientTextKey = keyof typeof TEXTS;

export function client_text(key: ClientTextKey, language: ClientLanguage): string {
  return TEXTS[key][language === "en" ? "en" : "zh"];
}
