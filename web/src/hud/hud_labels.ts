// The HUD's own label table: the engine's voice labels and the Part's status words in both languages. Any
// other text from the program goes through the general message translation.
import { english_message } from "../i18n/messages";
import type { Locale } from "../i18n/language";

const VOICE_LABELS: Record<string, string> = {
  "正在录音…": "Listening…",
  "遥控器收音中…": "Remote mic active…",
  "正在识别…": "Processing…",
  "电脑麦克风": "Computer Mic",
  "遥控器麦克风": "Remote Mic",
  // The engine's labels while a take runs.
  "正在收音 · 遥控器麦克风": "Listening · Remote Mic",
  "正在语音输入 · 电脑麦克风": "Dictating · Computer Mic",
};

export function voice_label(label: string, locale: Locale): string {
  if (locale !== "en") return label;
  const trimmed = label.trim();
  if (Object.hasOwn(VOICE_LABELS, trimmed)) return VOICE_LABELS[trimmed]!;
  return english_message(label);
}

// A message from the program (toast, notice, grid cell title) in the window's language.
export function program_text(text: string, locale: Locale): string {
  return locale === "en" ? english_message(text) : text;
}
