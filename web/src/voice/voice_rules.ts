// What the voice page decides from the active remote's voice record: the stored patch, which choices are
// offered, the readiness of the output device, the output list, the texts of the steps and the help request.
import type { AudioOutputDevice, Remote, RemoteLibrary, VoiceConfig } from "../bridge/types";
import { tf, tr } from "../i18n/language";
import { combo_label, key_list_label } from "../keys/key_labels";
import { active_remote } from "../app/remote_view";
import type { LibraryState } from "../state/library_state";
import { device_category, VIRTUAL_MIC_NAME } from "../add_device/device_rules";
import { diagnosis_text, help_request_text } from "../add_device/help_texts";
import type { Tone } from "../components/pill";

export type MicSource = "disabled" | "computer" | "remote";
export type TriggerMode = "hold" | "toggle" | "manual";

const DEFAULT_VOICE: VoiceConfig = { mic_source: "disabled" };

export function voice_of(remote: Remote | null): VoiceConfig {
  const v = remote?.voice;
  return v && typeof v === "object" && !Array.isArray(v) ? v : DEFAULT_VOICE;
}

export function mic_source(v: VoiceConfig): MicSource {
  return v.mic_source === "computer" || v.mic_source === "remote" ? v.mic_source : "disabled";
}

export function trigger_mode(v: VoiceConfig): TriggerMode {
  return v.trigger_mode === "toggle" || v.trigger_mode === "manual" ? v.trigger_mode : "hold";
}

export function record_mode(v: VoiceConfig): "hold" | "toggle" {
  return v.record_mode === "toggle" ? "toggle" : "hold";
}

export const has_remote_mic = (remote: Remote | null) => typeof remote?.voice_protocol === "string" && remote.voice_protocol !== "";
export const uses_remote_mic = (v: VoiceConfig) => mic_source(v) === "remote";

// The computer's microphone has no manual mode: nothing would start dictation.
export function merge_voice(voice: VoiceConfig | undefined, patch: Partial<VoiceConfig>): VoiceConfig {
  const merged: VoiceConfig = { ...(voice ?? DEFAULT_VOICE), ...patch };
  if (merged.mic_source === "computer" && merged.trigger_mode === "manual") merged.trigger_mode = "hold";
  return merged;
}

export function with_voice_patch(lib: RemoteLibrary, patch: Partial<VoiceConfig>): RemoteLibrary | null {
  const remote = active_remote(lib);
  if (!remote) return null;
  return { ...lib, remotes: lib.remotes.map((r) => (r === remote ? { ...r, voice: merge_voice(r.voice, patch) } : r)) };
}

// Saves the patch into the active remote's voice record; the library state chains the saves, so every
// step of a dragged slider reaches the store with the revision the one before returned.
export function update_voice_settings(library: LibraryState, patch: Partial<VoiceConfig>, message?: string): Promise<boolean> {
  const next = with_voice_patch(library.get().library, patch);
  if (!next) return Promise.resolve(false);
  return library.save(next, message ?? tr("语音设置已保存", "Voice settings saved"));
}

export function trigger_mode_options(remote: Remote | null): { value: TriggerMode; label: string }[] {
  const options: { value: TriggerMode; label: string }[] = [
    { value: "hold", label: tr("按住快捷键", "Hold Hotkey") },
    { value: "toggle", label: tr("按一次切换", "Tap to Toggle") },
  ];
  if (has_remote_mic(remote) && uses_remote_mic(voice_of(remote))) options.push({ value: "manual", label: tr("手动控制", "Manual") });
  return options;
}

export function atv_note_shown(remote: Remote | null): boolean {
  const v = voice_of(remote);
  return remote?.voice_protocol === "atv_voice" && uses_remote_mic(v) && record_mode(v) === "toggle";
}

export const ATV_NOTE = () =>
  tr(
    "谷歌遥控器用「按一下」时，开头约 3 秒收不到声音（短按不出声，松开后约 2 秒才开始收音），建议改用「按住说话」。",
    "On compatible Google Remotes, Tap-to-Toggle loses the first ~3 s of speech due to remote firmware timing. Hold-to-Talk is recommended.",
  );

