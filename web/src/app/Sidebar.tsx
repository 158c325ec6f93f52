import type { ComponentChildren } from "preact";
import type { PhoneStatus, Remote, RemoteLibrary, SourceStatus } from "../bridge/types";
import { LinkButton, Select } from "../components/buttons";
import { Battery, Pill } from "../components/pill";
import { tf, tr } from "../i18n/language";
import { display_name } from "../i18n/messages";
import type { NavItem, PageId } from "./navigation";
import { keys_pill, voice_pill } from "./remote_view";

export function authenticated_phones(phone: PhoneStatus | null): number {
  if (!phone || !phone.running || !Array.isArray(phone.clients)) return 0;
  return phone.clients.filter((c) => c && c.authed === true).length;
}

export function Sidebar(props: {
  items: NavItem[];
  page: PageId;
  onNavigate: (id: PageId) => void;
  library: RemoteLibrary;
  remote: Remote | null;
  source: SourceStatus | null;
  batteries: Record<string, number>;
  voiceActive: boolean;
  phone: PhoneStatus | null;
  updateAvailable: boolean;
  updateVersion: string;
  redetecting: boolean;
  onRedetect: () => void;
  onSwitchRemote: (id: string) => void;
  onAddDevice: () => void;
  onOpenUpdate: () => void;
  isMac: boolean;
  // the page's own sidebar section (the mapping page's profiles)
  children?: ComponentChildren;
}) {
  const keys = keys_pill(props.source);
  const voice = voice_pill(props.source, props.remote);
  const phones = authenticated_phones(props.phone);
  const battery = props.remote ? props.batteries[props.remote.id] : undefined;
  const key = props.isMac ? "⌘" : "Ctrl+";
  return (
    <aside class="zx-sidebar">
      <div class="zx-brand">
        <span class="zx-brand-icon" aria-hidden="true" />
        <div>
          <div class="zx-brand-name">Zentravox</div>
          <div class="zx-brand-sub">{props.voiceActive ? tr("正在语音输入…", "Listening…") : tr("遥控器 · 按键 · 语音", "Remotes · Keys · Voice")}</div>
        </div>
      </div>
      <nav class="zx-nav" aria-label={tr("主导航", "Main Navigation")}>
        {props.items.map((item, index) => (
          <button
            type="button"
            key={item.id}
            class={`zx-nav-item${item.id === props.page ? " zx-nav-item-active" : ""}`}
            aria-current={item.id === props.page ? "page" : undefined}
            disabled={item.disabled}
            data-nav={item.id}
            onClick={() => props.onNavigate(item.id)}
          >
            <span class="zx-nav-label">{item.label}</span>
            {item.id === "phone" && phones > 0 && (
              <span class="zx-dot zx-dot-ok" aria-label={tf("已连接 {n} 台手机", "{n} phone(s) connected", { n: phones })} />
            )}
            {item.id === "settings" && props.updateAvailable && (
              <span class="zx-dot zx-dot-accent" aria-label={tr("有可用更新", "Update available")} />
            )}
            <span class="zx-nav-key">{`${key}${index + 1}`}</span>
          </button>
        ))}
      </nav>
      <div class="zx-side-remote">
        <div class="zx-side-caption">{tr("当前遥控器", "Active Remote")}</div>
        {props.library.remotes.length > 1 ? (
          <Select
            small
            aria-label={tr("切换当前遥控器", "Switch active remote")}
            value={props.remote?.id ?? ""}
            onChange={(e) => props.onSwitchRemote((e.currentTarget as HTMLSelectElement).value)}
          >
            {props.library.remotes.map((r) => (
              <option key={r.id} value={r.id}>
                {display_name(r.name)}
              </option>
            ))}
          </Select>
        ) : (
          <div class="zx-side-remote-name">{props.remote ? display_name(props.remote.name) : tr("未添加遥控器", "No remote added")}</div>
        )}
        {typeof battery === "number" && <Battery percent={battery} />}
        <div class="zx-side-pills">
          <Pill tone={keys.tone} text={keys.text} tip={keys.detail || keys.text} />
          <Pill tone={voice.tone} text={voice.text} tip={voice.detail || voice.text} />
        </div>
        {keys.detail && <p class="zx-side-detail">{keys.detail}</p>}
      </div>
      {props.children}
      <div class="zx-side-links">
        {props.page !== "remotes" && <LinkButton onClick={props.onAddDevice}>{tr("添加设备", "Add Device")}</LinkButton>}
        {props.page === "remotes" && (
          <LinkButton onClick={() => props.onNavigate("settings")}>{tr("通用设置", "Settings")}</LinkButton>
        )}
        <LinkButton onClick={props.onRedetect} disabled={props.redetecting}>
          {props.redetecting ? tr("检测中…", "Checking…") : tr("重新检测", "Re-detect")}
        </LinkButton>
      </div>
      {props.updateAvailable && (
        <button type="button" class="zx-banner zx-banner-update" onClick={props.onOpenUpdate}>
          <span>{tf("发现新版本 v{ver}", "Update v{ver} ready", { ver: props.updateVersion })}</span>
          <span>{tr("查看 →", "View →")}</span>
        </button>
      )}
    </aside>
  );
}
