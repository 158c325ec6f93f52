// What the pages show of a remote: its active profile, configurable buttons, transports and thumbnail.
import type { Profile, Remote, RemoteLibrary, SourceStatus } from "../bridge/types";
import { status_hint, transport_label } from "../i18n/messages";
import { tr } from "../i18n/language";
import type { Tone } from "../components/pill";
import defaultRemoteUrl from "../../../resources/default-remote.svg";

export const DEFAULT_REMOTE_PICTURE = defaultRemoteUrl;

export function active_remote(library: RemoteLibrary): Remote | null {
  return library.remotes.find((r) => r.id === library.active) ?? library.remotes[0] ?? null;
}

export function active_profile(remote: Remote | null): Profile | null {
  if (!remote || !Array.isArray(remote.profiles)) return null;
  return remote.profiles.find((p) => p.id === remote.active_profile_id) ?? remote.profiles[0] ?? null;
}

export function is_configurable(buttonId: string): boolean {
  return buttonId !== "tv-power" && buttonId !== "tv-tv";
}

export function configurable_count(profile: Profile | null): number {
  return (profile?.buttons ?? []).filter((b) => b && is_configurable(b.id)).length;
}

export function transports_text(remote: Remote): string {
  const list = (Array.isArray(remote.connections) ? remote.connections : [])
    .map((c) => (c && typeof c.transport === "string" ? transport_label(c.transport) : ""))
    .filter(Boolean);
  return list.length ? list.join(" / ") : "USB";
}

export function photo_src(remote: Remote): string | null {
  const image = active_profile(remote)?.image;
  if (typeof image === "string" && image !== "") {
    if (image.startsWith("data:")) return image;
    if (image.startsWith("/9j/")) return `data:image/jpeg;base64,${image}`;
    return `data:image/png;base64,${image}`;
  }
  const demo = (remote.connections ?? []).some((c) => c && c.vendor === 1046 && c.product === 1538);
  return demo ? DEFAULT_REMOTE_PICTURE : null;
}

export interface PillView {
  tone: Tone;
  text: string;
  detail?: string;
}

export function keys_pill(status: SourceStatus | null): PillView {
  const state = status?.keys?.state;
  if (state === "ready") return { tone: "ok", text: tr("按键已就绪", "Keys ready") };
  if (state === "degraded") {
    return { tone: "warn", text: tr("按键降级模式", "Keys (Degraded)"), detail: status_hint(status?.keys.code, status?.keys.hint) };
  }
  if (state === "unavailable") {
    return { tone: "neutral", text: tr("等待遥控器接入", "Waiting for remote"), detail: status_hint(status?.keys.code, status?.keys.hint) };
  }
  return { tone: "neutral", text: tr("等待遥控器接入", "Waiting for remote") };
}

export function voice_pill(status: SourceStatus | null, remote: Remote | null): PillView {
  const mic = remote?.voice?.mic_source;
  if (mic === "disabled") return { tone: "neutral", text: tr("语音输入未启用", "Voice input disabled") };
  if (mic === "computer") return { tone: "accent", text: tr("使用电脑麦克风", "Using computer mic") };
  const state = status?.voice?.state;
  if (state === "ready") return { tone: "ok", text: tr("遥控器麦克风已就绪", "Remote mic ready") };
  if (state === "degraded") {
    return { tone: "warn", text: tr("语音暂不可用", "Voice Unavailable"), detail: status_hint(status?.voice.code, status?.voice.hint) };
  }
  if (state === "unavailable") {
    return {
      tone: "warn",
      text: tr("遥控器麦克风暂不可用（不影响按键使用）", "Remote mic unavailable (keys still work)"),
      detail: status_hint(status?.voice.code, status?.voice.hint),
    };
  }
  return { tone: "neutral", text: tr("使用电脑麦克风", "Using computer mic") };
}
