// The pairing view: the two pairing steps with the scan-code picture and the pairing QR code, the address
// and code to type by hand, the connected phones and the network, security and voice settings.
import { useContext, useEffect, useRef, useState } from "preact/hooks";
import * as commands from "../bridge/commands";
import type { PhoneStatus } from "../bridge/types";
import { AppServicesContext } from "../app/app_context";
import { svg_data_url } from "../app/RemotesPage";
import { Button, Select } from "../components/buttons";
import { Card, SettingRow } from "../components/card";
import { Pill } from "../components/pill";
import { Switch } from "../components/switch";
import { tf, tr } from "../i18n/language";
import type { ApplyStatus, PhoneCall } from "./phone_calls";
import {
  address_text,
  client_line,
  group_token,
  has_app_phone,
  initial_port_text,
  interface_choice,
  kind_label,
  parse_port,
  phone_clients,
  port_description,
  step_headline,
} from "./phone_rules";
import scanCode from "./scan_code.jpg";

export function PairingView(props: { status: PhoneStatus; authed: number; call: PhoneCall; apply: ApplyStatus }) {
  const s = props.status;
  const [step, setStep] = useState<1 | 2>(props.authed > 0 ? 2 : 1);
  const lastAuthed = useRef(props.authed);
  useEffect(() => {
    if (lastAuthed.current === 0 && props.authed > 0) setStep(2);
    lastAuthed.current = props.authed;
  }, [props.authed]);

  return (
    <div class="zx-phone-body">
      <div class="zx-phone-main">
        <div class="zx-phone-steps" role="tablist" aria-label={tr("微信扫码连接步骤", "WeChat QR Pairing Steps")}>
          <button type="button" role="tab" aria-selected={step === 1} class={`zx-phone-step${step === 1 ? " zx-phone-step-on" : ""}`} onClick={() => setStep(1)}>
            <span class="zx-phone-step-no">{step === 2 ? "✓" : "1"}</span>
            {tr("第 1 步：扫小程序码", "Step 1: Open Mini-Program")}
          </button>
          <button type="button" role="tab" aria-selected={step === 2} class={`zx-phone-step${step === 2 ? " zx-phone-step-on" : ""}`} onClick={() => setStep(2)}>
            <span class="zx-phone-step-no">2</span>
            {tr("第 2 步：扫连接配对码", "Step 2: Scan Pairing QR")}
          </button>
        </div>
        <div class="zx-phone-stage">{step === 1 ? <StepOne onNext={() => setStep(2)} /> : <StepTwo status={s} authed={props.authed} onBack={() => setStep(1)} />}</div>
        <ol class="zx-phone-hints">
          <li>
            <strong>{tr("微信扫小程序码", "Scan Mini-Program Code")}</strong>
            <span>{tr("用微信「扫一扫」打开 Quobble 小程序。", 'Open the Quobble Mini-Program with WeChat "Scan".')}</span>
          </li>
          <li>
            <strong>{tr("小程序内扫配对码", "Scan Pairing QR Inside")}</strong>
            <span>{tr("在小程序里点「扫码连接」扫描配对码。", 'Tap "Scan to Connect" in the Mini-Program and scan the pairing code.')}</span>
          </li>
          <li>
            <strong>{tr("下次下拉直连", "1-Tap Reconnect")}</strong>
            <span>{tr("之后从微信下拉「最近使用」打开即可自动连上。", 'Next time open it from WeChat\'s "Recently Used" list to reconnect.')}</span>
          </li>
        </ol>
      </div>
      <div class="zx-phone-side">
        <ClientsCard status={s} call={props.call} apply={props.apply} />
        <NetworkCard status={s} apply={props.apply} />
      </div>
    </div>
  );
}

function StepOne(props: { onNext: () => void }) {
  return (
    <div class="zx-phone-step-body" data-phone-step="1">
      <img class="zx-phone-code" src={scanCode} width={258} height={258} alt={tr("Quobble微信小程序码", "Quobble WeChat Mini-Program code")} />
      <div class="zx-phone-step-text">
        <span class="zx-tag">{tr("用微信「扫一扫」打开小程序", "Use WeChat Scan to Open")}</span>
        <h3>{tr("先用微信扫码打开「Quobble」", 'Open "Quobble" in WeChat')}</h3>
        <p>
          {tr(
            "打开手机微信自带的「扫一扫」，对准左侧圆形小程序码直接进入小程序，免去手动搜索。",
            'Use WeChat\'s built-in "Scan" on your phone to scan the circular code on the left and launch the Mini-Program directly.',
          )}
        </p>
        <p>
          {tr(
            "打开小程序后点下方按钮进入第 2 步；若之前用过、能在微信下拉「最近使用」里找到它，可直接跳过。",
            'Once the Mini-Program is open, click below for Step 2 — or skip if you already opened it from WeChat\'s "Recently Used" list.',
          )}
        </p>
        <div class="zx-row">
          <Button variant="primary" onClick={props.onNext}>
            {tr("我已扫码打开小程序 →", "I've Opened Mini-Program →")}
          </Button>
          <Button onClick={props.onNext}>{tr("之前扫过，直接跳过", "Used Before — Skip")}</Button>
        </div>
      </div>
    </div>
  );
}