const keys_of = (v: VoiceConfig) => (Array.isArray(v.trigger_keys) ? v.trigger_keys.filter((k): k is string => typeof k === "string") : []);

export function check_lines(v: VoiceConfig): [string, string] {
  const mode = trigger_mode(v);
  const first =
    "1. " +
    tr("快捷键一致", "Matching Hotkey") +
    tr("：", ": ") +
    (mode === "manual"
      ? tr(
          "当前为手动控制模式，不会发送快捷键，你可自行在语音软件里点击开始与结束。",
          "Manual mode is selected — no hotkey is sent; start and stop dictation inside your voice app.",
        )
      : tf(
          "打开你的语音输入法设置，确认它的语音快捷键也是「{chord}」，触发方式为「{mode}」（想用别的键也可以，两边设成一样的就行）。",
          'Open your dictation app settings and make sure its voice shortcut is also "{chord}" with mode "{mode}" (any shortcut works as long as both sides match).',
          {
            chord: combo_label(keys_of(v)),
            mode: mode === "hold" ? tr("按住快捷键说话", "Hold hotkey to talk") : tr("按一下开始、再按结束", "Tap to start / stop"),
          },
        ));
  const second =
    "2. " +
    tr("麦克风设备", "Microphone Device") +
    tr("：", ": ") +
    (uses_remote_mic(v)
      ? tf(
          "把语音输入法的麦克风保持为「系统默认」（说话时会自动切换到 {dev}，松手后自动恢复原麦克风），不要在语音软件里锁死其他麦克风。",
          'Keep your dictation app microphone on "System Default" (it automatically switches to {dev} while speaking and restores afterward) — do not hard-lock another mic.',
          { dev: VIRTUAL_MIC_NAME },
        )
      : tr("保持语音输入法使用你当前的电脑麦克风即可，不需要安装虚拟麦克风。", "Keep using your computer's regular microphone in your dictation app — no virtual mic needed."));
  return [first, second];
}

export function flow_line(v: VoiceConfig): string {
  const hold = record_mode(v) === "hold";
  const mode = trigger_mode(v);
  const chord = key_list_label(keys_of(v));
  const trigger =
    mode === "manual"
      ? tr("不发送快捷键（手动控制识别软件）", "No hotkey sent (control dictation manually)")
      : mode === "hold"
        ? tf("电脑按住 {chord}", "PC holds {chord}", { chord })
        : tf("电脑发送一次 {chord}", "PC taps {chord}", { chord });
  return tf("操作顺序：{start} → {trigger}；{end}。单次最长 60 秒，到点自动结束。", "Flow: {start} → {trigger}; {end}. Max 60s per session (auto-stops at limit).", {
    start: hold ? tr("按住遥控器语音键", "Hold remote Voice key") : tr("按一次遥控器语音键开始", "Press remote Voice key once to start"),
    trigger,
    end: hold ? tr("松开后结束", "release to stop") : tr("再按一次结束", "press again to stop"),
  });
}

export interface Readiness {
  ok: boolean;
  error?: string;
}

export const chosen_device = (v: VoiceConfig) => (typeof v.output_device === "string" ? v.output_device.trim() : "");

const listed = (devices: AudioOutputDevice[], name: string) => {
  const lower = name.toLowerCase();
  return devices.some((d) => d && (String(d.id).toLowerCase() === lower || String(d.name).toLowerCase() === lower));
};

export interface OutputView {
  chosen: string;
  ready: boolean;
  badge: string;
  tone: Tone;
  description: string;
}

