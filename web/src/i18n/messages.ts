// The English rendering of the messages the desktop program writes in Chinese.
import { current_locale } from "./language";

const EXACT: Record<string, string> = {
  "录音测试播放完毕：请看识别软件是否写出了文字": "Recording test finished playing — check whether your dictation app typed the text.",
  "已停止当前语音会话并释放快捷键": "Voice session stopped and shortcut released.",
  "遥控器已暂停响应并释放按键（可从托盘菜单恢复）": "Remotes paused and keys released (resume from the tray menu).",
  "遥控器已恢复响应": "Remotes resumed.",
  "等待遥控器接入，请插入接收器或连接蓝牙后点「重新检测」。":
    "Waiting for remote — plug in the receiver or connect via Bluetooth, then click Re-detect.",
  "电脑蓝牙已关闭，遥控器麦克风暂不可用。": "Bluetooth is turned off — remote microphone is temporarily unavailable.",
  "电脑蓝牙已关闭：遥控器麦克风需要打开蓝牙。": "Bluetooth is off — turn on Bluetooth to use the remote microphone.",
  "没有蓝牙权限，遥控器麦克风不可用。": "Bluetooth permission is not granted — remote microphone is unavailable.",
  "遥控器麦克风需要蓝牙权限：请在「系统设置 → 隐私与安全性 → 蓝牙」里允许 Zentravox。":
    "Bluetooth permission is required for the remote mic — enable Zentravox in System Settings → Privacy & Security → Bluetooth.",
  "这只遥控器不支持遥控器麦克风": "This remote does not support a built-in remote microphone.",
  "虚拟麦克风尚未就绪，请在「语音」页检查虚拟麦克风或改选「用电脑麦克风」。":
    "Virtual microphone is not ready — check Voice settings or switch to Computer Microphone.",
  "遥控器语音采集通道暂未就绪，请检查接收器连接或改选「用电脑麦克风」。":
    "Remote voice channel is not ready — check receiver connection or switch to Computer Microphone.",
  // A write refused because the configuration files changed under it.
  "配置文件已被其他进程（如命令行工具）修改，请刷新后再保存以避免覆盖外部更改":
    "The configuration file was changed by another process (such as the command-line tool) — refresh before saving so its changes are not overwritten.",
  "主配置文件已被其他进程（如命令行工具）修改，请刷新后再保存聊天输入框设置以避免状态不一致":
    "The main configuration file was changed by another process (such as the command-line tool) — refresh before saving chat input settings so they stay consistent.",
  "聊天输入框配置文件已被外部修改，请刷新后再保存以避免覆盖外部更改":
    "The chat input configuration file was changed elsewhere — refresh before saving so its changes are not overwritten.",
  "界面配置版本已过期（配置已被外部更新），请刷新后再保存以避免覆盖外部更改":
    "This view of the configuration is out of date (it was updated elsewhere) — refresh before saving so those changes are not overwritten.",
  "配置文件已被其他程序或操作修改，现已载入其最新内容；请在最新内容上重新操作一次":
    "The configuration file was changed elsewhere; its latest content is now loaded — please make the change again.",
};

type Pattern = [RegExp, (x: string, match: RegExpExecArray) => string];