function StepTwo(props: { status: PhoneStatus; authed: number; onBack: () => void }) {
  const { feedback } = useContext(AppServicesContext)!;
  const s = props.status;
  const copy = async (text: string, label: string) => {
    try {
      await navigator.clipboard.writeText(text);
      feedback.notify(tf("已复制{label}", "Copied {label}", { label }));
    } catch {
      feedback.notify(tr("复制失败，请手动选中复制", "Copy failed — please select and copy manually"), true);
    }
  };
  const qrLabel = tr("手机配对二维码", "Phone pairing QR code");
  return (
    <div class="zx-phone-step-body" data-phone-step="2">
      <div class="zx-phone-qr">
        {typeof s.qr_svg === "string" && s.qr_svg !== "" ? (
          <img data-phone-qr src={svg_data_url(s.qr_svg)} width={258} height={258} alt={qrLabel} aria-label={qrLabel} />
        ) : (
          <span class="zx-muted">QR</span>
        )}
      </div>
      <div class="zx-phone-step-text">
        <span class="zx-tag">{props.authed > 0 ? tr("已配对连接", "Connected") : tr("在小程序内点「扫码连接」", 'Tap "Scan to Connect" in Mini-Program')}</span>
        <h3 data-phone-headline>{step_headline(s)}</h3>
        <p>
          {tr(
            "确保手机与这台电脑连在同一 Wi-Fi 下（注意：此码需用小程序内的「扫码连接」扫描，微信扫一扫无法直接识别）。",
            'Keep phone and computer on the same Wi-Fi (use "Scan to Connect" inside the Mini-Program; WeChat\'s outer scanner cannot read pairing codes).',
          )}
        </p>
        <dl class="zx-phone-creds">
          <div>
            <dt>{tr("电脑地址", "Address")}</dt>
            <dd class="zx-mono" data-phone-address>
              {address_text(s)}
            </dd>
            <Button small onClick={() => void copy(address_text(s), tr("电脑地址", "address"))}>
              {tr("复制", "Copy")}
            </Button>
          </div>
          <div>
            <dt>{tr("配对码", "Pairing Code")}</dt>
            <dd class="zx-mono" data-phone-token>
              {group_token(s.token)}
            </dd>
            <Button small onClick={() => void copy(typeof s.token === "string" ? s.token : "", tr("配对码", "pairing code"))}>
              {tr("复制", "Copy")}
            </Button>
          </div>
        </dl>
        <p class="zx-muted">
          {tr("也可在小程序里点「手动输入地址」填入上方两项。", 'Or tap "Enter Address Manually" in the Mini-Program.')}{" "}
          <button type="button" class="zx-link" onClick={props.onBack}>
            {tr("← 返回小程序码", "← Mini-Program QR")}
          </button>
        </p>
      </div>
    </div>
  );
}

function ClientsCard(props: { status: PhoneStatus; call: PhoneCall; apply: ApplyStatus }) {
  const clients = phone_clients(props.status);
  return (
    <Card
      title={tr("已连接的手机", "Connected Phones")}
      caption={tr(
        "最多支持 4 台手机同时连接；断开连接时会自动松开按住的按键。",
        "Up to 4 phones can connect simultaneously; held keys release automatically on disconnect.",
      )}
      badge={
        clients.length > 0 ? (
          <Button small variant="danger" onClick={() => void props.apply(commands.phone_remote_disconnect_all, tr("已断开所有手机连接", "Disconnected all phones"))}>
            {tr("断开全部", "Disconnect All")}
          </Button>
        ) : undefined
      }
    >
      {clients.length === 0 ? (
        <p class="zx-muted">{tr("当前还没有手机连入。", "No phones currently connected.")}</p>
      ) : (
        <ul class="zx-phone-clients">
          {clients.map((c, i) => (
            <li key={String(c.conn_id ?? i)} data-phone-client>
              <div>
                <div class="zx-phone-client-kind">{kind_label(c)}</div>
                <div class="zx-muted zx-mono">{client_line(c)}</div>
              </div>
              <Pill tone={c.authed === true ? "ok" : "warn"} text={c.authed === true ? tr("在线", "Live") : tr("握手中", "Handshaking")} />
            </li>
          ))}
        </ul>
      )}
    </Card>
  );
}

