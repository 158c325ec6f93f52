// The two texts the user can copy when a remote does not work: a redacted connection diagnosis and a
// help request for an AI assistant. The diagnosis holds only its listed fields, never names or paths.
import { tf, tr } from "../i18n/language";
import { transport_label } from "../i18n/messages";
import { CATEGORY_NUMBER, category_examples, category_title, hex4, type DeviceCategory, type UnlistedCase } from "./device_rules";

export const AI_GUIDE_URL = "https://zentravox.github.io/zentravox/ai-guide.md";
export const AI_GUIDE_MIRROR_URL = "https://zentravox.gitee.io/zentravox/ai-guide.md";

export type StuckPoint = "not_visible" | "no_signal" | "missing_release" | "multiple_keys" | "native_audio_not_available" | "shortcut_sent";

const KEY_ID = /^(hid:(7|12):\d{1,5}|win:\d{1,5}:[0246])$/;

export function platform_of(userAgent: string): "win32" | "darwin" | "linux" {
  if (/windows/i.test(userAgent)) return "win32";
  if (/mac/i.test(userAgent)) return "darwin";
  return "linux";
}

export interface DiagnosisInput {
  userAgent: string;
  step: string;
  device: { transport: string; vendor: number; product: number } | null;
  key: string | null;
  distinctSignals: number;
}

export function diagnosis_text(input: DiagnosisInput): string {
  const out: Record<string, unknown> = { schema: 1, platform: platform_of(input.userAgent), step: input.step };
  if (input.device) {
    out.device = { transport: input.device.transport, vendor: hex4(input.device.vendor), product: hex4(input.device.product) };
  }
  if (input.key && KEY_ID.test(input.key)) out.tested_key = input.key;
  if (input.distinctSignals > 1) out.observations = { distinct_signals: input.distinctSignals };
  return JSON.stringify(out, null, 2);
}

interface CaseText {
  title: [string, string];
  signs: [string, string];
  user: [string, string];
  tries: [string, string][];
  proven: [string, string][];
  directions: [string, string][];
  deliver: [string, string];
  caution: [string, string];
}

const t = (pair: [string, string]) => tr(pair[0], pair[1]);

