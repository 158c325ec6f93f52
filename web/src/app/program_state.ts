// What the main window reads from the program for its pages: the start-up load (run again after
// re-detecting, recovering the configuration and the voice page's re-check), the active remote's output
// device check, and the settings page's own refreshes.
import { useCallback, useEffect, useRef, useState } from "preact/hooks";
import * as commands from "../bridge/commands";
import type {
  AudioOutputDevice,
  CommonAction,
  DetectedDevice,
  KeyTopupStatus,
  PermissionStatus,
  PhoneStatus,
  RemoteLibrary,
  SourceStatus,
  UpdateSettings,
} from "../bridge/types";
import type { UpdateFlow } from "../settings/update_flow";
import type { LibraryState } from "../state/library_state";
import type { PageId } from "./navigation";
import { active_remote } from "./remote_view";

// Applies a read's result; a failed read keeps the previous value.
export const settle = <T,>(promise: Promise<T>, apply: (value: T) => void) =>
  promise.then(apply, () => {
    /* a failed read keeps the previous value */
  });

export type DeviceReadiness = { ok: boolean; error?: string } | null;

export interface ProgramState {
  source: SourceStatus | null;
  permissions: PermissionStatus | null;
  autostart: boolean;
  commonActions: CommonAction[];
  shortcuts: string[];
  dongles: { label?: string }[];
  devices: DetectedDevice[];
  topup: KeyTopupStatus | null;
  audioDevices: AudioOutputDevice[];
  deviceReady: DeviceReadiness;
  phone: PhoneStatus | null;
  batteries: Record<string, number>;
  // The start-up load: every read at once, then the phone status and the output device check.
  loadAll(): Promise<void>;
  setPhone(status: PhoneStatus): void;
  setAutostart(enabled: boolean): void;
  readBatteries(): void;
  setBattery(remoteId: string, percent: number | null): void;
  refreshSource(): void;
  refreshPermissions(): Promise<void>;
  refreshPhone(): void;
  refreshTopup(): Promise<void>;
  // The setup guide's poll: source status, permissions and detected devices together.
  pollStatus(): void;
}

export function use_program_state(opts: {
  library: LibraryState;
  updates: UpdateFlow;
  page: PageId;
  // Called after every successful library load with the library then shown.
  afterLoad: (library: RemoteLibrary) => void;
}): ProgramState {
  const { library, updates, page } = opts;
  const [source, setSource] = useState<SourceStatus | null>(null);
  const [permissions, setPermissions] = useState<PermissionStatus | null>(null);
  const [autostart, setAutostart] = useState(false);
  const [commonActions, setCommonActions] = useState<CommonAction[]>([]);
  const [shortcuts, setShortcuts] = useState<string[]>([]);
  const [dongles, setDongles] = useState<{ label?: string }[]>([]);
  const [devices, setDevices] = useState<DetectedDevice[]>([]);
  const [topup, setTopup] = useState<KeyTopupStatus | null>(null);
  const [audioDevices, setAudioDevices] = useState<AudioOutputDevice[]>([]);
  const [deviceReady, setDeviceReady] = useState<DeviceReadiness>(null);
  const [phone, setPhone] = useState<PhoneStatus | null>(null);
  const [batteries, setBatteries] = useState<Record<string, number>>({});
  const deviceCheckSerial = useRef(0);
  const afterLoad = useRef(opts.afterLoad);
  afterLoad.current = opts.afterLoad;

  const checkOutputDevice = useCallback((value: unknown) => {
    const serial = ++deviceCheckSerial.current;
    const name = typeof value === "string" ? value.trim() : "";
    // An answer about the device chosen before is no answer about this one.
    setDeviceReady(null);
    if (!name) return;
    void commands.check_audio_device_ready(name).then((result) => {
      if (serial === deviceCheckSerial.current) setDeviceReady(result);
    });
  }, []);

  const loadAll = useCallback(async () => {
    void settle(commands.key_topup_status(), setTopup);
    const [loaded] = await Promise.all([
      library.load(),
      settle(commands.get_source_status(), setSource),
      settle(commands.get_permissions_status(), setPermissions),
      settle(commands.get_autostart(), setAutostart),
      settle(commands.list_common_actions(), setCommonActions),
      settle(commands.list_mac_shortcuts(), setShortcuts),
      settle(commands.list_bt_dongles(), setDongles),
      settle(commands.list_detected_devices(), setDevices),
      settle(commands.get_update_settings(), (s: UpdateSettings) => updates.set_settings(s)),
      settle(commands.list_audio_output_devices(), setAudioDevices),
    ]);
    if (!loaded) return;
    await settle(commands.phone_remote_status(), setPhone);
    const current = library.get().library;
    afterLoad.current(current);
    checkOutputDevice(active_remote(current)?.voice?.output_device);
  }, [library, checkOutputDevice]);

  // The settings page reads the dongles and the key top-up again, and the permissions every 2 s while one is
  // missing.
  const permissionMissing = !!permissions && (!permissions.accessibility_granted || !permissions.input_monitoring_granted);
  useEffect(() => {
    if (page !== "settings") return;
    void settle(commands.list_bt_dongles(), setDongles);
    void settle(commands.key_topup_status(), setTopup);
  }, [page]);
  useEffect(() => {
    if (page !== "settings" || !permissionMissing) return;
    const timer = setInterval(() => void settle(commands.get_permissions_status(), setPermissions), 2000);
    return () => clearInterval(timer);
  }, [page, permissionMissing]);

  // The active remote's output device is checked whenever it is read or changed.
  const outputDevice = active_remote(library.get().library)?.voice?.output_device;
  useEffect(() => checkOutputDevice(outputDevice), [outputDevice, checkOutputDevice]);

  return {
    source,
    permissions,
    autostart,
    commonActions,
    shortcuts,
    dongles,
    devices,
    topup,
    audioDevices,
    deviceReady,
    phone,
    batteries,
    loadAll,
    setPhone,
    setAutostart,
    readBatteries: () => void settle(commands.remote_batteries(), setBatteries),
    setBattery: (remoteId, percent) =>
      setBatteries((old) => {
        const next = { ...old };
        if (percent !== null) next[remoteId] = percent;
        else delete next[remoteId];
        return next;
      }),
    refreshSource: () => void settle(commands.get_source_status(), setSource),
    refreshPermissions: () => settle(commands.get_permissions_status(), setPermissions),
    refreshPhone: () => void settle(commands.phone_remote_status(), setPhone),
    refreshTopup: () => settle(commands.key_topup_status(), setTopup),
    pollStatus: () => {
      void settle(commands.get_source_status(), setSource);
      void settle(commands.get_permissions_status(), setPermissions);
      void settle(commands.list_detected_devices(), setDevices);
    },
  };
}
