// The add-device dialog: choose the phone remote or a physical remote, test one clean key press, then
// learn its buttons on a photo and hand the new remote to the shell.
import { useEffect, useLayoutEffect, useRef, useState } from "preact/hooks";
import { app_version } from "../bridge/bridge";
import * as commands from "../bridge/commands";
import type { DetectedDevice, KeyTopupStatus, Remote } from "../bridge/types";
import { Button, LinkButton, TextInput } from "../components/buttons";
import { use_modal } from "../components/modal";
import { tf, tr } from "../i18n/language";
import { display_name, transport_label, translate_message } from "../i18n/messages";
import { learn_target } from "../learn/learn_rules";
import { LearnPhotoStep, type LearnStepState } from "../learn/LearnPhotoStep";
import type { LearnedKey } from "../state/learned_keys";
import * as R from "./device_rules";
import { case_title, case_tries, case_user, diagnosis_text, help_request_text } from "./help_texts";
import { probe_reduce, probe_running, probe_start, probe_tone, PROBE_TICK_MS, type ProbeState, type ProbeStep } from "./probe_state";

type Step = "kind" | "device" | "probe" | "photo";


export interface AddDeviceProps {
  learned: LearnedKey | null;
  keysDropped: { vendor: number; product: number; at: number } | null;
  phoneEnabled: boolean;
  onChoosePhone: () => Promise<unknown>;
  onClose: () => void;
  onCreated: (remote: Remote) => Promise<boolean>;
  now?: () => number;
}

interface ScanResult {
  address: string;
  address_type: string;
  name: string;
  rssi: number;
  has_hid_uuid: boolean;
}

function read_scan(v: unknown): ScanResult | null {
  if (!v || typeof v !== "object") return null;
  const o = v as Record<string, unknown>;
  if (typeof o.address !== "string" || o.address === "") return null;
  return {
    address: o.address,
    address_type: typeof o.address_type === "string" ? o.address_type : "public",
    name: typeof o.name === "string" ? o.name : "",
    rssi: typeof o.rssi === "number" && Number.isFinite(o.rssi) ? o.rssi : 0,
    has_hid_uuid: o.has_hid_uuid === true,
  };
}

const err_text = (e: unknown) => translate_message(e instanceof Error ? e.message : String(e));
const device_name = (d: DetectedDevice) => display_name(d.name);

export function advice_of(step: ProbeStep): string {
  switch (step) {
    case "waiting":
      return tr("只按所选遥控器上的一个键，松开后等候确认。", "Press and release one button on the selected remote.");
    case "down_only":
      return tr("已经收到按下。请松开；若仍卡在这一步，可换一个普通键再试。", "Key-down received — release it. If stuck, try another regular button.");
    case "no_signal":
      return tr(
        "这次没收到所选设备的键。先检查连接、权限或占用，再试数字键或方向键。",
        "No signal received from the selected device. Check connection/permissions and try a number or arrow key.",
      );
    case "missing_release":
      return tr("收到按下后没有收到松开。换一个键试试；其他键可以正常学习。", "Key-down arrived without a release event. Try another button.");
    case "multiple_keys":
      return tr(
        "这次收到多个信号。请只按一个键。如果同一个实体键反复发出多个信号，可复制接入诊断。",
        "Multiple signals received — press only one key at a time. Copy diagnostics if one key always emits multiple codes.",
      );
    case "confirmed":
      return tr(
        "已收到一对按下和松开，这只遥控器的按键能读。下一步导入照片学习按键。",
        "Clean press & release received — this remote's keys work! Next, import a photo to learn keys.",
      );
  }
}

