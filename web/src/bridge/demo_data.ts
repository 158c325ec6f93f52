// Built-in demo data for preview mode (the page in an ordinary browser, without the desktop program).
import type {
  Button,
  CommonAction,
  DetectedDevice,
  PhoneStatus,
  RawAction,
  RemoteLibrary,
  SourceStatus,
  UpdateSettings,
} from "./types";
import demoQrSvg from "./demo_qr.svg?raw";

const W = 793;
const H = 1983;
const none: RawAction = { kind: "none" };
const common = (target: string): RawAction => ({ kind: "common", target });

function button(
  id: string,
  name: string,
  trigger: string,
  role: string | undefined,
  px: [number, number, number, number],
  action: RawAction,
  extra: { double?: RawAction; long?: RawAction } = {},
): Button {
  const b: Button = {
    id,
    name,
    trigger,
    action,
    double_action: extra.double ?? none,
    long_action: extra.long ?? none,
    rect: [px[0] / W, px[1] / H, px[2] / W, px[3] / H],
  };
  if (role !== undefined) b.role = role;
  return b;
}

function number_buttons(): Button[] {
  const xs = [198, 348, 498];
  const ys = [1160, 1276, 1392];
  const actions: RawAction[] = [common("copy"), common("paste"), common("undo")];
  const out: Button[] = [];
  for (let n = 1; n <= 9; n += 1) {
    const col = (n - 1) % 3;
    const row = Math.floor((n - 1) / 3);
    out.push(
      button(`tv-number-${n}`, String(n), `hid:7:${29 + n}`, String(n), [xs[col], ys[row], 102, 102], actions[n - 1] ?? none),
    );
  }
  return out;
}

function demo_buttons(): Button[] {
  // A grid always has nine cells; the store refuses any other shape.
  const cells = Array.from({ length: 9 }, (_, i) => (i === 0 ? { title: "复制", action: common("copy") } : { title: "", action: none }));
  return [
    button("tv-power", "电源", "", undefined, [194, 186, 108, 104], none),
    button("tv-tv", "TV", "", undefined, [493, 186, 108, 104], none),
    button("tv-settings", "设置", "hid:12:235", undefined, [191, 315, 114, 77], common("system_settings")),
    button("tv-mute", "静音", "hid:12:226", undefined, [489, 315, 114, 77], common("mute")),
    button("tv-up", "上", "hid:7:82", "up", [350, 386, 93, 77], common("scroll_up")),
    button("tv-left", "左", "hid:7:80", "left", [211, 509, 91, 93], common("previous_tab")),
    button("tv-ok", "确定", "hid:12:65", "ok", [307, 469, 178, 180], common("play_pause"), {
      double: { kind: "shortcut", keys: ["cmd", "s"] },
      long: { kind: "cheat_sheet" },
    }),
    button("tv-right", "右", "hid:7:79", "right", [491, 509, 91, 93], common("next_tab")),
    button("tv-down", "下", "hid:7:81", "down", [350, 650, 93, 85], common("scroll_down")),
    button("tv-menu", "菜单", "hid:7:101", undefined, [193, 745, 112, 77], { kind: "grid", target: "快捷面板", cells }),
    button("tv-back", "返回", "hid:12:548", "back", [490, 745, 112, 77], { kind: "shortcut", keys: ["esc"] }),
    button("tv-voice", "语音", "hid:7:62", "voice", [328, 763, 138, 136], { kind: "voice" }),
    button("tv-volume-up", "音量 +", "hid:12:233", undefined, [198, 903, 101, 99], common("volume_up")),
    button("tv-home", "主页", "hid:12:547", undefined, [348, 912, 99, 100], common("app_switcher")),
    button("tv-channel-up", "频道 +", "hid:7:75", undefined, [499, 903, 101, 99], common("page_up")),
    button("tv-volume-down", "音量 −", "hid:12:234", undefined, [198, 1041, 101, 95], common("volume_down")),
    button("tv-m", "M", "hid:12:240", undefined, [348, 1029, 99, 99], { kind: "cycle_profile" }),
    button("tv-channel-down", "频道 −", "hid:7:78", undefined, [499, 1041, 101, 95], common("page_down")),
    ...number_buttons(),
    button("tv-number-#", "#", "hid:7:204", "hash", [198, 1508, 102, 102], { kind: "nine_key" }),
    button("tv-number-0", "0", "hid:7:39", "0", [348, 1508, 102, 102], none),
    button("tv-number-*", "*", "hid:7:85", "star", [498, 1508, 102, 102], common("screenshot")),
  ];
}