export const CASES: Record<UnlistedCase, CaseText> = {
  vendor_page: {
    title: ["厂商私有报告", "Vendor-Defined HID Reports"],
    signs: ["顶层集合或用法页在 0xFF00 以上", "Top-level collection or usage page at 0xFF00 or above"],
    user: ["这只遥控器用厂商自定义的格式发送按键，系统不会把它当键盘。", "This remote sends keys in a vendor-defined format the OS does not treat as a keyboard."],
    tries: [
      ["换一个 USB 口重新插上接收器", "Replug the receiver into another USB port"],
      ["在「学习按键」里逐个按键，看是否有信号", "Press keys one by one in Learn Keys to see whether any signal arrives"],
    ],
    proven: [
      ["抓取按键报告，找出每个键对应的字节并写成解析规则", "Capture key reports, map bytes to keys and write a parse rule"],
      ["确认报告编号与长度后加入设备表", "Confirm report id and length, then add it to the device table"],
    ],
    directions: [["比较按下与松开时报告的差异", "Compare reports on press versus release"]],
    deliver: ["每个键的报告字节与建议的解析规则", "Report bytes per key and a proposed parse rule"],
    caution: ["抓包数据只留在本机，不要上传原始报文", "Keep captures local; do not upload raw reports"],
  },
  gatt_only: {
    title: ["只有 GATT 的蓝牙", "GATT-Only Bluetooth Remote"],
    signs: ["系统拒绝了它的报告描述，或只在 GATT 服务里出现", "The OS refused its report map, or it appears only as GATT services"],
    user: [
      "这只电视盒蓝牙遥控器在电脑自带蓝牙下无法当键盘使用。插一只普通外接 USB 蓝牙棒，在添加窗口里用「外接 USB 蓝牙棒直连」扫描并直连即可（不影响电脑自带蓝牙）。",
      "This TV-box Bluetooth remote can't act as a keyboard over built-in Bluetooth. Plug in a plain USB Bluetooth dongle and scan and connect it under External USB Bluetooth Dongle Direct (built-in Bluetooth is unaffected).",
    ],
    tries: [
      ["先在系统蓝牙里删除这只遥控器", "Remove the remote from system Bluetooth first"],
      ["插上外接蓝牙棒后点「扫描蓝牙遥控器」", "Plug in a dongle and click Scan Bluetooth Remotes"],
    ],
    proven: [
      ["用外接蓝牙棒直连并订阅按键特征值", "Connect via a dongle and subscribe to the key characteristics"],
      ["配对后读取报告描述并按它解析按键", "Read the report map after pairing and parse keys with it"],
    ],
    directions: [["确认遥控器广播里是否带按键服务", "Check whether the advertisement carries the HID service"]],
    deliver: ["能否直连、哪些特征值有按键数据", "Whether direct connection works and which characteristics carry keys"],
    caution: ["不要关闭系统安全设置", "Do not disable system security settings"],
  },
  system_control: {
    title: ["电源/睡眠类按键", "Power / Sleep Control Keys"],
    signs: ["有用法页 1、用法 0x80 的集合", "A collection with usage page 1, usage 0x80"],
    user: ["这个设备的按键属于电源、睡眠一类，系统会自己处理。", "This device's keys are power/sleep controls the OS handles itself."],
    tries: [["看看其他键是否出现在学习列表里", "Check whether other keys show up in learning"]],
    proven: [["只读取其中的普通按键集合", "Read only the ordinary key collection of the device"]],
    directions: [["确认按键是否同时出现在其他集合", "Check whether the keys also appear in another collection"]],
    deliver: ["每个键出现在哪个集合", "Which collection each key appears in"],
    caution: ["不要让测试触发电脑真的睡眠或关机", "Make sure tests don't actually sleep or power off the computer"],
  },
  gamepad_buttons: {
    title: ["手柄按钮页", "Gamepad Button Page"],
    signs: ["有用法页 1 用法 4 或 5 的集合，或用到按钮页 9", "A collection with usage page 1, usage 4 or 5, or button page 9"],
    user: ["这个设备把按键报告成手柄按钮。", "This device reports its keys as gamepad buttons."],
    tries: [["在「学习按键」里逐个按键，看是否有信号", "Press keys one by one in Learn Keys to see whether any signal arrives"]],
    proven: [["把按钮编号映射成按键", "Map button numbers to keys"]],
    directions: [["确认每个按钮编号固定不变", "Confirm each button number is stable"]],
    deliver: ["每个实体键对应的按钮编号", "The button number of each physical key"],
    caution: ["不要安装来历不明的驱动", "Do not install drivers of unknown origin"],
  },
  voice_private: {
    title: ["遥控器私有语音通道", "Proprietary Remote Voice Channel"],
    signs: ["按语音键有按键信号，但没有可识别的音频", "The voice key sends a key signal but no recognisable audio"],
    user: ["这只遥控器的语音走的是私有通道，App 还不认得。", "This remote's voice uses a proprietary channel the app doesn't recognise yet."],
    tries: [["先用电脑麦克风说话", "Use the computer's microphone for now"]],
    proven: [
      ["找出音频数据所在的报告或特征值", "Find the report or characteristic carrying audio"],
      ["识别编码格式（ADPCM、mSBC 等）并解码", "Identify the codec (ADPCM, mSBC, …) and decode it"],
    ],
    directions: [["比较说话与静音时的数据", "Compare data while speaking versus silent"]],
    deliver: ["音频报告的格式与建议的解码方式", "The audio report format and a proposed decoder"],
    caution: ["原始录音只留在本机", "Keep raw audio local"],
  },
};

const STUCK: Record<StuckPoint, { title: [string, string]; advice: [string, string][] }> = {
  not_visible: {
    title: ["系统已连接但 App 列表里没有这只设备", "Connected in OS, but missing from app device list"],
    advice: [
      ["先确认系统设置里能看到这只设备", "Confirm the device shows in system settings"],
      ["对照下面系统报告的顶层集合判断它是哪类设备", "Use the top-level collections below to classify it"],
    ],
  },
  no_signal: {
    title: ["测试通信时没有收到任何按键", "No key received during the communication test"],
    advice: [
      ["检查连接、权限以及是否被其他程序占用", "Check connection, permissions and whether another program holds the device"],
      ["试数字键或方向键", "Try a number or arrow key"],
    ],
  },
  missing_release: {
    title: ["收到按下但没有收到松开", "Key-down received without release"],
    advice: [
      ["换一个普通键再试", "Try another regular key"],
      ["看看这个键是否只在按下时发报告", "Check whether this key reports only on press"],
    ],
  },
  multiple_keys: {
    title: ["按一个键收到多个信号", "One press produced several signals"],
    advice: [
      ["确认只按了一个键", "Make sure only one key was pressed"],
      ["若同一个键总发多个信号，对照诊断里的信号数量", "If one key always sends several, compare the signal count in the diagnostics"],
    ],
  },
  native_audio_not_available: {
    title: ["遥控器麦克风收不到声音", "Remote microphone audio not available"],
    advice: [
      ["先确认语音键本身有按键信号", "Confirm the voice key itself sends a key signal"],
      ["在语音设置里临时改用电脑麦克风", "Switch to the computer microphone in Voice Settings for now"],
    ],
  },
  shortcut_sent: {
    title: ["已发送识别快捷键，但识别软件没有出字", "Dictation shortcut sent, but no text appeared"],
    advice: [
      ["确认识别软件的快捷键与这里录入的一致", "Make sure the dictation app's shortcut matches the one recorded here"],
      ["确认识别软件的麦克风选的是系统默认或虚拟麦克风", "Make sure the dictation app's mic is System Default or the virtual mic"],
      ["先用键盘按一次同样的快捷键试试", "Try the same shortcut on the keyboard first"],
    ],
  },
};