export function AddDeviceDialog(props: AddDeviceProps) {
  const now = props.now ?? (() => Date.now());
  const [step, setStep] = useState<Step>("kind");
  const [devices, setDevices] = useState<DetectedDevice[]>([]);
  const [selected, setSelected] = useState<string | null>(null);
  const [name, setName] = useState(tr("我的遥控器", "My Remote"));
  const [error, setError] = useState("");
  const [dongles, setDongles] = useState<{ vendor: number; product: number; label: string }[]>([]);
  const [dongleBusy, setDongleBusy] = useState(false);
  const [dongleMsg, setDongleMsg] = useState("");
  const [scan, setScan] = useState<ScanResult[]>([]);
  const [rejected, setRejected] = useState<R.UnlistedDevice[]>([]);
  const [phoneBusy, setPhoneBusy] = useState(false);
  const [probe, setProbe] = useState<ProbeState>(() => probe_start(now()));
  const [copyMsg, setCopyMsg] = useState("");
  const [saving, setSaving] = useState(false);
  const [createError, setCreateError] = useState("");
  const learnState = useRef<LearnStepState>({ photo: "", buttons: [], linked: [], dirty: false });
  const probeSeq = useRef<number | null>(null);
  const root = useRef<HTMLDivElement>(null);
  const escape = useRef<(() => boolean) | null>(null);

  const device = devices.find((d) => d.id === selected) ?? null;

  const readDevices = async (select: boolean) => {
    try {
      const list = await commands.list_detected_devices();
      const shaped = list.filter((d): d is DetectedDevice => !!d && typeof d === "object" && typeof (d as DetectedDevice).id === "string");
      setDevices((old) => {
        const dongle = old.filter((d) => d.id.startsWith("ble:") && !shaped.some((s) => s.id === d.id));
        return [...dongle, ...shaped];
      });
      setError("");
      if (select) {
        const first = shaped[0];
        setSelected(first ? first.id : null);
        setName(first ? device_name(first) : tr("我的遥控器", "My Remote"));
      }
    } catch (e) {
      setError(tf("扫描本机设备失败：{err}", "Failed to scan devices: {err}", { err: err_text(e) }));
    }
  };

  useEffect(() => {
    void readDevices(true);
    void commands.list_bt_dongles().then(
      (list) => setDongles(Array.isArray(list) ? list : []),
      () => {},
    );
    void commands.list_unlisted_devices().then(
      (list) => setRejected(list.map(R.read_unlisted).filter((d): d is R.UnlistedDevice => !!d && d.rejected_by_system)),
      () => {},
    );
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);
  // Escape closes the photo step's own question first, else the dialog.
  use_modal(root, {
    onCancel: () => {
      if (!escape.current?.()) props.onClose();
    },
  });

  // The connection test: learn mode on for the device while the step is shown, a tick every 400 ms.
  const startProbe = () => {
    setProbe(probe_start(now()));
    probeSeq.current = props.learned?.seq ?? null;
    setCopyMsg("");
  };
  // A layout effect: its clean-up (learn mode off) runs before the photo step's own effect switches
  // learning on for the photo, never after it.
  useLayoutEffect(() => {
    if (step !== "probe" || !device) return;
    void commands.set_learn_mode(true, learn_target(device, null));
    const timer = setInterval(() => setProbe((s) => probe_reduce(s, { type: "tick", at: now() })), PROBE_TICK_MS);
    return () => {
      clearInterval(timer);
      void commands.set_learn_mode(false);
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [step, device?.id]);
  useEffect(() => {
    const key = props.learned;
    if (step !== "probe" || !key) return;
    if (probeSeq.current !== null && key.seq <= probeSeq.current) return;
    probeSeq.current = key.seq;
    setProbe((s) => probe_reduce(s, { type: "key", trigger: key.trigger, down: key.down, at: now() }));
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [props.learned?.seq]);

  const dropped =
    !!device &&
    !!props.keysDropped &&
    props.keysDropped.vendor === device.vendor &&
    props.keysDropped.product === device.product &&
    props.keysDropped.at >= probe.startedAt;
  const topupOffer =
    !!device &&
    R.is_system_bluetooth(device) &&
    ((probe.step === "confirmed" && probe.confirmed === "atv:voice") || (probe.step !== "confirmed" && dropped));
  const category = device ? R.device_category(device, topupOffer) : null;

  const diagnosis = () =>
    diagnosis_text({
      userAgent: navigator.userAgent,
      step: probe.step,
      device: device ? { transport: device.transport, vendor: device.vendor, product: device.product } : null,
      key: probe.confirmed ?? probe.downs[0] ?? null,
      distinctSignals: probe.downs.length,
    });

  const copy = async (text: string, done: string) => {
    try {
      if (!navigator.clipboard) throw new Error("no clipboard");
      await navigator.clipboard.writeText(text);
      setCopyMsg(done);
    } catch {
      setCopyMsg(tr("复制失败，请重试", "Copy failed — please retry"));
    }
  };
  const copyHelp = (input: Partial<Parameters<typeof help_request_text>[0]>) =>
    void copy(
      help_request_text({ version: app_version() || "v1", category: null, stuck: null, device: null, unlisted: null, diagnosis: null, ...input }),
      tr("已复制，可粘贴给任意 AI 助手", "Copied — paste into any AI assistant"),
    );

  // Dongle section: detection, scanning and connecting share one busy flag.
  const dongleAction = async () => {
    if (dongleBusy) return;
    setDongleBusy(true);
    try {
      if (dongles.length === 0) {
        try {
          const list = await commands.list_bt_dongles();
          setDongles(list);
          const first = list[0];
          setDongleMsg(
            first
              ? tf("已检测到{label}：{status}", "Detected {label}: {status}", { label: display_name(first.label ?? ""), status: tr("可以扫描蓝牙遥控器", "ready to scan Bluetooth remotes") })
              : tr("没检测到外接蓝牙棒：插上后再点一次", "No external Bluetooth dongle detected — plug it in and try again."),
          );
        } catch (e) {
          setDongleMsg(err_text(e));
        }
      } else {
        setDongleMsg(
          tr(
            "正在通过外接蓝牙棒扫描附近的蓝牙遥控器（请按一下遥控器唤醒）…",
            "Scanning nearby Bluetooth remotes via external dongle (press a button to wake the remote)…",
          ),
        );
        try {
          const found = await commands.scan_ble_remotes(5000);
          const results = (Array.isArray(found) ? found : []).map(read_scan).filter((r): r is ScanResult => !!r);
          setScan(results);
          setDongleMsg(
            results.length > 0
              ? tf("已发现 {n} 个蓝牙设备，点击即可直连", "Found {n} Bluetooth devices — click one to connect", { n: results.length })
              : tr(
                  "没扫到可配对的蓝牙遥控器：请让遥控器进入配对模式（多数是长按配对键或指定组合键）后重试",
                  "No pairable Bluetooth remotes found. Put your remote into pairing mode and retry.",
                ),
          );
        } catch (e) {
          setDongleMsg(err_text(e));
        }
      }
    } finally {
      setDongleBusy(false);
    }
  };

  const connect = async (r: ScanResult) => {
    if (dongleBusy) return;
    setDongleBusy(true);
    setDongleMsg(tf("正在直连 {name}…", "Connecting directly to {name}…", { name: r.name || r.address }));
    try {
      const answer = await commands.connect_ble_remote(r.address, r.address_type, r.name);
      const made = R.dongle_device(answer && typeof answer === "object" ? answer : {}, r.address);
      setDevices((old) => [made, ...old.filter((d) => d.id !== made.id)]);
      setSelected(made.id);
      const shown = typeof answer?.name === "string" && answer.name ? answer.name : tr("蓝牙遥控器", "Bluetooth Remote");
      setName(shown);
      setDongleMsg(
        made.voice_protocol
          ? tf("已通过外接蓝牙棒直连 {name}（支持语音通道）", "Connected to {name} via direct dongle (voice channel supported)", { name: shown })
          : tf("已通过外接蓝牙棒直连 {name}", "Connected to {name} via direct dongle", { name: shown }),
      );
    } catch (e) {
      setDongleMsg(tf("直连失败：{err}", "Direct connect failed: {err}", { err: err_text(e) }));
    } finally {
      setDongleBusy(false);
    }
  };

  const create = async () => {
    if (!device) {
      setCreateError(
        tr(
          "请先返回第 1 步选择一个已接入的遥控器设备，并在第 2 步确认通信，再完成创建。",
          "Return to Step 1 to select a connected remote and verify communication in Step 2 first.",
        ),
      );
      return;
    }
    setSaving(true);
    setCreateError("");
    const s = learnState.current;
    const remote = R.build_remote({ device, name, photo: s.photo, buttons: s.buttons, linked: s.linked, now: now() });
    const ok = await props.onCreated(remote);
    setSaving(false);
    if (ok) props.onClose();
    else setCreateError(tr("创建遥控器失败，具体原因见窗口底部的错误提示。", "Failed to create remote. Check the error bar at the bottom of the window for details."));
  };

  return (
    <div class="zx-modal-backdrop">
      <div ref={root} class="zx-modal zx-modal-wide" role="dialog" aria-modal="true" aria-label={tr("添加设备", "Add Device")} data-add-step={step}>
        {step === "kind" && (
          <>
            <div class="zx-modal-head">
              <h2 class="zx-modal-title">{tr("添加设备", "Add Device")}</h2>
              <Button small onClick={props.onClose}>
                {tr("关闭", "Close")}
              </Button>
            </div>
            <p class="zx-modal-desc">
              {tr("请选择你要添加的控制方式，两种方式可以同时使用、互不影响：", "Choose how you want to control this computer — both can stay active at the same time:")}
            </p>
            <div class="zx-add-kinds">
              <div class="zx-add-kind">
                <h3>{tr("物理遥控器", "Physical Remote")}</h3>
                <span class="zx-tag">{devices.length > 0 ? tf("已检测到 {n} 台", "{n} detected", { n: devices.length }) : tr("USB / 蓝牙", "USB / Bluetooth")}</span>
                <p>
                  {tr(
                    "插入 2.4G USB 接收器或配对蓝牙遥控器。拍照标出按键后，支持单击 / 双击 / 长按、按前台软件自动切换（应用层）和遥控器语音输入。",
                    "Plug in a 2.4G USB receiver or pair a Bluetooth remote. Mark buttons on a photo for single/double/long press, per-app layers, and remote mic voice.",
                  )}
                </p>
                <Button variant="primary" onClick={() => setStep("device")}>
                  {tr("选择物理遥控器 →", "Set Up Physical Remote →")}
                </Button>
              </div>
              <div class="zx-add-kind">
                <h3>{tr("微信扫码遥控", "WeChat QR Remote")}</h3>
                <span class="zx-tag">{props.phoneEnabled ? tr("已启用", "Enabled") : tr("免实体遥控器", "No Hardware Needed")}</span>
                <p>
                  {tr(
                    "同一 Wi-Fi 下，用微信扫码打开「Quobble」小程序并配对连接，立刻把手机屏幕变成电脑的触控板、体感飞鼠和自定义快捷按键面板。",
                    'On the same Wi-Fi, scan with WeChat to open the "Quobble" Mini-Program and pair — turning your phone into a touchpad, air mouse, and custom shortcut deck.',
                  )}
                </p>
                <Button
                  disabled={phoneBusy}
                  onClick={async () => {
                    setPhoneBusy(true);
                    try {
                      await props.onChoosePhone();
                    } finally {
                      setPhoneBusy(false);
                    }
                  }}
                >
                  {phoneBusy
                    ? tr("正在开启服务…", "Starting service…")
                    : props.phoneEnabled
                      ? tr("打开配对码与面板配置 →", "Open QR Code & Panel Config →")
                      : tr("开启并显示配对二维码 →", "Enable & Show Pairing QR Code →")}
                </Button>
              </div>
            </div>
          </>
        )}
        {step === "device" && (
          <>
            <div class="zx-modal-head">
              <h2 class="zx-modal-title">{tr("1. 选择已连接的物理遥控器", "1. Choose a Connected Physical Remote")}</h2>
              <Button small onClick={() => setStep("kind")}>
                {tr("← 返回", "← Back")}
              </Button>
            </div>
            <p class="zx-modal-desc">
              {tr(
                "插入 USB 接收器，或先在系统蓝牙设置里配对蓝牙遥控器，从下方选中它，再点「下一步」测试通信。",
                'Plug in a USB receiver or pair your Bluetooth remote in system settings, select it below, then click "Next" to test communication.',
              )}{" "}
              <LinkButton onClick={() => void commands.open_permission_settings("bluetooth").catch(() => {})}>{tr("打开系统蓝牙设置", "Open Bluetooth Settings")}</LinkButton>
            </p>
            <details class="zx-add-categories">
              <summary>{tr("能接哪些遥控器（四类，从简单到麻烦）", "Supported Remote Types (4 categories, easiest to advanced)")}</summary>
              {R.CATEGORY_ORDER.map((c) => (
                <p key={c}>
                  <strong>
                    {R.CATEGORY_NUMBER[c]}. {R.category_title(c)}
                  </strong>{" "}
                  {R.category_how(c).join(" ")}
                </p>
              ))}
              <p>
                {tr(
                  "2.4G 接收器和蓝牙棒长得都像一个 USB 小插头，但不是一回事：2.4G 接收器是遥控器自带、和它配好对的，只认这一只遥控器（第 1 类）；蓝牙棒是另外买的通用 USB 蓝牙适配器，给第 3、4 类蓝牙遥控器用。2.4G 接收器不能当蓝牙棒用，蓝牙棒也收不到 2.4G 遥控器的信号。",
                  "A 2.4G receiver and a Bluetooth dongle look similar, but they are not interchangeable: a 2.4G receiver ships paired to one specific remote (Category 1), whereas a Bluetooth dongle is a generic USB Bluetooth adapter for Category 3/4 Bluetooth remotes.",
                )}
              </p>
              <p>
                {tr(
                  "暂不支持：红外遥控器（只对着电视发红外光，电脑收不到）；用私有格式通信、App 还解不出来的遥控器。",
                  "Not currently supported: infrared (IR) remotes (computers lack an IR receiver), and remotes using unrecognized proprietary protocols.",
                )}
              </p>
              <p>
                {tr(
                  "能不能用遥控器上的麦克风，只看 App 认不认得它的语音格式，和属于哪一类无关；认不得的，语音键照样能唤起输入法，用电脑麦克风说话。",
                  "Remote microphone support depends only on whether the app recognizes its voice format, regardless of category. Other remotes can still trigger dictation with your computer's microphone.",
                )}
              </p>
            </details>
            {rejected.map((d, i) => (
              <div key={i} class="zx-warn-box">
                <strong>{tf("「{name}」不能用电脑自带蓝牙", '"{name}" cannot use built-in Bluetooth', { name: display_name(d.name) })}</strong>
                <p>
                  {tr(
                    "系统拒绝了这只遥控器的按键描述。先在系统蓝牙列表里移除它，再用下方的普通 USB 蓝牙棒直连，按键和麦克风就都能用。",
                    "The system refused this remote's key description. Remove it from the system Bluetooth list first, then connect it through a plain USB Bluetooth dongle below — keys and microphone will work.",
                  )}
                </p>
                <Button small onClick={() => void commands.open_permission_settings("bluetooth").catch(() => {})}>
                  {tr("打开系统蓝牙设置", "Open System Bluetooth Settings")}
                </Button>
              </div>
            ))}
            {error && <p class="zx-learn-error">{error}</p>}
            <div class="zx-add-devices" role="radiogroup">
              {devices.length === 0 && <p class="zx-muted">{tr("暂未发现已接入的 USB 或蓝牙遥控器。", "No connected USB or Bluetooth remotes detected yet.")}</p>}
              {devices.map((d) => (
                <button
                  key={d.id}
                  type="button"
                  role="radio"
                  aria-checked={d.id === selected}
                  class={`zx-choice${d.id === selected ? " zx-choice-on" : ""}`}
                  data-device={d.id}
                  onClick={() => {
                    setSelected(d.id);
                    setName(device_name(d));
                  }}
                >
                  <span class="zx-choice-title">{device_name(d)}</span>
                  <span class="zx-choice-sub">
                    {transport_label(d.transport)} · {d.exclusive_ready ? tr("支持完整按键与语音", "Full keys & voice supported") : tr("标准按键模式", "Standard key mode")}
                  </span>
                </button>
              ))}
            </div>
            <div class="zx-add-dongle" data-dongle>
              <h3>
                {tr(
                  "外接 USB 蓝牙棒直连（适用于部分系统蓝牙不兼容或带麦克风的纯蓝牙遥控器）",
                  "Direct External USB Bluetooth Dongle (for incompatible system BT or BLE remotes with built-in mics)",
                )}
              </h3>
              <Button small disabled={dongleBusy} onClick={() => void dongleAction()}>
                {dongleBusy
                  ? tr("请稍候…", "Please wait…")
                  : dongles.length === 0
                    ? tr("检测外接蓝牙棒", "Detect Bluetooth Dongle")
                    : tr("扫描蓝牙遥控器", "Scan Bluetooth Remotes")}
              </Button>
              <p class="zx-muted">
                {dongles[0]
                  ? tf("当前蓝牙棒：{label}，{status}。", "Dongle: {label} — {status}.", {
                      label: display_name(dongles[0].label ?? ""),
                      status: tr("可以扫描蓝牙遥控器", "ready to scan Bluetooth remotes"),
                    })
                  : tr("没检测到外接蓝牙棒。", "No external Bluetooth dongle detected.")}
              </p>
              {dongleMsg && <p class="zx-dongle-msg">{dongleMsg}</p>}
              {scan.map((r) => (
                <button key={r.address} type="button" class="zx-choice" disabled={dongleBusy} onClick={() => void connect(r)}>
                  <span class="zx-choice-title">{r.name || r.address}</span>
                  <span class="zx-choice-sub">
                    {tf("信号 {rssi} dBm", "Signal {rssi} dBm", { rssi: r.rssi })}
                    {r.has_hid_uuid ? tr(" · 有按键服务", " · HID service") : ""}
                  </span>
                </button>
              ))}
            </div>
            <label class="zx-field">
              <span>{tr("遥控器名称", "Remote Name")}</span>
              <TextInput value={name} maxLength={100} onInput={(e) => setName((e.currentTarget as HTMLInputElement).value)} />
            </label>
            <UnlistedPanel onCopy={copyHelp} />
            {copyMsg && <p class="zx-muted">{copyMsg}</p>}
            <div class="zx-modal-actions">
              <Button onClick={() => void readDevices(false)}>{tr("重新扫描", "Rescan")}</Button>
              <Button onClick={props.onClose}>{tr("取消", "Cancel")}</Button>
              <Button
                variant="primary"
                disabled={!device}
                title={device ? undefined : tr("先在上方选中一只遥控器", "Select a remote above first")}
                onClick={() => {
                  startProbe();
                  setStep("probe");
                }}
              >
                {tr("下一步", "Next")}
              </Button>
            </div>
          </>
        )}
        {step === "probe" && device && (
          <ProbeView
            device={device}
            probe={probe}
            category={category}
            topup={topupOffer}
            copyMsg={copyMsg}
            onRetry={startProbe}
            onDiagnosis={() => void copy(diagnosis(), tr("接入诊断已复制", "Diagnostics copied"))}
            onHelp={() => copyHelp({ category, stuck: probe.step, device, diagnosis: diagnosis() })}
            onBack={() => setStep("device")}
            onCancel={props.onClose}
            onNext={() => setStep("photo")}
          />
        )}
        {step === "photo" && device && (
          <>
            <div class="zx-modal-head">
              <h2 class="zx-modal-title">{tr("3. 照片学键", "3. Learn Keys on Photo")}</h2>
              <Button small onClick={() => setStep("probe")}>
                {tr("← 返回", "← Back")}
              </Button>
            </div>
            <LearnPhotoStep
              mode="add"
              initialPhoto=""
              initialButtons={[]}
              connections={[]}
              voiceProtocol={device.voice_protocol ?? null}
              device={device}
              detected={devices}
              learned={props.learned}
              now={props.now}
              escape={escape}
              onState={(s) => (learnState.current = s)}
            />
            {createError && <p class="zx-learn-error">{createError}</p>}
            <div class="zx-modal-actions">
              <Button onClick={props.onClose} disabled={saving}>
                {tr("取消", "Cancel")}
              </Button>
              <Button variant="primary" disabled={saving} onClick={() => void create()}>
                {saving ? tr("正在保存…", "Saving…") : tr("完成创建", "Finish")}
              </Button>
            </div>
          </>
        )}
      </div>
    </div>
  );
}

function ProbeView(props: {
  device: DetectedDevice;
  probe: ProbeState;
  category: R.DeviceCategory | null;
  topup: boolean;
  copyMsg: string;
  onRetry: () => void;
  onDiagnosis: () => void;
  onHelp: () => void;
  onBack: () => void;
  onCancel: () => void;
  onNext: () => void;
}) {
  const { device, probe } = props;
  const step = probe.step;
  const confirmed = step === "confirmed";
  const running = probe_running(step);
  const level = R.access_level(device);
  return (
    <>
      <div class="zx-modal-head">
        <h2 class="zx-modal-title">{tr("2. 测试通信", "2. Test Communication")}</h2>
      </div>
      <p class="zx-muted">{tf("正在测试：{name}", "Testing: {name}", { name: device_name(device) })}</p>
      <div class={`zx-probe zx-probe-${probe_tone(step)}`} data-probe={step}>
        <h3>
          {confirmed
            ? tr("已确认能读到这只遥控器", "Remote communication verified")
            : running
              ? tr("按一下遥控器上的任意键并松开", "Press and release any button on the remote")
              : tr("这次没有读到完整的一次按键", "Did not receive a complete key press")}
        </h3>
        <p>{advice_of(step)}</p>
        {step === "no_signal" && R.device_category(device, false) === "receiver" && (
          <p>
            {tr(
              "如果这个接收器是后来单独买的（不是和遥控器一起来的），要先让遥控器和接收器配对：接收器插好后，按遥控器说明书的配对方法操作（多数是同时按住两个键几秒，指示灯快闪后松开），配好后再按一次键。",
              "If this receiver was bought separately from the remote, pair them first: with the receiver plugged in, follow the remote's pairing combo (usually holding two keys for a few seconds until the LED flashes), then press a key again.",
            )}
          </p>
        )}
        {step === "no_signal" && R.is_system_bluetooth(device) && (
          <p>
            {tr(
              "蓝牙遥控器闲置几分钟后会休眠，短按没有反应：先长按任意键约 3 秒唤醒（这一下不算），再按一次键。不要在系统蓝牙里删除它，删除后 App 也找不到它；已经删了就重新配对（谷歌遥控器：同时按住 Home 和返回键 3–5 秒）。连着却一直没反应时，取出电池 5 秒再装回。",
              "Bluetooth remotes sleep after a few idle minutes: hold any key for ~3 seconds to wake it first, then press again. Do NOT remove it from system Bluetooth (the app can't find unpaired remotes; re-pair Google Remote with Home + Back for 3–5 s). If connected yet silent, remove batteries for 5 seconds.",
            )}
          </p>
        )}
      </div>
      {confirmed && (
        <div class="zx-probe-verdict">
          {props.category && (
            <p>
              {tf("这只遥控器属于第 {n} 类「{title}」（同类：{examples}）。", "This remote belongs to Category {n}: {title} (similar: {examples}).", {
                n: R.CATEGORY_NUMBER[props.category],
                title: R.category_title(props.category),
                examples: R.category_examples(props.category),
              })}
            </p>
          )}
          <p>{R.access_line(device)}</p>
          <p>{R.mic_line(device)}</p>
        </div>
      )}
      {!confirmed && level === "one_click" && <p>{R.access_line(device)}</p>}
      {!running && !confirmed && <p class="zx-muted">{tr("也可以点「上一步」换一个设备再试。", "Or click Back to try a different device.")}</p>}
      {props.topup && <TopupOffer onReady={props.onRetry} />}
      {!running && (
        <div class="zx-row">
          <Button small onClick={props.onRetry}>
            {tr("重新试按", "Retry Press Test")}
          </Button>
          {!confirmed && (
            <>
              <Button small onClick={props.onDiagnosis}>
                {tr("复制接入诊断", "Copy Diagnostics")}
              </Button>
              <Button small onClick={props.onHelp}>
                {tr("复制给 AI 的求助", "Copy Help Request for AI")}
              </Button>
            </>
          )}
        </div>
      )}
      {props.copyMsg && <p class="zx-muted">{props.copyMsg}</p>}
      <div class="zx-modal-actions">
        <Button onClick={props.onBack}>{tr("上一步：换设备", "Back: Choose Device")}</Button>
        <Button onClick={props.onCancel}>{tr("取消", "Cancel")}</Button>
        <Button
          variant="primary"
          disabled={!confirmed}
          title={confirmed ? undefined : tr("先按一下遥控器上的任意键并松开，确认能读到再继续", "Press and release any button on the remote to confirm reception first")}
          onClick={props.onNext}
        >
          {tr("下一步：照片学键", "Next: Learn Keys on Photo")}
        </Button>
      </div>
    </>
  );
}

function TopupOffer(props: { onReady: () => void }) {
  const [status, setStatus] = useState<KeyTopupStatus | null>(null);
  const [msg, setMsg] = useState("");
  const [installedOnce, setInstalledOnce] = useState(false);
  useEffect(() => {
    void commands.key_topup_status().then(setStatus, () => {});
  }, []);
  if (!status) return null;
  const title =
    status.installed && status.restart_needed
      ? tr("补键组件已装好，还差重启一次电脑", "Key Helper installed — one Restart required")
      : status.installed
        ? tr("补键组件已生效", "Key Helper active")
        : tf("这只遥控器的部分按键被 {os} 拦下了", "Some keys on this remote are blocked by {os}", { os: "macOS" });
  return (
    <div class="zx-warn-box" data-topup>
      <strong>{title}</strong>
      <p>
        {status.installed
          ? tr("请再按一次遥控器上的键。", "Press a button on the remote again.")
          : tr(
              "装一次「补键组件」（系统描述文件，只打开蓝牙日志，可随时在系统设置里移除）就能补回这些键，这台 Mac 上所有遥控器共用。",
              "Install Key Helper once (a macOS Bluetooth logging profile, removable anytime in System Settings) to recover dropped keys across all remotes on this Mac.",
            )}
      </p>
      {!status.installed && (
        <div class="zx-row">
          <Button
            small
            onClick={async () => {
              try {
                const answer = await commands.install_key_topup();
                setMsg(translate_message(String(answer)) + tr("装好后点「装好了，重新检测」。", ' Click "Installed — Re-check" once finished.'));
                setInstalledOnce(true);
              } catch (e) {
                setMsg(err_text(e));
              }
            }}
          >
            {tr("一键安装补键组件", "Install Key Helper")}
          </Button>
          {installedOnce && (
            <Button
              small
              onClick={async () => {
                const next = await commands.key_topup_status();
                setStatus(next);
                if (next.installed && !next.restart_needed) props.onReady();
              }}
            >
              {tr("装好了，重新检测", "Installed — Re-check")}
            </Button>
          )}
          {msg && <span class="zx-muted">{msg}</span>}
        </div>
      )}
    </div>
  );
}

// "没检测到我的设备？": the system's remote-like devices that are not listed, each with its case and advice.
function UnlistedPanel(props: { onCopy: (input: Partial<Parameters<typeof help_request_text>[0]>) => void }) {
  const [open, setOpen] = useState(false);
  const [list, setList] = useState<R.UnlistedDevice[] | null>(null);
  const ask = tr("点「复制给 AI 的求助」，AI 会按这类问题以往的做法一步步带你排查。", "Click Copy Help Request for AI for guided step-by-step troubleshooting.");
  const notVisible = tr(
    "先确认系统设置里能看到这只设备、电池有电、接收器插牢。",
    "First make sure the device shows in system settings, has charged batteries and its receiver is firmly plugged in.",
  );
  const toggle = () => {
    const next = !open;
    setOpen(next);
    if (next) {
      setList(null);
      void commands.list_unlisted_devices().then(
        (raw) => setList(raw.map(R.read_unlisted).filter((d): d is R.UnlistedDevice => !!d && (!d.listed || R.unlisted_case(d) !== null))),
        () => setList([]),
      );
    }
  };
  const advice = (c: R.UnlistedCase | null) => {
    if (c === "gatt_only") return `${R.access_head("one_click")}：${case_user(c)}`;
    if (c) {
      return [
        tf("{head}可能是「{title}」。{user}", '{head}Likely "{title}". {user}', { head: R.access_head("unsupported") + tr("：", ": "), title: case_title(c), user: case_user(c) }),
        tr("可以试试：", "Things to try:") + case_tries(c).map((x) => "\n· " + x).join(""),
        ask,
      ].join("\n");
    }
    return tr("没能从系统信息判断它是哪类设备。", "Could not determine this device's category from OS metadata.") + "\n" + ask;
  };
  return (
    <div class="zx-disclosure">
      <button type="button" class="zx-disclosure-toggle" aria-expanded={open} onClick={toggle}>
        {tr("没检测到我的设备？", "Device not listed?")}
      </button>
      {open && (
        <div class="zx-disclosure-panel">
          {list === null && <p class="zx-muted">{tr("正在读取系统设备列表…", "Reading system devices…")}</p>}
          {list !== null && list.length === 0 && (
            <>
              <p>{tr("系统里没有其他像遥控器的输入设备。", "No other remote-like HID devices detected.")}</p>
              <p>{notVisible}</p>
              <p>{tr("电视盒蓝牙遥控器可用上方「外接 USB 蓝牙棒直连」。", "For BLE TV-box remotes, use External USB Bluetooth Dongle Direct above.")}</p>
              <Button small onClick={() => props.onCopy({ stuck: "not_visible" })}>
                {tr("复制给 AI 的求助", "Copy Help Request for AI")}
              </Button>
            </>
          )}
          {list?.map((d, i) => {
            const c = R.unlisted_case(d);
            const info: R.DeviceInfo = { id: "", transport: d.transport, vendor: d.vendor, product: d.product, rejected_by_system: d.rejected_by_system };
            return (
              <div key={i} class="zx-unlisted" data-unlisted>
                <strong>
                  {display_name(d.name)}（{transport_label(d.transport)}）
                </strong>
                <p class="zx-pre">{advice(c)}</p>
                <Button small onClick={() => props.onCopy({ stuck: "not_visible", unlisted: c, device: d, category: R.device_category(info, false) })}>
                  {tr("复制给 AI 的求助", "Copy Help Request for AI")}
                </Button>
              </div>
            );
          })}
        </div>
      )}
    </div>
  );
}
