// The voice page: where the voice comes from, how the voice key is pressed, the speech application's
// shortcut, the remote microphone's routing and gain, the live level with the WAV test, and chat focus.
import { useEffect, useMemo, useRef, useState } from "preact/hooks";
import { app_version } from "../bridge/bridge";
import * as commands from "../bridge/commands";
import type { AudioOutputDevice, PermissionStatus, Remote } from "../bridge/types";
import type { AppServices } from "../app/app_context";
import { Button, Select } from "../components/buttons";
import { Card, SettingRow } from "../components/card";
import { Pill } from "../components/pill";
import { Segmented } from "../components/segmented";
import { Switch } from "../components/switch";
import { tf, tr } from "../i18n/language";
import { translate_message } from "../i18n/messages";
import { ShortcutRecorder } from "../keys/ShortcutRecorder";
import { use_store } from "../state/store";
import { ChatFocusCard } from "./ChatFocusCard";
import {
  ATV_NOTE,
  atv_note_shown,
  check_lines,
  flow_line,
  gain_of,
  has_remote_mic,
  level_of,
  mic_source,
  output_options,
  output_view,
  record_mode,
  trigger_mode,
  trigger_mode_options,
  update_voice_settings,
  uses_remote_mic,
  voice_help_text,
  voice_of,
  type MicSource,
  type Readiness,
  type TriggerMode,
} from "./voice_rules";
import { WavTest, type WavTestDeps } from "./wav_test";
import { HiddenFileInput } from "../components/file_input";

export interface VoicePageProps {
  services: AppServices;
  remote: Remote | null;
  permissions: PermissionStatus | null;
  audioDevices: AudioOutputDevice[];
  readiness: Readiness | null;
  voiceActive: boolean;
  voiceLevel: number;
  // reloads everything as the start-up load does
  recheck: () => Promise<void>;
  // the WAV test's clock, for tests
  timers?: Pick<WavTestDeps, "setTimer" | "clearTimer">;
}

const message_of = (e: unknown) => translate_message(e instanceof Error ? e.message : String(e));

