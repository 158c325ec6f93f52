import { useContext } from "preact/hooks";
import * as commands from "../bridge/commands";
import type { PhoneStatus, Remote, RemoteLibrary } from "../bridge/types";
import { Button } from "../components/buttons";
import { Card } from "../components/card";
import { Pill } from "../components/pill";
import { tf, tr } from "../i18n/language";
import { display_name, translate_message } from "../i18n/messages";
import { AppServicesContext } from "./app_context";
import { active_profile, active_remote, configurable_count, photo_src, transports_text } from "./remote_view";
import { authenticated_phones } from "./Sidebar";

// The pairing picture is shown as an image, never inserted as markup.
export function svg_data_url(svg: string): string {
  return `data:image/svg+xml;charset=utf-8,${encodeURIComponent(svg)}`;
}

export function remote_line(remote: Remote): string {
  const profiles = Array.isArray(remote.profiles) ? remote.profiles.length : 0;
  const schemes = profiles > 1 ? tf(" · {n} 套配置方案", " · {n} profiles", { n: profiles }) : "";
  return tf("{tr} · {n} 颗可配置按键{schemes}", "{tr} · {n} configurable keys{schemes}", {
    tr: transports_text(remote),
    n: configurable_count(active_profile(remote)),
    schemes,
  });
}

function PhoneCard(props: { phone: PhoneStatus; onOpen: () => void; onStatus: (s: PhoneStatus) => void; onDisable: () => Promise<boolean> }) {
  const services = useContext(AppServicesContext)!;
  const n = authenticated_phones(props.phone);
  const pill = !props.phone.running
    ? { tone: "bad" as const, text: tr("未运行", "Stopped") }
    : n >= 1
      ? { tone: "ok" as const, text: tf("已连接 {n} 台手机", "{n} phone(s) live", { n }) }
      : { tone: "accent" as const, text: tr("等待手机扫码", "Ready to Scan") };
  const addr = `${props.phone.host_ip}:${props.phone.port}`;
  const regenerate = async () => {
    const ok = await services.dialogs.confirm({
      title: tr("更换新的配对码？", "Generate a New Pairing Code?"),
      description: tr(
        "更换后旧二维码立即失效，所有以前配对过的手机都需要重新扫码一次。",
        "Existing QR codes will stop working immediately, and previously paired phones must scan again.",
      ),
      confirmLabel: tr("换新配对码", "Regenerate Code"),
      danger: true,
    });
    if (!ok) return;
    try {
      props.onStatus(await commands.phone_remote_regenerate_token());
      services.feedback.notify(tr("已生成新配对码", "Generated a new pairing code"));
    } catch (error) {
      services.feedback.notify(translate_message((error as Error).message), true);
    }
  };
  const disable = async () => {
    const ok = await services.dialogs.confirm({
      title: tr("关闭微信扫码遥控？", "Disable Phone QR Remote?"),
      description: tr(
        "关闭后将断开已连手机并停止局域网监听端口；保存过的面板配置仍保留在电脑上，随时可在「添加设备」中重新开启。",
        "This disconnects phones and closes the LAN port. Saved panel profiles remain on disk and can be re-enabled anytime.",
      ),
      confirmLabel: tr("关闭移除", "Disable"),
      danger: true,
    });
    if (!ok) return;
    if (await props.onDisable()) services.feedback.notify(tr("已关闭微信扫码遥控", "Disabled Phone QR Remote"));
  };
  return (
    <div class="zx-remote-card zx-remote-card-active" data-card="phone">
      <div class="zx-qr">
        {props.phone.qr_svg ? <img src={svg_data_url(props.phone.qr_svg)} width={64} height={64} alt="QR" /> : "QR"}
      </div>
      <div class="zx-remote-main">
        <div class="zx-remote-title">
          <span class="zx-remote-name">{tr("微信扫码遥控", "Phone QR Remote")}</span>
          <Pill tone={pill.tone} text={pill.text} />
        </div>
        <div class="zx-remote-line">
          {tf("局域网 Wi-Fi · {addr} · 微信小程序触控板、体感飞鼠与快捷面板", "LAN Wi-Fi · {addr} · WeChat Mini-Program Touchpad, Air Mouse & Panels", { addr })}
        </div>
        <div class="zx-remote-actions">
          <Button small variant="primary" onClick={props.onOpen}>
            {tr("打开配对码与面板配置", "Open QR & Panel Config")}
          </Button>
          <Button small onClick={() => void regenerate()}>
            {tr("换新配对码", "New Pairing Code")}
          </Button>
          <Button small variant="danger" onClick={() => void disable()}>
            {tr("关闭移除", "Disable")}
          </Button>
        </div>
      </div>
    </div>
  );
}