// Whole-text patterns, tried in order; the captured part is kept as it is.
const PATTERNS: Pattern[] = [
  [/^格位 (\d+)$/, (x) => `Slot ${x}`],
  // A refused write: its frame around a cause, which is translated on its own.
  [/^([\s\S]*)。为避免覆盖原文件，已阻止写入；请点击「重新检测」，再点「备份原文件并重置」$/, (x) =>
    `${english_message(x)}. Nothing was written, to keep the file — click Re-detect, then Back Up & Reset.`],
  [/^已将损坏的原配置备份至 ([\s\S]*)，但写入当前配置失败：([\s\S]*)$/, (x, m) =>
    `The damaged configuration was backed up to ${x}, but writing the current configuration failed: ${english_message(m[2]!)}`],
  [/^读取现有配置文件失败（已保护原文件未被覆盖）：([\s\S]*)$/, (x) =>
    `Failed to read the existing configuration file (the original was kept as it is): ${x}`],
  [/^切换配置方案失败（配置已被外部修改）：([\s\S]*)$/, (x) =>
    `Could not switch profile (the configuration was changed elsewhere): ${english_message(x)}`],
  [/^导入备份写入失败：([\s\S]*)$/, (x) => `Failed to write the imported backup: ${english_message(x)}`],
  [/^保存聊天输入框设置失败：([\s\S]*)$/, (x) => `Failed to save chat input settings: ${english_message(x)}`],
  [/^未找到指定的音频输出设备「([\s\S]*)」，请检查音频路由设置或改选「用电脑麦克风」。$/, (x) =>
    `Selected audio output device "${x}" was not found — check audio routing or switch to Computer Microphone.`],
  [/^已切换到遥控器「([\s\S]*)」$/, (x) => `Switched to remote "${x}"`],
  [/^已切换到配置方案「([\s\S]*)」$/, (x) => `Switched to profile "${x}"`],
  ...(
    [
      ["虚拟麦克风未就绪：", "Virtual microphone is not ready: "],
      ["找不到桌面文件夹：", "Desktop folder not found: "],
      ["保存日志失败：", "Failed to save logs: "],
      ["蓝牙扫描任务异常中断：", "Bluetooth scan interrupted: "],
      ["蓝牙连接任务异常中断：", "Bluetooth connection interrupted: "],
      ["输入框探测异常：", "Input box probe error: "],
      ["聊天记录区域探测异常：", "Chat history area probe error: "],
      ["控件悬停探测异常：", "UI element hover probe error: "],
      ["读取已运行应用列表失败：", "Failed to list running apps: "],
      ["读取本机应用列表失败：", "Failed to list installed apps: "],
      ["读取应用菜单栏失败：", "Failed to read app menu bar: "],
      ["文件选择弹窗异常：", "File picker error: "],
      ["不支持的导出范围：", "Unsupported export scope: "],
    ] as const
  ).map(([zh, en]): Pattern => [new RegExp(`^${zh}([\\s\\S]*)$`), (x) => en + x]),
  [/^找不到指定的遥控器（([\s\S]*)），请刷新列表后重试$/, (x) => `Remote (${x}) not found — refresh and try again.`],
  ...(
    [
      ["导出方案失败：", "Failed to export profile: "],
      ["配置文件解析失败：", "Failed to parse config file: "],
      ["备份中的聊天聚焦配置无效：", "Invalid chat-focus config in backup: "],
      ["序列化聊天聚焦配置失败：", "Failed to serialize chat-focus config: "],
      ["无法触发语音输入法快捷键：", "Could not trigger voice shortcut: "],
      ["释放语音快捷键失败：", "Failed to release voice shortcut: "],
      ["遥控器音频写入失败：", "Failed to write remote audio: "],
      ["鼠标移动模式键位名称无效：", "Invalid Mouse Move Mode slot name: "],
    ] as const
  ).map(([zh, en]): Pattern => [new RegExp(`^${zh}([\\s\\S]*)$`), (x) => en + x]),
];

const NAME_PREFIXES: [string, string][] = [
  ["专用 USB 接收器", "Dedicated USB Receiver"],
  ["USB 遥控器", "USB Remote"],
  ["USB 蓝牙棒", "USB Bluetooth Dongle"],
  ["蓝牙遥控器", "Bluetooth Remote"],
];

const WHOLE_NAMES: Record<string, string> = {
  未命名遥控器: "Untitled Remote",
  我的遥控器: "My Remote",
  默认方案: "Default Profile",
};

// Device, remote and dongle names in English.
export function english_device_name(text: string): string {
  for (const [zh, en] of NAME_PREFIXES) if (text.startsWith(zh)) return en + text.slice(zh.length);
  return Object.hasOwn(WHOLE_NAMES, text) ? WHOLE_NAMES[text]! : text;
}

export function english_message(text: string): string {
  if (text === "") return text;
  const trimmed = text.trim();
  // Own entries only: a message such as "constructor" or "__proto__" is not a table member.
  if (Object.hasOwn(EXACT, trimmed)) return EXACT[trimmed]!;
  for (const [pattern, render] of PATTERNS) {
    const m = pattern.exec(trimmed);
    if (m) return render(m[1]!, m);
  }
  return english_device_name(text);
}

export function translate_message(text: string): string {
  if (typeof text !== "string") return String(text ?? "");
  if (current_locale() !== "en") return text;
  return english_message(text);
}

export function display_name(name: string): string {
  return current_locale() === "en" ? english_device_name(name) : name;
}

export function transport_label(transport: string): string {
  return current_locale() === "en" && transport === "蓝牙" ? "Bluetooth" : transport;
}

const HINTS: Record<string, string> = {
  waiting_for_device: "Waiting for remote — plug in the receiver or connect via Bluetooth, then click Re-detect.",
  driver_interface_inactive: "Receiver interface could not open — unplug/replug the receiver and click Re-detect.",
  driver_takeover_required: "Click Take Over USB Receiver in General Settings so the app can read all keys and audio.",
  permission_missing: "Required system permission is not granted — check General Settings.",
  virtual_mic_missing: "Virtual microphone is not installed or ready — check Voice Settings.",
  voice_channel_unavailable: "Remote microphone channel is currently unavailable (keys still work).",
  rtk_firmware_missing: "External Bluetooth dongle firmware is missing.",
  device_busy: "Device is currently busy or claimed by another program.",
  io_error: "Device communication error — try reconnecting and clicking Re-detect.",
};

const HAS_CHINESE = /[\u3400-\u9fff\uf900-\ufaff]/;

export function status_hint(code: string | undefined, hint: string | undefined): string {
  const text = hint ?? "";
  if (current_locale() !== "en") return text;
  const translated = translate_message(text);
  if (translated !== text || !HAS_CHINESE.test(translated)) return translated;
  return (code !== undefined && Object.hasOwn(HINTS, code) && HINTS[code]) || text;
}