export function VoicePage(props: VoicePageProps) {
  const { services, remote } = props;
  const notify = services.feedback.notify;
  const v = voice_of(remote);
  const source = mic_source(v);
  const remoteMic = uses_remote_mic(v);
  const [checked, setChecked] = useState(false);
  const [rechecking, setRechecking] = useState(false);
  const fileInput = useRef<HTMLInputElement>(null);
  const wav = useMemo(
    () =>
      new WavTest({
        start: (data) => commands.start_wav_test(data),
        stop: () => commands.stop_wav_test(),
        notify,
        ...props.timers,
      }),
    [],
  );
  const wavView = use_store(wav.view);
  useEffect(() => () => wav.dispose(), [wav]);

  const save = (patch: Parameters<typeof update_voice_settings>[1], message?: string) => void update_voice_settings(services.library, patch, message);
  const virtualMic = props.permissions?.virtual_mic_installed === true;
  const output = output_view(v, props.readiness, props.audioDevices, virtualMic);
  const outputs = output_options(v, props.audioDevices);
  const level = level_of(props.voiceLevel);
  const gain = gain_of(v);

  const copyHelp = async () => {
    const text = voice_help_text({ version: app_version(), remote, userAgent: navigator.userAgent, virtualMicReady: virtualMic });
    try {
      if (!navigator.clipboard) throw new Error("no clipboard");
      await navigator.clipboard.writeText(text);
      notify(tr("已复制语音求助，可粘贴给任意 AI 助手", "Voice help prompt copied — paste it into any AI assistant"), false);
    } catch {
      notify(tr("复制失败，请重试", "Copy failed — please try again"), true);
    }
  };

  const recheck = async () => {
    setRechecking(true);
    try {
      await props.recheck();
      notify(tr("已重新检测虚拟麦克风状态", "Re-checked virtual microphone status"), false);
    } finally {
      setRechecking(false);
    }
  };

  const exportLogs = async () => {
    try {
      const path = await commands.export_logs();
      notify(tf("日志已保存到桌面：{path}", "Logs saved to Desktop: {path}", { path }), false);
    } catch (e) {
      notify(message_of(e), true);
    }
  };

  const emergencyStop = async () => {
    try {
      await commands.emergency_stop_voice();
      notify(tr("已紧急停止当前语音并释放快捷键", "Emergency-stopped voice session and released hotkey"), false);
    } catch (e) {
      notify(message_of(e), true);
    }
  };

  const micCards: { value: MicSource; title: string; text: string; disabled: boolean }[] = [
    { value: "disabled", title: tr("未启用", "Off"), text: tr("暂不使用遥控器语音输入", "Disable remote voice dictation for now"), disabled: false },
    {
      value: "computer",
      title: tr("用电脑麦克风", "Computer Microphone"),
      text: tr(
        "按遥控器语音键呼出输入法，直接对着电脑说话（所有遥控器可用）",
        "Press the remote voice key to trigger dictation and speak into your computer's mic (works with all remotes)",
      ),
      disabled: false,
    },
    {
      value: "remote",
      title: tr("用遥控器麦克风", "Remote Microphone"),
      text: has_remote_mic(remote)
        ? tr(
            "按住遥控器语音键对着遥控器说话，声音自动送入语音输入法",
            "Hold the remote voice key and speak into the remote; audio routes automatically into your speech input app",
          )
        : tr("当前遥控器不支持自带麦克风，请用电脑麦克风", "This remote does not expose a built-in mic — use Computer Microphone instead"),
      disabled: !has_remote_mic(remote),
    },
  ];
  const [line1, line2] = check_lines(v);

  return (
    <div class="zx-page zx-voice" data-page="voice">
      <Card step={1} title={tr("语音来源", "Voice Source")} caption={tr("选择说话时由哪个麦克风收音", "Choose which microphone captures your voice")}>
        <div class="zx-choice-cards" role="radiogroup" aria-label={tr("语音来源", "Voice Source")}>
          {micCards.map((c) => (
            <button
              type="button"
              role="radio"
              key={c.value}
              data-mic={c.value}
              aria-checked={source === c.value}
              disabled={c.disabled}
              class={`zx-choice-card${source === c.value ? " zx-choice-card-on" : ""}`}
              onClick={() => source !== c.value && save({ mic_source: c.value })}
            >
              <strong>{c.title}</strong>
              <span class="zx-caption">{c.text}</span>
            </button>
          ))}
        </div>
        <div class="zx-row">
          <span class="zx-caption">
            {tr("听写不出字、找不到麦克风，或想让这只遥控器的麦克风也能用？", "Dictation not typing, mic missing, or want to add support for this remote's mic?")}
          </span>
          <Button small onClick={() => void copyHelp()}>
            {tr("复制给 AI 的求助", "Copy Help for AI")}
          </Button>
        </div>
      </Card>

      {source !== "disabled" && (
        <>
          <Card step={2} title={tr("遥控器操作", "Remote Voice Key")} caption={tr("设置怎么按遥控器上的语音键", "Choose how you press the Voice button on your remote")}>
            <SettingRow
              title={tr("语音键操作方式", "Recording Trigger")}
              description={tr("单次录音最长 60 秒，到点自动结束并释放快捷键。", "Each session lasts up to 60 seconds and auto-stops to release the shortcut.")}
            >
              <Segmented
                label={tr("语音键操作方式", "Recording Trigger")}
                value={record_mode(v)}
                onChange={(value) => save({ record_mode: value })}
                options={[
                  { value: "hold", label: tr("按住说话，松开结束", "Hold to Talk") },
                  { value: "toggle", label: tr("按一下开始，再按结束", "Press to Toggle") },
                ]}
              />
            </SettingRow>
            {atv_note_shown(remote) && (
              <p class="zx-warning" data-atv-note>
                {ATV_NOTE()}
              </p>
            )}
            <SettingRow
              title={tr("语音前自动聚焦聊天输入框", "Auto-Focus Chat Input Before Voice")}
              description={tr(
                "按下语音键时自动把输入光标放回当前聊天软件输入框，避免漏字。",
                "Places the text cursor back into the active chat input box when you press the voice key so words aren't lost.",
              )}
            >
              <Switch
                label={tr("语音前自动聚焦聊天输入框", "Auto-Focus Chat Input Before Voice")}
                checked={v.auto_focus === true}
                onChange={(on) => save({ auto_focus: on })}
              />
            </SettingRow>
          </Card>

          <Card
            step={3}
            title={tr("对齐语音软件的快捷键", "Match Your Speech App's Shortcut")}
            caption={tr(
              "你平时在语音输入法里按什么键说话，就把那个键录在下面；如果还没设过，两边随便挑一个不冲突的快捷键设成一样即可。",
              "Record the exact shortcut your dictation / speech input app listens for. If none is set yet, pick any unused shortcut on both sides.",
            )}
          >
            <SettingRow
              title={tr("语音软件的唤起键", "Speech App Trigger Shortcut")}
              description={tr(
                "点击右侧按钮后，直接按下你语音软件正在用的快捷键（支持任意单键、修饰键或组合键，无需迁就特定键位）。",
                "Click the button on the right, then press the shortcut your speech app uses (single keys, standalone modifiers, or combos).",
              )}
            >
              <ShortcutRecorder
                keys={Array.isArray(v.trigger_keys) ? v.trigger_keys : []}
                allowModifierOnly
                disabled={trigger_mode(v) === "manual"}
                label={tr("录制语音软件的唤起键", "Record voice app trigger shortcut")}
                onRecorded={(keys, message) => save({ trigger_keys: keys, preset: "custom" }, message)}
              />
            </SettingRow>
            <SettingRow title={tr("语音软件的触发方式", "Speech App Trigger Mode")} description={tr("与你在语音软件设置里的按法保持一致即可。", "Match the trigger mode configured in your speech app.")}>
              <Segmented<TriggerMode>
                label={tr("语音软件的触发方式", "Speech App Trigger Mode")}
                value={trigger_mode(v)}
                onChange={(value) => save({ trigger_mode: value })}
                options={trigger_mode_options(remote)}
              />
            </SettingRow>
            <label class="zx-check">
              <input type="checkbox" checked={checked} onChange={(e) => setChecked((e.currentTarget as HTMLInputElement).checked)} />
              <span>{tr("去语音软件里核对这两项", "Verify these two settings in your speech app")}</span>
            </label>
            <ol class="zx-check-lines" data-check-lines>
              <li>{line1}</li>
              <li>{line2}</li>
            </ol>
            <p class="zx-caption" data-flow>
              {flow_line(v)}
            </p>
          </Card>

          {remoteMic && (
            <Card
              step={4}
              title={tr("遥控器麦克风与增益", "Remote Mic & Gain")}
              caption={tr("将遥控器收到的声音自动送入虚拟麦克风或指定的播放端路由", "Route audio from the remote into the virtual microphone or a selected playback device")}
              badge={<Pill tone={output.tone} text={output.badge} />}
            >
              <SettingRow title={tr("语音输出设备（播放端）", "Voice Output Device (Playback)")} description={output.description}>
                <Select
                  small
                  aria-label={tr("语音输出播放设备", "Voice output playback device")}
                  value={outputs.selected}
                  onChange={(e) => save({ output_device: (e.currentTarget as HTMLSelectElement).value })}
                >
                  {outputs.options.map((o) => (
                    <option key={`o-${o.value}`} value={o.value}>
                      {o.label}
                    </option>
                  ))}
                </Select>
              </SettingRow>
              <SettingRow
                title={tr("虚拟麦克风状态", "Virtual Microphone Status")}
                description={tr("请在语音输入法中选择「系统默认」或本应用的虚拟麦克风。", 'Select "System Default" or this app\'s virtual microphone in your dictation app.')}
              >
                <Pill tone={virtualMic ? "ok" : "warn"} text={virtualMic ? tr("已就绪", "Ready") : tr("待安装", "Not Installed")} />
                <Button small disabled={rechecking} onClick={() => void recheck()}>
                  {tr("重新检测", "Re-detect")}
                </Button>
              </SettingRow>
              <SettingRow
                title={tr("导出日志（排查用）", "Export Logs (Diagnostics)")}
                description={tr(
                  "语音有问题时导出一份日志发给开发者，和「通用设置 → 诊断与技术详情」里的是同一份：诊断状态和各日志的末尾，不含录音、输入或识别出的文字。",
                  "Export a sanitized diagnostic log bundle (status and recent log tails — never includes audio, keystrokes, or dictated text).",
                )}
              >
                <Button small onClick={() => void exportLogs()}>
                  {tr("导出日志", "Export Logs")}
                </Button>
              </SettingRow>
              <SettingRow
                title={tr("麦克风切换方式", "Microphone Routing")}
                description={tr(
                  "自动切换会在说话时临时切到虚拟麦克风并在结束后恢复原设备；若你已在语音软件里固定选择了虚拟麦克风，可选「固定不切换」。",
                  'Auto switches to the virtual mic while speaking and restores afterward; pick "Fixed" if your dictation app already targets the virtual mic directly.',
                )}
              >
                <Segmented
                  label={tr("麦克风切换方式", "Microphone Routing")}
                  value={v.input_routing === "fixed" ? "fixed" : "auto"}
                  onChange={(value) => save({ input_routing: value })}
                  options={[
                    { value: "auto", label: tr("自动切换并恢复", "Auto Switch & Restore") },
                    { value: "fixed", label: tr("固定不切换", "Fixed (No Switch)") },
                  ]}
                />
              </SettingRow>
              <SettingRow
                title={tr("语音增益", "Voice Gain")}
                description={tr("若说话音量偏小，可适度调高软件增益（0–24 dB）。", "Boost remote microphone volume in software if input sounds quiet (0–24 dB).")}
              >
                <input
                  type="range"
                  min={0}
                  max={24}
                  step={1}
                  aria-label={tr("语音增益", "Voice Gain")}
                  value={gain}
                  onInput={(e) => {
                    const next = Number((e.currentTarget as HTMLInputElement).value);
                    if (Number.isFinite(next) && next !== gain_of(voice_of(remote))) save({ gain_db: next });
                  }}
                />
                <span data-gain>{`${gain} dB`}</span>
              </SettingRow>
            </Card>
          )}

          {remoteMic && (
            <Card
              step={5}
              title={tr("实时音频检测", "Live Audio Monitor")}
              caption={tr("按住遥控器语音键说话，观察下方实时电平变化", "Hold the Voice button and speak to watch the live input level below")}
              badge={
                props.voiceActive ? (
                  <div class="zx-row">
                    <Pill tone="bad" text={tr("正在收音", "Recording")} />
                    <Button small variant="solid-danger" onClick={() => void emergencyStop()}>
                      {tr("紧急结束语音", "Emergency Stop")}
                    </Button>
                  </div>
                ) : (
                  <Pill tone="neutral" text={tr("等待语音键", "Idle")} />
                )
              }
            >
              <div class="zx-level">
                <progress
                  class={`zx-level-bar${props.voiceActive ? " zx-level-live" : ""}`}
                  max={100}
                  value={level}
                  aria-label={tr("遥控器音频输入电平", "Remote microphone input level")}
                />
                <span data-level>{`${level}%`}</span>
              </div>
              <p class="zx-caption">
                {tr("电平有变化不代表识别软件已经收到声音；请在识别软件里再确认一次。", "Meter movement confirms the remote is sending audio, but verify your dictation app receives it too.")}
              </p>
              <div class="zx-row">
                <Button small disabled={wavView.playing || wavView.busy || props.voiceActive} data-wav-choose onClick={() => fileInput.current?.click()}>
                  {tr("选择 WAV 录音测试…", "Test with WAV Clip…")}
                </Button>
                {wavView.playing && (
                  <Button small data-wav-stop onClick={() => void wav.stop()}>
                    {tr("停止测试", "Stop Test")}
                  </Button>
                )}
                <HiddenFileInput
                  inputRef={fileInput}
                  accept=".wav,audio/wav,audio/x-wav"
                  data-wav-input
                  onFile={(file) => void wav.choose(file)}
                />
              </div>
              <p class="zx-caption" data-wav-caption>
                {wavView.playing
                  ? tr("正在把录音送进虚拟麦克风…", "Playing WAV clip into the virtual microphone…")
                  : tr("不方便说话时，用一段录音验证「虚拟麦克风 → 识别软件」这条通路。", 'Test the "Virtual Mic → Dictation App" pipeline with a pre-recorded WAV clip.')}
              </p>
            </Card>
          )}
        </>
      )}

      <ChatFocusCard notify={notify} />
    </div>
  );
}