function NetworkCard(props: { status: PhoneStatus; apply: ApplyStatus }) {
  const { feedback, dialogs } = useContext(AppServicesContext)!;
  const s = props.status;
  const [portText, setPortText] = useState(initial_port_text(s));
  useEffect(() => setPortText(initial_port_text(s)), [s.preferred_port, s.port]);
  const choice = interface_choice(s);
  const appPhone = has_app_phone(s);

  const applyPort = () => {
    const port = parse_port(portText);
    if (port === null) {
      feedback.notify(tr("端口号需在 1024～65535 之间", "Port must be between 1024 and 65535"), true);
      return;
    }
    void props.apply(
      () => commands.phone_remote_update_settings({ preferred_port: port }),
      (next) => tf("已切换到端口 {port}", "Listening on port {port}", { port: next.port }),
    );
  };

  const newCode = async () => {
    const ok = await dialogs.confirm({
      title: tr("更换新的配对码？", "Generate a New Pairing Code?"),
      description: tr(
        "更换后旧二维码立即失效，所有以前配对过的手机都需要重新扫码一次。",
        "Existing QR codes will stop working immediately, and previously paired phones must scan again.",
      ),
      confirmLabel: tr("换新配对码", "Regenerate Code"),
      danger: true,
    });
    if (!ok) return;
    await props.apply(commands.phone_remote_regenerate_token, tr("已生成新配对码，旧连接已断开", "Generated a new pairing code"));
  };

  return (
    <Card
      title={appPhone ? tr("网络、安全与语音", "Network, Security & Voice") : tr("网络与安全", "Network & Security")}
      caption={tr("所有通信仅在本地局域网内完成，不经过任何外部服务器。", "All traffic stays strictly inside your local network.")}
    >
      <SettingRow
        title={tr("二维码里的网卡地址", "QR Network Interface")}
        description={tr("电脑同时连着网线和 Wi-Fi 时，请选择手机所在的那个网段", "If connected to both Ethernet and Wi-Fi, pick the subnet your phone is on")}
      >
        <Select
          small
          data-phone-interface
          aria-label={tr("二维码里的网卡地址", "QR Network Interface")}
          disabled={choice.disabled}
          value={choice.selected}
          onChange={(e) => {
            const value = (e.currentTarget as HTMLSelectElement).value;
            void props.apply(() => commands.phone_remote_update_settings({ preferred_ip: value }));
          }}
        >
          {choice.options.map((o) => (
            <option key={o.value} value={o.value}>
              {o.label}
            </option>
          ))}
        </Select>
      </SettingRow>
      <SettingRow title={tr("局域网端口", "LAN Port")} description={port_description(s)}>
        {/* Our own check answers out-of-range ports, so the browser's constraint check stays out of the way. */}
        <form
          class="zx-row"
          noValidate
          onSubmit={(e) => {
            e.preventDefault();
            applyPort();
          }}
        >
          <input
            class="zx-input zx-input-narrow"
            type="number"
            min={1024}
            max={65535}
            step={1}
            data-phone-port
            aria-label={tr("局域网端口", "LAN Port")}
            value={portText}
            onInput={(e) => setPortText((e.currentTarget as HTMLInputElement).value)}
          />
          <Button small type="submit">
            {tr("应用", "Apply")}
          </Button>
        </form>
      </SettingRow>
      {appPhone && (
        <SettingRow
          title={tr("手机 App 按住说话", "Mobile App Push-to-Talk")}
          description={
            s.virtual_mic_installed === true
              ? tr("已接入 Zentravox 虚拟麦克风与聊天框自动聚焦", "Connected to Zentravox Virtual Mic & chat auto-focus")
              : tr("尚未安装虚拟麦克风；可在「通用设置」一键安装虚拟声卡", "Virtual microphone not installed yet; install it in Settings to use push-to-talk")
          }
        >
          <Switch
            label={tr("允许手机 App 按住说话", "Allow mobile app push-to-talk")}
            checked={s.voice_enabled === true}
            onChange={(on) =>
              void props.apply(
                () => commands.phone_remote_update_settings({ voice_enabled: on }),
                on ? tr("已开启手机 App 按住说话", "Enabled mobile app push-to-talk") : tr("已关闭手机 App 按住说话", "Disabled mobile app push-to-talk"),
              )
            }
          />
        </SettingRow>
      )}
      <SettingRow
        title={tr("换一个配对码", "Reset Pairing Code")}
        description={tr("担心二维码被他人扫过时使用；换码后已连手机会立即断开", "Invalidate the current QR code and disconnect all paired phones")}
        border={false}
      >
        <Button small variant="danger" onClick={() => void newCode()}>
          {tr("换新配对码", "New Code")}
        </Button>
      </SettingRow>
    </Card>
  );
}
