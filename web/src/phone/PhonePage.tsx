// The phone page: the toolbar with its two views, the service and permission banners, the pairing view and
// the panel view with the editor frame, and the pick dialog the frame asks for. It shows the status record
// it is handed and hands every fresh one back; it keeps nothing else but the view.
import { useContext, useEffect, useRef, useState } from "preact/hooks";
import * as commands from "../bridge/commands";
import type { PhoneApp, PhoneStatus } from "../bridge/types";
import { AppServicesContext } from "../app/app_context";
import { Button } from "../components/buttons";
import { Pill } from "../components/pill";
import { Segmented } from "../components/segmented";
import { tr } from "../i18n/language";
import { PairingView } from "./PairingView";
import { apply_status, phone_call } from "./phone_calls";
import { PanelView } from "./PanelView";
import { PickDialog } from "./PickDialog";
import {
  authed_count,
  badge,
  own_origin,
  type InstalledApp, picked_message, read_frame_message, type PhoneView, type PickWhat } from "./phone_rules";

export interface PhonePageProps {
  status: PhoneStatus;
  onStatus: (status: PhoneStatus) => void;
  // Switches the service off; false when that failed (the failure was shown).
  onDisable: () => Promise<boolean>;
  // Shows the remotes page after disabling.
  onLeave: () => void;
}

export function PhonePage(props: PhonePageProps) {
  const services = useContext(AppServicesContext)!;
  const { feedback, dialogs } = services;
  const s = props.status;
  const [view, setView] = useState<PhoneView>("connect");
  const [editing, setEditing] = useState(false);
  const [pick, setPick] = useState<{ reqId: number; what: PickWhat } | null>(null);
  const frameRef = useRef<HTMLIFrameElement | null>(null);
  // The installed applications, read once for the first application request (again after a failure).
  const [installed, setInstalled] = useState<InstalledApp[]>([]);
  const [loadingApps, setLoadingApps] = useState(false);

  const call = phone_call(feedback);
  const apply = apply_status(call, feedback, props.onStatus);

  // Window messages from the editor frame: only its own window, only this page's origin.
  useEffect(() => {
    const handler = (event: MessageEvent) => {
      const message = read_frame_message(event, frameRef.current?.contentWindow);
      if (!message) return;
      if (message.kind === "editing") setEditing(message.on);
      else setPick({ reqId: message.reqId, what: message.what });
    };
    window.addEventListener("message", handler);
    return () => window.removeEventListener("message", handler);
  }, []);

  useEffect(() => {
    if (pick?.what !== "app" || installed.length > 0 || loadingApps) return;
    setLoadingApps(true);
    commands
      .list_launchable_apps()
      .then(
        (apps) => setInstalled(apps.filter((a) => a && typeof a.name === "string" && typeof a.path === "string")),
        () => {},
      )
      .finally(() => setLoadingApps(false));
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [pick]);

  const answerPick = (app: PhoneApp | null) => {
    const request = pick;
    setPick(null);
    if (!request) return;
    frameRef.current?.contentWindow?.postMessage(picked_message(request.reqId, app), own_origin());
  };

  const chooseView = (next: PhoneView) => {
    if (next !== "configs") setEditing(false);
    setView(next);
  };

  const disable = async () => {
    const ok = await dialogs.confirm({
      title: tr("移除微信扫码遥控？", "Remove Phone QR Remote?"),
      description: tr(
        "关闭后将断开已连手机并停止局域网监听端口；保存过的面板配置仍会保留在电脑上，随时可在「添加设备」中重新开启。",
        "This disconnects phones and closes the LAN port. Your saved panel configs remain on disk and can be re-enabled anytime from Add Device.",
      ),
      confirmLabel: tr("关闭并移除", "Disable & Remove"),
      danger: true,
    });
    if (!ok || !(await props.onDisable())) return;
    props.onLeave();
    feedback.notify(tr("已关闭微信扫码遥控", "Disabled Phone QR Remote"));
  };

  const b = badge(s);
  return (
    <div class="zx-page zx-phone" data-page="phone">
      <div class="zx-phone-toolbar">
        <Segmented<PhoneView>
          label={tr("微信扫码遥控页面切换", "Phone QR Remote Views")}
          value={view}
          onChange={chooseView}
          options={[
            { value: "connect", label: tr("扫码连接", "QR Pairing") },
            { value: "configs", label: tr("面板配置", "Panel Profiles") },
          ]}
        />
        <span data-phone-badge>
          <Pill tone={b.tone} text={b.text} />
        </span>
        <Button variant="danger" small onClick={() => void disable()}>
          {tr("关闭此设备", "Disable")}
        </Button>
      </div>
      {s.running !== true && (
        <div class="zx-banner zx-phone-banner zx-phone-banner-bad" role="alert" data-phone-banner="stopped">
          <div>
            <strong>{tr("局域网遥控服务未能启动", "LAN phone service failed to start")}</strong>
            {s.last_error && <div class="zx-muted">{s.last_error}</div>}
          </div>
          <Button
            small
            onClick={() =>
              void apply(commands.phone_remote_restart, tr("手机扫码遥控服务已重新启动", "Phone QR service restarted"))
            }
          >
            {tr("重试启动", "Retry")}
          </Button>
        </div>
      )}
      {s.permission_granted === false && (
        <div class="zx-banner zx-phone-banner zx-phone-banner-warn" data-phone-banner="permission">
          <div>
            <strong>
              {tr(
                "尚未授予「辅助功能」权限，手机发来的点击与按键会被系统拦截",
                "Accessibility permission is required so macOS accepts phone clicks and keystrokes",
              )}
            </strong>
            <div class="zx-muted">
              {tr(
                "请在系统设置 → 隐私与安全性 → 辅助功能中勾选 Zentravox。",
                "Enable Zentravox in System Settings → Privacy & Security → Accessibility.",
              )}
            </div>
          </div>
          <Button small onClick={() => void call(() => commands.open_permission_settings("accessibility"))}>
            {tr("去开启权限", "Open Settings")}
          </Button>
        </div>
      )}
      {view === "connect" ? (
        <PairingView status={s} authed={authed_count(s)} call={call} apply={apply} />
      ) : (
        <PanelView status={s} editing={editing} frameRef={frameRef} call={call} apply={apply} />
      )}
      {pick && (
        <PickDialog
          key={pick.reqId}
          status={s}
          what={pick.what}
          installed={installed}
          loading={loadingApps}
          call={call}
          onStatus={props.onStatus}
          onAnswer={answerPick}
        />
      )}
    </div>
  );
}