function RemoteCard(props: {
  remote: Remote;
  active: boolean;
  onOpenMapping: () => void;
  onLearn: () => void;
  onExport: () => void;
  onRename: () => void;
  onDelete: () => void;
}) {
  const src = photo_src(props.remote);
  return (
    <div class={`zx-remote-card${props.active ? " zx-remote-card-active" : ""}`} data-remote={props.remote.id}>
      <div class="zx-thumb">{src ? <img src={src} alt="" /> : <span class="zx-muted">{tr("无照片", "No Photo")}</span>}</div>
      <div class="zx-remote-main">
        <div class="zx-remote-title">
          <span class="zx-remote-name">{display_name(props.remote.name)}</span>
          {props.active && <Pill tone="accent" text={tr("正在使用", "Active")} />}
        </div>
        <div class="zx-remote-line">{remote_line(props.remote)}</div>
        <div class="zx-remote-actions">
          <Button small variant={props.active ? "primary" : "normal"} onClick={props.onOpenMapping}>
            {tr("打开按键映射", "Open Key Mapping")}
          </Button>
          <Button small onClick={props.onLearn}>
            {tr("补录按键 / 照片", "Learn Keys / Photo")}
          </Button>
          <Button small onClick={props.onExport}>
            {tr("导出备份", "Export Backup")}
          </Button>
          <Button small onClick={props.onRename}>
            {tr("重命名", "Rename")}
          </Button>
          <Button small variant="danger" onClick={props.onDelete}>
            {tr("删除", "Delete")}
          </Button>
        </div>
      </div>
    </div>
  );
}