export const case_title = (c: UnlistedCase) => t(CASES[c].title);
export const case_user = (c: UnlistedCase) => t(CASES[c].user);
export const case_tries = (c: UnlistedCase) => CASES[c].tries.map(t);

export interface HelpInput {
  version: string;
  category: DeviceCategory | null;
  stuck: string | null;
  device: { transport?: string; vendor: number; product: number; collections?: { page: number; usage: number }[] } | null;
  unlisted: UnlistedCase | null;
  diagnosis: string | null;
}

const hex_upper = (n: number) => (Math.trunc(n) >>> 0).toString(16).toUpperCase();

export function help_request_text(input: HelpInput): string {
  const lines: string[] = [];
  lines.push(
    tf(
      "我在用 Zentravox（{version}，开源遥控器映射软件）添加一只遥控器，卡住了，请协助判断和适配。",
      "I'm using Zentravox ({version}, open-source remote mapper) to add a remote and got stuck. Please help classify and troubleshoot it.",
      { version: input.version || "v1" },
    ),
  );
  lines.push(
    tf(
      "请先阅读项目的 AI 协助指南并以它为准：{url}（镜像：{mirror}）。第 4 节用于给遥控器分类，第 5 节是逐步排查；下面的实测信息优先于指南。",
      "Please read the project's AI guide first and treat it as authoritative: {url} (mirror: {mirror}). Section 4 classifies the remote, section 5 has step-by-step checks; the facts below take priority.",
      { url: AI_GUIDE_URL, mirror: AI_GUIDE_MIRROR_URL },
    ),
  );
  lines.push(
    tr(
      "规则：一次只给一个可验证的步骤；不要让我关闭系统安全功能；改驱动或抓包前先说明影响并征得同意；原始录音和抓包数据只留在本机。",
      "Rules: one verifiable step at a time; never ask me to disable system security; explain the impact and ask consent before driver changes or packet captures; keep raw audio and captures local.",
    ),
  );
  lines.push("");
  if (input.category) {
    lines.push(
      tf("遥控器类型：第 {n} 类「{title}」（我们实测过的同类：{examples}）", "Remote Category: Category {n} — {title} (verified similar: {examples})", {
        n: CATEGORY_NUMBER[input.category],
        title: category_title(input.category),
        examples: category_examples(input.category),
      }),
    );
    lines.push("");
  }
  if (input.stuck && input.stuck in STUCK) {
    const stuck = STUCK[input.stuck as StuckPoint];
    lines.push(tf("卡在哪一步：{title}", "Stuck at step: {title}", { title: t(stuck.title) }));
    for (const a of stuck.advice) lines.push("- " + t(a));
    lines.push("");
  }
  if (input.device) {
    const d = input.device;
    lines.push(
      tf("设备：{transport} {vid}:{pid}", "Device: {transport} {vid}:{pid}", {
        transport: d.transport ? transport_label(d.transport) : tr("未知连接", "Unknown"),
        vid: hex4(d.vendor),
        pid: hex4(d.product),
      }),
    );
    const cols = [...(d.collections ?? [])].sort((a, b) => a.page - b.page || a.usage - b.usage);
    if (cols.length > 0) {
      lines.push(
        tf("系统报告的顶层集合：{cols}", "OS-reported top-level collections: {cols}", {
          cols: cols.map((c) => tf("页 0x{p} 用法 0x{u}", "Page 0x{p} Usage 0x{u}", { p: hex_upper(c.page), u: hex_upper(c.usage) })).join(", "),
        }),
      );
    }
    lines.push("");
  }
  if (input.unlisted) {
    const c = CASES[input.unlisted];
    lines.push(tf("初步判断：{title}。判断依据：{signs}", "Initial classification: {title}. Signs: {signs}", { title: t(c.title), signs: t(c.signs) }));
    lines.push(tr("这个项目以往的做法（可借鉴，不是固定答案）：", "Prior approaches in this project (reference, not rigid recipes):"));
    for (const p of c.proven) lines.push("- " + t(p));
    lines.push(tr("可以尝试的方向：", "Directions to try:"));
    for (const p of c.directions) lines.push("- " + t(p));
    lines.push(tf("希望得到：{deliver}", "Desired output: {deliver}", { deliver: t(c.deliver) }));
    lines.push(tf("注意：{caution}", "Caution: {caution}", { caution: t(c.caution) }));
    lines.push("");
  }
  if (input.diagnosis) {
    lines.push(tr("App 生成的脱敏接入诊断：", "Redacted diagnostics from the app:"));
    lines.push(input.diagnosis);
  }
  return lines.join("\n").replace(/\n*$/, "") + "\n";
}
