// The setup guide: permissions, the first remote, a key test and where to go next.
import { useEffect, useRef, useState } from "preact/hooks";
import type { PermissionStatus, RemoteLibrary, SourceStatus } from "../bridge/types";
import { Button } from "../components/buttons";
import { use_modal } from "../components/modal";
import { Pill } from "../components/pill";
import { tf, tr } from "../i18n/language";
import { clamp_step, GUIDE_STEPS, permissions_done } from "./setup_progress";
import type { PermissionKind } from "./permission_op";

export const POLL_MS = 1500;

export interface SetupGuideProps {
  firstStep: number;
  permissions: PermissionStatus | null;
  source: SourceStatus | null;
  library: RemoteLibrary;
  lastPressed: { name: string; seq: number } | null;
  pollStatus: () => void;
  openPermission: (kind: PermissionKind) => void;
  onAddDevice: () => void;
  onImportBackup: () => void;
  // Finishing: `completed` tells whether the pending steps are all done.
  onFinish: (target: "mapping" | "voice", completed: boolean) => void;
  onClose: () => void;
}

export function SetupGuide(props: SetupGuideProps) {
  const [step, setStep] = useState(clamp_step(props.firstStep));
  const [received, setReceived] = useState<string | null>(null);
  const seenSeq = useRef<number>(props.lastPressed?.seq ?? 0);
  const id = GUIDE_STEPS[step]!;
  const lib = props.library;
  const remote = lib.remotes.find((r) => r.id === lib.active) ?? lib.remotes[0] ?? null;
  const perms = props.permissions;
  const permsDone = !!perms && permissions_done(perms, lib);
  const done = [permsDone, lib.remotes.length > 0, received !== null, false];
  const root = useRef<HTMLDivElement>(null);
  use_modal(root, { onCancel: props.onClose });

  useEffect(() => {
    if (id !== "mac_perms") return;
    props.pollStatus();
    const timer = setInterval(props.pollStatus, POLL_MS);
    return () => clearInterval(timer);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [id]);

  useEffect(() => {
    if (id !== "verify") return;
    seenSeq.current = props.lastPressed?.seq ?? 0;
    setReceived(null);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [id]);

  useEffect(() => {
    const p = props.lastPressed;
    if (id === "verify" && p && p.seq > seenSeq.current) setReceived(p.name);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [props.lastPressed?.seq]);

  const finish = (target: "mapping" | "voice") => props.onFinish(target, permsDone && lib.remotes.length > 0);
  const last = step === GUIDE_STEPS.length - 1;
  const labels = [tr("系统授权", "Permissions"), tr("添加遥控器", "Add Remote"), tr("按一下测试", "Key Test"), tr("开始使用", "Ready")];

  const permItem = (n: number, granted: boolean, title: string, text: string, kind: "accessibility" | "input_monitoring") => (
    <div class="zx-guide-item" data-perm={kind}>
      <span class="zx-guide-badge">{granted ? "✓" : n}</span>
      <div>
        <strong>{title}</strong> <span class="zx-tag">{tr("必做", "Required")}</span>{" "}
        <Pill tone={granted ? "ok" : "bad"} text={granted ? tr("已授权", "Granted") : tr("未授权", "Not Granted")} />
        <p class="zx-muted">{text}</p>
      </div>
      {!granted && (
        <div class="zx-row">
          <Button
            small
            title={
              kind === "accessibility"
                ? tr("清除旧版本失效的辅助功能记录并重新添加当前版本", "Reset stale Accessibility entry from an older version")
                : tr("清除旧版本失效的输入监控记录并重新添加当前版本", "Reset stale Input Monitoring entry from an older version")
            }
            onClick={() => props.openPermission(kind === "accessibility" ? "reset_accessibility" : "reset_input_monitoring")}
          >
            {tr("已勾选仍未生效？", "Still not working?")}
          </Button>
          <Button small variant="primary" onClick={() => props.openPermission(kind)}>
            {tr("前往授权", "Grant")}
          </Button>
        </div>
      )}
    </div>
  );

  const keysReady = props.source?.keys?.state === "ready";
  return (
    <div
      class="zx-modal-backdrop"
      onClick={(e) => {
        if (e.target === e.currentTarget) props.onClose();
      }}
    >
      <div ref={root} class="zx-modal zx-modal-wide zx-guide" role="dialog" aria-modal="true" aria-label={tr("快速上手", "Quick Setup")} data-guide-step={id}>
        <div class="zx-modal-head">
          <div>
            <h2 class="zx-modal-title">{tr("Zentravox · 快速上手", "Zentravox · Quick Setup")}</h2>
            <p class="zx-muted">{tr("macOS 安装包已内置全部组件，只需按下面几步确认即可使用", "All macOS components are bundled — confirm these steps to get started")}</p>
          </div>
          <Button small onClick={props.onClose}>
            {tr("稍后再说", "Later")}
          </Button>
        </div>
        <ol class="zx-stepper">
          {labels.map((label, i) => (
            <li key={i}>
              <button type="button" class={i === step ? "zx-step-on" : ""} onClick={() => setStep(i)}>
                <span class="zx-guide-badge">{done[i] ? "✓" : i + 1}</span> {label}
              </button>
            </li>
          ))}
        </ol>
        {id === "mac_perms" && (
          <section>
            <h3>{permsDone ? tr("系统授权已全部就绪", "All System Permissions Granted") : tr("第 1 步：开启 macOS 系统授权", "Step 1: Enable macOS Permissions")}</h3>
            <p>
              {tr(
                "安装包已内置虚拟麦克风与全部组件。只需在系统设置里开启下面 2 项隐私授权，开启后这里会自动变为已授权。",
                "The installer bundles the virtual microphone and helper components. Just enable the 2 permissions below in System Settings — status updates automatically.",
              )}
            </p>
            {permItem(
              1,
              perms?.accessibility_granted === true,
              tr("辅助功能权限", "Accessibility"),
              tr("用于替你执行快捷键、切换应用、点击控件与输入文字。", "Needed to send shortcuts, switch apps, click UI elements, and type text."),
              "accessibility",
            )}
            {permItem(
              2,
              perms?.input_monitoring_granted === true,
              tr("输入监控权限", "Input Monitoring"),
              tr(
                "用于读取通用 USB 与蓝牙遥控器的实体按键信号（部分系统版本授权后需重启一次应用生效）。",
                "Needed to read key events from standard USB and Bluetooth remotes (some macOS versions require restarting the app).",
              ),
              "input_monitoring",
            )}
            <p class="zx-muted">
              {tr(
                "若之前装过旧版，系统设置里已勾着 Zentravox 但仍显示「未授权」（macOS 更新后旧签名条目会失效，只拨开关不会刷新），点右侧「已勾选仍未生效？」即可自动清除旧记录并重新添加。",
                'Upgrading from an older build? If Zentravox is already checked in System Settings yet still shows unauthorized, click "Still not working?" to reset and re-add it.',
              )}{" "}
              <Button small onClick={() => props.openPermission("reveal_app")}>
                {tr("在访达中显示应用", "Reveal in Finder")}
              </Button>
            </p>
            {perms?.virtual_mic_installed && <p>{tr("✓ 虚拟麦克风组件已随安装包自动就绪，无需额外安装。", "✓ Virtual microphone driver is already installed and ready.")}</p>}
          </section>
        )}
        {id === "remote" && (
          <section>
            <h3>{remote ? tf("已就绪：{name}", "Ready: {name}", { name: remote.name }) : tr("第 2 步：添加或恢复你的遥控器", "Step 2: Add or Restore Your Remote")}</h3>
            <p>
              {tr(
                "插入 USB 接收器或连接蓝牙遥控器后，点下方「添加遥控器」导入照片并学习按键；如果之前保存过配置备份，可直接一键恢复。",
                'After plugging in a USB receiver or connecting a Bluetooth remote, click "Add Remote" below to import a photo and learn keys; if you saved a backup before, restore it in one click.',
              )}
            </p>
            <div class="zx-guide-item">
              <span class="zx-guide-badge">{remote ? "✓" : "+"}</span>
              <div>
                <strong>{remote ? tf("当前已保存 {n} 只遥控器", "{n} remote(s) saved", { n: lib.remotes.length }) : tr("还没有添加遥控器", "No remote added yet")}</strong>
                <p class="zx-muted">
                  {remote
                    ? tf("正在使用「{name}」，直接点下一步验证按键即可。", 'Using "{name}" — click Next to test a button press.', { name: remote.name })
                    : tr("支持导入完整备份（含照片与按键原始报文）或旧版配置文件。", "Supports full backups (including photos and raw key packets) or legacy 0.3.x configs.")}
                </p>
              </div>
              <div class="zx-row">
                <Button small onClick={props.onImportBackup}>
                  {tr("从备份导入…", "Import Backup…")}
                </Button>
                <Button small variant="primary" onClick={props.onAddDevice}>
                  {remote ? tr("再添加一只", "Add Another") : tr("+ 添加遥控器", "+ Add Remote")}
                </Button>
              </div>
            </div>
          </section>
        )}
        {id === "verify" && (
          <section>
            <h3>{tr("第 3 步：按一下遥控器实测", "Step 3: Live Button Test")}</h3>
            <p>
              {tr(
                "现在按一下遥控器上任意一个按键，确认电脑已收到信号（无需先配置动作，也可以直接跳过）。",
                "Press any button on your remote now to confirm the computer receives it (no action setup needed; you can also skip).",
              )}
            </p>
            <div class={`zx-guide-indicator${received ? " zx-guide-indicator-on" : ""}`} data-received={received ?? ""}>
              <span class="zx-guide-badge">{received ? "✓" : "…"}</span>
              <strong>{received ? tf("已收到「{key}」按键信号", 'Received "{key}" button press!', { key: received }) : tr("等待按下遥控器任意按键…", "Waiting for any button press…")}</strong>
              <p class="zx-muted">
                {received
                  ? tf("已确认收到「{key}」实体按键信号。按键通道：{keysState}；虚拟麦克风：{micState}。", 'Verified signal from "{key}". Keys: {keysState}; Virtual mic: {micState}.', {
                      key: received,
                      keysState: keysReady ? tr("已就绪", "Ready") : tr("请确认接收器模式", "Check receiver mode"),
                      micState: perms?.virtual_mic_installed ? tr("已就绪", "Ready") : tr("未就绪（仅遥控器麦需要）", "Not ready (remote mic only)"),
                    })
                  : remote
                    ? tr("拿起遥控器随便按一下已录入的键，这里会立刻变成绿色。", "Press any learned key on your remote — this indicator will turn green immediately.")
                    : tr("请先回到上一步添加遥控器，或点「下一步」稍后再测。", "Go back to add a remote first, or click Next to test later.")}
              </p>
            </div>
          </section>
        )}
        {id === "done" && (
          <section>
            <h3>{tr("准备完成，现在就可以用了", "All Set — Ready to Use")}</h3>
            <div class="zx-guide-item">
              <span class="zx-guide-badge">1</span>
              <div>
                <strong>{tr("配置每个按键的功能", "Customize Every Key")}</strong>
                <p class="zx-muted">
                  {tr(
                    "进入「按键映射」，点击遥控器照片上的任意按键或引线，即可一键设置单击、双击、长按以及不同软件的专属按键层。",
                    "Open Key Mapping and click any button or callout on the remote photo to set single, double and long press and per-app layers.",
                  )}
                </p>
              </div>
            </div>
            <div class="zx-guide-item">
              <span class="zx-guide-badge">2</span>
              <div>
                <strong>{tr("可选：配置语音输入", "Optional: Set Up Voice Input")}</strong>
                <p class="zx-muted">
                  {tr(
                    "想用遥控器说话时，只需前往「语音设置」选好麦克风，把你语音输入法正在用的快捷键录进去（两边设成同一个键）即可。",
                    "To talk through the remote, pick the microphone in Voice Settings and record the shortcut your dictation app uses (the same key on both sides).",
                  )}
                </p>
              </div>
            </div>
          </section>
        )}
        <div class="zx-modal-actions">
          <span class="zx-muted">{tf("步骤 {cur} / {total}", "Step {cur} of {total}", { cur: step + 1, total: GUIDE_STEPS.length })}</span>
          {step > 0 && <Button onClick={() => setStep(step - 1)}>{tr("上一步", "Back")}</Button>}
          {last ? (
            <>
              <Button onClick={() => finish("voice")}>{tr("前往语音设置", "Voice Settings")}</Button>
              <Button variant="primary" onClick={() => finish("mapping")}>
                {tr("进入按键映射", "Open Key Mapping")}
              </Button>
            </>
          ) : (
            <Button variant="primary" onClick={() => setStep(step + 1)}>
              {tr("下一步", "Next")}
            </Button>
          )}
        </div>
      </div>
    </div>
  );
}