export function RemotesPage(props: {
  library: RemoteLibrary;
  phone: PhoneStatus | null;
  onOpenMapping: (remote: Remote) => void;
  onLearn: (remote: Remote) => void;
  onAddDevice: () => void;
  onImportBackup: () => void;
  onOpenPhonePage: () => void;
  onPhoneStatus: (status: PhoneStatus) => void;
  onDisablePhone: () => Promise<boolean>;
  onExportRemote?: (remote: Remote) => void;
}) {
  const services = useContext(AppServicesContext)!;
  const active = active_remote(props.library);
  const phoneEnabled = props.phone?.enabled === true;

  const rename = async (remote: Remote) => {
    const answer = await services.dialogs.prompt({
      title: tr("重命名遥控器", "Rename Remote"),
      initial: remote.name,
      placeholder: tr("输入新的遥控器名称", "Enter new remote name"),
      confirmLabel: tr("保存名称", "Save Name"),
    });
    if (!answer || answer.text === remote.name) return;
    const name = answer.text;
    const current = services.library.get().library;
    await services.library.save(
      { ...current, remotes: current.remotes.map((r) => (r.id === remote.id ? { ...r, name } : r)) },
      tf("已重命名为「{name}」", 'Renamed to "{name}"', { name }),
      true,
    );
  };

  const remove = async (remote: Remote) => {
    const n = Array.isArray(remote.profiles) ? remote.profiles.length : 0;
    const name = display_name(remote.name);
    const ok = await services.dialogs.confirm({
      title: tr("删除遥控器", "Delete Remote"),
      description: tf("确定删除「{name}」及它的 {n} 套配置方案吗？此操作无法撤销。", 'Delete "{name}" and its {n} profile(s)? This cannot be undone.', {
        name,
        n,
      }),
      confirmLabel: tr("删除遥控器", "Delete Remote"),
      danger: true,
    });
    if (!ok) return;
    const current = services.library.get().library;
    const remotes = current.remotes.filter((r) => r.id !== remote.id);
    await services.library.save(
      { ...current, remotes, active: remotes[0]?.id ?? "" },
      tf("已删除遥控器「{name}」", 'Deleted remote "{name}"', { name }),
    );
  };

  return (
    <div class="zx-page zx-remotes">
      {props.library.remotes.length === 0 && !phoneEnabled && (
        <div class="zx-empty">
          <p>
            {tr(
              "还没有添加任何控制设备。点击「添加设备」可选择物理遥控器（USB / 蓝牙）或开启微信扫码遥控，也可直接导入备份文件恢复配置。",
              'No devices added yet. Click "Add Device" to set up a physical remote (USB / Bluetooth) or enable WeChat QR Remote, or import a saved backup.',
            )}
          </p>
          <div class="zx-empty-actions">
            <Button variant="primary" onClick={props.onAddDevice}>
              {tr("+ 添加设备", "+ Add Device")}
            </Button>
            <Button onClick={props.onImportBackup}>{tr("从备份导入…", "Import from Backup…")}</Button>
          </div>
        </div>
      )}
      {phoneEnabled && props.phone && (
        <PhoneCard phone={props.phone} onOpen={props.onOpenPhonePage} onStatus={props.onPhoneStatus} onDisable={props.onDisablePhone} />
      )}
      {props.library.remotes.map((remote) => (
        <RemoteCard
          key={remote.id}
          remote={remote}
          active={remote.id === active?.id}
          onOpenMapping={() => props.onOpenMapping(remote)}
          onLearn={() => props.onLearn(remote)}
          onExport={() => props.onExportRemote?.(remote)}
          onRename={() => void rename(remote)}
          onDelete={() => void remove(remote)}
        />
      ))}
      <Card
        title={tr("能接入哪些遥控器", "Supported Remotes")}
        caption={tr(
          "不限遥控器外观和按键数量。点「添加遥控器」，选中接入的设备后即可导入遥控器照片并学习按键。",
          "Works regardless of button count or shape. Click Add Remote, pick your device, then import a photo to learn its keys.",
        )}
      >
        <ul class="zx-levels">
          <li>
            <strong>{tr("直接可用", "Works Out of the Box")}</strong>
            {tr(
              "常见 USB 接收器与蓝牙遥控器的基础按键，插入或配对即可自动识别。",
              "Standard keys on common USB receivers and Bluetooth remotes work immediately once plugged in or paired.",
            )}
          </li>
          <li>
            <strong>{tr("接管后完整可用", "Full Access After Takeover / Direct Mode")}</strong>
            {tr(
              "USB 接收器由 App 接管、或蓝牙遥控器经外接蓝牙棒直连后，全部按键和遥控器麦克风都能用，按键也不会再触发原来的系统功能。",
              "With USB receiver takeover or direct external Bluetooth dongle mode, all keys and supported remote mics work without firing default OS actions.",
            )}
          </li>
          <li>
            <strong>{tr("暂不支持的按键", "Currently Unsupported")}</strong>
            {tr(
              "个别红外专用电源键、手柄式摇杆或私有按键；遇到问题可一键复制脱敏诊断给 AI 排查。",
              "Infrared-only power keys, analog sticks, or unrecognized proprietary buttons; copy redacted diagnostics for AI troubleshooting.",
            )}
          </li>
        </ul>
        <p class="zx-caption">
          {tr(
            "麦克风说明：支持语音的配套接收器与直连蓝牙遥控器可直接对着遥控器说话；其他遥控器的语音键同样可一键呼出电脑麦克风语音输入。",
            "Microphone note: Remotes with a recognized voice format stream directly through the remote mic; other remotes can still trigger computer-mic dictation.",
          )}
        </p>
      </Card>
    </div>
  );
}