// A chosen device is ready by the newest check; before any answer, when a listed device has that id or name.
// Without one, the built-in virtual microphone decides.
export function output_view(v: VoiceConfig, readiness: Readiness | null, devices: AudioOutputDevice[], virtualMicInstalled: boolean): OutputView {
  const chosen = chosen_device(v);
  if (!chosen) {
    return {
      chosen,
      ready: virtualMicInstalled,
      badge: virtualMicInstalled ? tr("虚拟麦克风已就绪", "Virtual Mic Ready") : tr("虚拟麦克风待就绪", "Virtual Mic Pending"),
      tone: virtualMicInstalled ? "ok" : "warn",
      description: tr(
        "自动使用本应用内置虚拟麦克风，也可在右侧改选其他 CoreAudio 输出设备。",
        "Automatically uses the built-in virtual microphone, or choose another CoreAudio output device.",
      ),
    };
  }
  const ready = readiness ? readiness.ok : listed(devices, chosen);
  const error = readiness && !readiness.ok && readiness.error ? readiness.error : "";
  return {
    chosen,
    ready,
    badge: ready ? tr("所选输出设备已就绪", "Output Device Ready") : tr("所选输出设备未找到", "Output Device Missing"),
    tone: ready ? "ok" : "warn",
    description: ready
      ? tr("当前已指定自定义音频路由，遥控器语音将直接写入该设备。", "Custom audio route selected — remote voice audio writes directly to this device.")
      : error
        ? error
        : tf("未找到指定设备「{dev}」，请重新选择或切回默认内置虚拟麦克风。", 'Selected device "{dev}" not found — pick another device or switch back to Auto.', { dev: chosen }),
  };
}

export interface OutputOption {
  value: string;
  label: string;
}

export function output_options(v: VoiceConfig, devices: AudioOutputDevice[]): { options: OutputOption[]; selected: string } {
  const saved = typeof v.output_device === "string" ? v.output_device : "";
  const list = devices.filter((d) => d && typeof d.id === "string");
  const options: OutputOption[] = [{ value: "", label: tr("自动（内置虚拟麦克风）", "Auto (Built-in Virtual Mic)") }];
  const match = list.find((d) => d.id === saved) ?? list.find((d) => d.name === saved);
  if (saved !== "" && !match) options.push({ value: saved, label: tf("当前配置：{dev}（未检测到）", "Saved: {dev} (not detected)", { dev: saved }) });
  for (const d of list) {
    options.push({ value: d.id, label: `${typeof d.name === "string" ? d.name : d.id}${d.is_virtual_mic === true ? tr("（虚拟麦克风）", " (Virtual Mic)") : ""}` });
  }
  return { options, selected: saved === "" ? "" : match ? match.id : saved };
}

export function gain_of(v: VoiceConfig): number {
  const g = Number(v.gain_db);
  return Number.isFinite(g) ? Math.round(Math.min(24, Math.max(0, g))) : 0;
}

export const level_of = (level: number) => (Number.isFinite(level) ? Math.round(Math.min(100, Math.max(0, level))) : 0);

// The help request of the add-device dialog, filled in for the voice page.
export function voice_help_text(args: { version: string; remote: Remote | null; userAgent: string; virtualMicReady: boolean }): string {
  const remote = args.remote;
  const v = voice_of(remote);
  const remoteMic = uses_remote_mic(v);
  const conn = Array.isArray(remote?.connections) ? remote!.connections[0] : undefined;
  const device = conn
    ? {
        id: Array.isArray(conn.units) && conn.units.length > 0 ? `ble:${conn.units[0]}` : "",
        transport: typeof conn.transport === "string" ? conn.transport : "",
        vendor: Number(conn.vendor) || 0,
        product: Number(conn.product) || 0,
        voice_protocol: remote?.voice_protocol ?? null,
      }
    : null;
  const diagnosis = JSON.parse(
    diagnosis_text({ userAgent: args.userAgent, step: remoteMic ? "remote_mic" : "shortcut_sent", device, key: null, distinctSignals: 0 }),
  ) as Record<string, unknown>;
  diagnosis.details = { mic_source: mic_source(v), voice_protocol: remote?.voice_protocol ?? null, virtual_mic_ready: args.virtualMicReady };
  return help_request_text({
    version: args.version,
    category: device ? device_category(device, false) : null,
    stuck: remoteMic ? "native_audio_not_available" : "shortcut_sent",
    device,
    unlisted: remoteMic || !has_remote_mic(remote) ? "voice_private" : null,
    diagnosis: JSON.stringify(diagnosis, null, 2),
  });
}