export function demo_library(): RemoteLibrary {
  return {
    version: 2,
    active: "demo-remote",
    remotes: [
      {
        id: "demo-remote",
        name: "客厅遥控器",
        connections: [{ transport: "USB", vendor: 1046, product: 1538 }],
        voice_protocol: "usb-0416-0602",
        active_profile_id: "default",
        voice: {
          mic_source: "remote",
          preset: "wechat",
          trigger_keys: ["alt"],
          trigger_mode: "hold",
          record_mode: "hold",
          gain_db: 12,
          auto_focus: true,
          app_layers_enabled: true,
        },
        profiles: [
          {
            id: "default",
            name: "日常桌面",
            vendor: 1046,
            product: 1538,
            image: "",
            version: 1,
            buttons: demo_buttons(),
            app_layers: [
              {
                id: "layer-code",
                app_id: "com.microsoft.VSCode",
                name: "VS Code",
                enabled: true,
                overrides: { "tv-ok": { single: { kind: "shortcut", keys: ["cmd", "s"] } } },
              },
            ],
          },
        ],
      },
    ],
    settings: {},
  };
}

export function demo_source_status(): SourceStatus {
  return {
    source_id: "usb:0416:0602",
    transport: "usb_direct",
    keys: { state: "ready" },
    voice: { state: "ready" },
    exclusive_keys: true,
  };
}

export function demo_detected_devices(): DetectedDevice[] {
  return [
    {
      id: "usb:0416:0602",
      name: "专用 USB 接收器",
      transport: "USB",
      vendor: 1046,
      product: 1538,
      voice_protocol: "usb-0416-0602",
      exclusive_ready: true,
      needs_takeover: false,
    },
  ];
}

export const BUILTIN_COMMON_ACTIONS: CommonAction[] = [
  { target: "play_pause", name: "播放 / 暂停" },
  { target: "volume_up", name: "音量 +" },
  { target: "volume_down", name: "音量 −" },
  { target: "mute", name: "静音" },
  { target: "scroll_up", name: "向上滚动" },
  { target: "scroll_down", name: "向下滚动" },
  { target: "page_up", name: "向上翻页" },
  { target: "page_down", name: "向下翻页" },
  { target: "previous_tab", name: "上个标签页" },
  { target: "next_tab", name: "下个标签页" },
  { target: "copy", name: "复制" },
  { target: "paste", name: "粘贴" },
  { target: "undo", name: "撤销" },
  { target: "screenshot", name: "截图" },
  { target: "system_settings", name: "打开系统设置" },
  { target: "switch_app", name: "切换应用" },
  { target: "app_switcher", name: "显示所有应用并选择" },
];

export const DEMO_FEED_URL = "https://updates.zentravox.org/releases/latest.json";

export function demo_update_settings(): UpdateSettings {
  return {
    current_version: "1.0.0",
    platform_target: "macos-arm64",
    auto_check: true,
    feed_url: "",
    default_feed_url: DEMO_FEED_URL,
    skipped_version: "",
    backups_dir: "~/Library/Application Support/Zentravox/backups",
  };
}

const DEMO_TOKEN = "3f9a6c21d84e07b5";

export function demo_phone_status(): PhoneStatus {
  const host_ip = "192.0.2.10";
  return {
    enabled: false,
    running: false,
    version: "1.0.0",
    os: "macos",
    hostname: "MacBook",
    host_ip,
    all_ips: [host_ip, "192.0.2.24"],
    port: 8765,
    preferred_port: 8765,
    preferred_ip: null,
    token: DEMO_TOKEN,
    pair_uri: `quobble://${host_ip}:8765?token=${DEMO_TOKEN}`,
    qr_svg: demoQrSvg,
    clients: [],
    apps: [{ id: "safari", name: "Safari", path: "/Applications/Safari.app" }],
    voice_enabled: true,
    voice_ready: true,
    phone_modes: null,
    pending_import: 0,
    last_error: null,
    permission_granted: true,
    virtual_mic_installed: true,
  };
}

export function demo_backup_text(scope: string, remote_id: string | null, now_ms = Date.now()): string {
  const library = demo_library();
  const remotes = scope === "remote" && remote_id ? library.remotes.filter((r) => r.id === remote_id) : library.remotes;
  const doc = {
    format: "zentravox.backup.v1",
    schema_version: 2,
    app_version: "1.0.0",
    exported_at: Math.floor(now_ms / 1000),
    scope: scope === "remote" && remote_id ? "remote" : "library",
    active: remotes[0]?.id ?? "",
    remotes,
  };
  return JSON.stringify(doc, null, 2);
}
