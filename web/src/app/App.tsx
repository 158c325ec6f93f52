// The main window's root: loads what the pages need, keeps the shared state, reacts to the program's
// events and draws the sidebar, the header, the page and the feedback bar.
import { useCallback, useEffect, useMemo, useRef, useState } from "preact/hooks";
import { is_desktop, listen, type Unlisten } from "../bridge/bridge";
import * as commands from "../bridge/commands";
import type {
  AudioOutputDevice,
  CommonAction,
  DetectedDevice,
  HudSnapshot,
  KeyTopupStatus,
  PermissionStatus,
  PhoneStatus,
  Remote,
  RemoteLibrary,
  SourceStatus,
  UpdateCheck,
  UpdateSettings,
} from "../bridge/types";
import { ConfirmDialog, PromptDialog, type ConfirmOptions, type PromptOptions } from "../components/dialogs";
import { set_language_pref, tf, tr, use_language } from "../i18n/language";
import { translate_message } from "../i18n/messages";
import { Feedback } from "../state/feedback";
import { LearnedKeys, type LearnedKey } from "../state/learned_keys";
import { LibraryState } from "../state/library_state";
import { use_store } from "../state/store";
import { set_theme_pref, use_theme } from "../theme/theme";
import { HudFace } from "../hud/HudRoot";
import { AppServicesContext, type AppServices } from "./app_context";
import { nav_items, page_for_request, page_header, type PageId } from "./navigation";
import { active_profile, active_remote } from "./remote_view";
import { RemotesPage } from "./RemotesPage";
import { Sidebar } from "./Sidebar";
import { MappingPage, profile_actions } from "../mapping/MappingPage";
import { ProfileSection } from "../mapping/ProfileSection";
import { EditLayoutDialog } from "../learn/EditLayoutDialog";
import { AddDeviceDialog } from "../add_device/AddDeviceDialog";
import { SettingsPage } from "../settings/SettingsPage";
import { UpdateDialog } from "../settings/UpdateDialog";
import { UpdateFlow, update_available } from "../settings/update_flow";
import { export_backup, export_profile, import_backup_file } from "../settings/backups";
import { LinkButton } from "../components/buttons";
import { SetupGuide } from "../setup_guide/SetupGuide";
import { open_permission, type PermissionKind } from "../setup_guide/permission_op";
import { setup_progress } from "../setup_guide/setup_progress";
import { Workspace } from "./Workspace";
import { PhonePage } from "../phone/PhonePage";
import { VoicePage } from "../voice/VoicePage";

type PromptState = PromptOptions & { resolve: (v: { text: string; checked: boolean } | null) => void };
type ConfirmState = ConfirmOptions & { resolve: (v: boolean) => void };
type GuardChoice = "save" | "discard" | "cancel";

export interface UnsavedTextGuard {
  save(): Promise<boolean>;
  discard(): void;
}

export function App() {
  use_language();
  use_theme();
  const feedback = useMemo(() => new Feedback(), []);
  const [page, setPage] = useState<PageId>("mapping");
  const pageRef = useRef<PageId>("mapping");
  pageRef.current = page;
  const library = useMemo(
    () =>
      new LibraryState({
        notify: feedback.notify,
        loaded: (lib) => {
          const settings = lib.settings ?? {};
          set_language_pref(settings.language);
          void commands.set_ui_locale(document.documentElement.getAttribute("lang") ?? "zh-CN");
          set_theme_pref(settings.theme);
        },
        corrupt: () => setPage("remotes"),
      }),
    [feedback],
  );
  const view = use_store(library.view);
  const lib = view.library;
  const remote = active_remote(lib);
  const hasRemote = lib.remotes.length > 0;

  const [source, setSource] = useState<SourceStatus | null>(null);
  const [permissions, setPermissions] = useState<PermissionStatus | null>(null);
  const [autostart, setAutostart] = useState(false);
  const [commonActions, setCommonActions] = useState<CommonAction[]>([]);
  const [shortcuts, setShortcuts] = useState<string[]>([]);
  const [dongles, setDongles] = useState<{ label?: string }[]>([]);
  const [devices, setDevices] = useState<DetectedDevice[]>([]);
  const [topup, setTopup] = useState<KeyTopupStatus | null>(null);
  const [audioDevices, setAudioDevices] = useState<AudioOutputDevice[]>([]);
  const [deviceReady, setDeviceReady] = useState<{ ok: boolean; error?: string } | null>(null);
  const [phone, setPhone] = useState<PhoneStatus | null>(null);
  const [batteries, setBatteries] = useState<Record<string, number>>({});
  const [hud, setHud] = useState<HudSnapshot>({ kind: "hidden" });
  const [voiceActive, setVoiceActive] = useState(false);
  const [voiceLevel, setVoiceLevel] = useState(0);
  const [learnedKey, setLearnedKey] = useState<LearnedKey | null>(null);
  const [pressed, setPressed] = useState<Set<string>>(new Set());
  const [lastPressed, setLastPressed] = useState<{ name: string; seq: number } | null>(null);
  const [keysDropped, setKeysDropped] = useState<{ vendor: number; product: number; at: number } | null>(null);
  const [, setNavRequest] = useState<{ target: string; seq: number } | null>(null);
  const [redetecting, setRedetecting] = useState(false);
  const [prompt, setPrompt] = useState<PromptState | null>(null);
  const [confirm, setConfirm] = useState<ConfirmState | null>(null);
  // Dialogs the later pages fill in: the add-device dialog (optionally editing a remote), the setup guide at
  // a step, the update dialog and the backup file chooser.
  const [addDevice, setAddDevice] = useState<{ open: boolean; remote: Remote | null }>({ open: false, remote: null });
  const [guide, setGuide] = useState<{ open: boolean; step: number }>({ open: false, step: 0 });
  const [backupChooser, setBackupChooser] = useState(0);
  const fileInput = useRef<HTMLInputElement>(null);
  const guideChecked = useRef(false);
  const guardRef = useRef<UnsavedTextGuard | null>(null);
  const setPendingText = useCallback((pending: UnsavedTextGuard | null) => {
    guardRef.current = pending;
  }, []);
  const deviceCheckSerial = useRef(0);
  const navSeq = useRef(0);
  const pressSeq = useRef(0);

  const dialogs = useMemo(
    () => ({
      prompt: (options: PromptOptions) =>
        new Promise<{ text: string; checked: boolean } | null>((resolve) => setPrompt({ ...options, resolve })),
      confirm: (options: ConfirmOptions) => new Promise<boolean>((resolve) => setConfirm({ ...options, resolve })),
    }),
    [],
  );
  const services: AppServices = useMemo(() => ({ feedback, library, dialogs }), [feedback, library, dialogs]);
  const updates = useMemo(() => new UpdateFlow(feedback.notify), [feedback]);
  const updateView = use_store(updates.view);
  const updateCheck: UpdateCheck | null = updateView.check;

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

  const settle = <T,>(promise: Promise<T>, apply: (value: T) => void) =>
    promise.then(apply, () => {
      /* a failed read keeps the previous value */
    });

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
    if (current.remotes.length === 0 && pageRef.current !== "phone") setPage("remotes");
    checkOutputDevice(active_remote(current)?.voice?.output_device);
  }, [library, checkOutputDevice]);

  const navigate = useCallback(
    (target: PageId, guarded: boolean) => {
      const go = () => setPage(page_for_request(target, library.get().library.remotes.length > 0));
      if (guarded) void withGuard(go);
      else go();
    },
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [library],
  );

  // The unsaved-text guard: asks before leaving the action editor's pending text behind.
  const withGuard = useCallback(
    async (proceed: () => void) => {
      const guard = guardRef.current;
      if (!guard) {
        proceed();
        return;
      }
      const choice = await new Promise<GuardChoice>((resolve) => {
        setConfirm({
          title: tr("未保存的文本", "Unsaved Text"),
          description: tr("当前文本尚未保存。离开前要保存吗？", "Your text hasn't been saved yet. Save before leaving?"),
          confirmLabel: tr("保存", "Save"),
          secondary: { label: tr("不保存", "Don't Save"), onClick: () => resolve("discard") },
          resolve: (ok) => resolve(ok ? "save" : "cancel"),
        });
      });
      setConfirm(null);
      if (choice === "cancel") return;
      if (choice === "save" && !(await guard.save())) return;
      if (choice === "discard") guard.discard();
      proceed();
    },
    [],
  );

  // Start-up load and event subscriptions, once per mount.
  useEffect(() => {
    void loadAll();
    void settle(commands.remote_batteries(), setBatteries);
    const learned = new LearnedKeys((record) => setLearnedKey(record));
    const handlers: Promise<Unlisten>[] = [];
    handlers.push(
      listen("zentravox://event", (payload) => {
        if (!payload || typeof payload !== "object") return;
        const event = payload as Record<string, unknown>;
        switch (event.type) {
          case "toast":
            if (typeof event.message === "string") feedback.notify(translate_message(event.message), event.is_error === true);
            break;
          case "hud_changed":
            if (typeof event.kind === "string") setHud(event as HudSnapshot);
            break;
          case "status_changed":
            void settle(commands.get_source_status(), setSource);
            break;
          case "learned_key":
            learned.handle(event);
            break;
          case "key_pressed": {
            if (typeof event.button_id !== "string") break;
            const id = event.button_id;
            const down = event.down === true;
            setPressed((old) => {
              const next = new Set(old);
              if (down) next.add(id);
              else next.delete(id);
              return next;
            });
            if (down) {
              const name = typeof event.button_name === "string" ? event.button_name : id;
              pressSeq.current += 1;
              setLastPressed({ name, seq: pressSeq.current });
              const layer =
                typeof event.layer_name === "string" ? tf("（{layer} 层）", " ({layer} layer)", { layer: event.layer_name }) : "";
              const state = event.configured === false ? tr("，未配置动作", " (unassigned)") : "";
              feedback.notify(tf("已收到「{btn}」按键{layer}{state}", 'Pressed "{btn}"{layer}{state}', { btn: name, layer, state }));
            }
            break;
          }
          case "battery":
            if (typeof event.remote_id !== "string") break;
            setBatteries((old) => {
              const next = { ...old };
              if (typeof event.percent === "number") next[event.remote_id as string] = event.percent;
              else delete next[event.remote_id as string];
              return next;
            });
            break;
          case "keys_dropped":
            if (typeof event.vendor === "number" && typeof event.product === "number") {
              setKeysDropped({ vendor: event.vendor, product: event.product, at: Date.now() });
            }
            break;
          case "library_changed":
            void library.reload();
            break;
          case "voice_active":
            setVoiceActive(event.active === true);
            if (event.active !== true) setVoiceLevel(0);
            break;
          case "voice_level":
            if (typeof event.level === "number") setVoiceLevel(Math.max(0, Math.min(100, event.level)));
            break;
          default:
            break;
        }
      }),
      listen("zentravox://phone-status", () => void settle(commands.phone_remote_status(), setPhone)),
      listen("zentravox://navigate", (payload) => {
        const target = payload && typeof payload === "object" ? (payload as { target?: unknown }).target : undefined;
        if (typeof target !== "string") return;
        navSeq.current += 1;
        setNavRequest({ target, seq: navSeq.current });
        if (target === "settings") setPage("settings");
        else if (target === "phone") setPage("phone");
        else if (target === "onboarding") setGuide({ open: true, step: 0 });
        else if (target === "update") {
          setPage("settings");
          void commands.check_for_update(null).then(
            (result) => {
              updates.set_check(result);
              if (result.available && result.release) updates.open();
            },
            (error: Error) => feedback.notify(translate_message(error.message), true),
          );
        }
      }),
      listen("zentravox://update-progress", (payload) => {
        updates.on_progress(payload);
      }),
      listen("zentravox://locale-changed", (payload) => {
        const locale = payload && typeof payload === "object" ? (payload as { locale?: unknown }).locale : undefined;
        if (typeof locale === "string") set_language_pref(locale, { store: false });
      }),
    );
    return () => {
      learned.dispose();
      for (const handler of handlers) void handler.then((unlisten) => unlisten());
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  // Automatic update check: once per page, in the desktop program, 4 s after start when allowed.
  useEffect(() => {
    if (!is_desktop()) return;
    let cancelled = false;
    const timer = setTimeout(() => {
      void commands.get_update_settings().then((s) => {
        if (cancelled || !s.auto_check) return;
        void commands.check_for_update(null).then(
          (result) => !cancelled && updates.set_check(result),
          () => {},
        );
      });
    }, 4000);
    return () => {
      cancelled = true;
      clearTimeout(timer);
    };
  }, []);

  // The backup file chooser opens on each request.
  useEffect(() => {
    if (backupChooser > 0) fileInput.current?.click();
  }, [backupChooser]);

  // The setup guide on start: once, after the library and the permissions loaded, outside corrupt mode.
  useEffect(() => {
    if (guideChecked.current || !view.committed || !permissions || view.corrupt_message !== null) return;
    guideChecked.current = true;
    if (lib.settings?.onboarding_completed === true) return;
    const start = setup_progress(permissions, lib);
    if (start.firstPendingStep !== null) setGuide({ open: true, step: start.firstPendingStep });
    else void commands.set_onboarding_completed(true);
  }, [view.committed, permissions, view.corrupt_message, lib]);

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
  const outputDevice = remote?.voice?.output_device;
  useEffect(() => checkOutputDevice(outputDevice), [outputDevice, checkOutputDevice]);

  const items = nav_items({ hasRemote, phoneEnabled: phone?.enabled === true, page });

  const itemsRef = useRef(items);
  itemsRef.current = items;

  // ⌘1 to ⌘5 open the n-th visible item directly (the items of the latest render, not of the last effect).
  useEffect(() => {
    const handler = (event: KeyboardEvent) => {
      if (!event.metaKey || event.shiftKey || event.altKey || event.ctrlKey) return;
      const n = Number(event.key);
      if (!Number.isInteger(n) || n < 1 || n > 5) return;
      const item = itemsRef.current[n - 1];
      if (!item) return;
      event.preventDefault();
      navigate(item.id, false);
    };
    window.addEventListener("keydown", handler);
    return () => window.removeEventListener("keydown", handler);
  }, [navigate]);

  const redetect = async () => {
    setRedetecting(true);
    feedback.notify(tr("正在重新检测遥控器与组件状态…", "Re-detecting remotes and components…"));
    try {
      await commands.retry_connection();
      feedback.notify(
        tr(
          "已重新检测；接收器重新接管需要几秒，状态会自动更新",
          "Re-detection triggered — receiver reconnect takes a few seconds and updates automatically",
        ),
      );
    } catch (error) {
      feedback.notify(tf("重新检测失败：{err}", "Re-detect failed: {err}", { err: translate_message((error as Error).message) }), true);
    }
    await loadAll();
    setRedetecting(false);
  };

  const recover = async () => {
    try {
      const path = await commands.recover_corrupt_config();
      library.leave_corrupt_mode();
      await loadAll();
      feedback.notify(
        path
          ? tf(
              "已将损坏的原配置备份至 {path}，现在可重新配置或导入备份",
              "Corrupt config backed up to {path}. You can now reconfigure or import a backup.",
              { path },
            )
          : tr("已解除只读保护，可重新配置或导入备份", "Read-only lock cleared — you can now reconfigure or import a backup."),
      );
    } catch (error) {
      feedback.notify(tf("备份恢复失败：{err}", "Backup & reset failed: {err}", { err: translate_message((error as Error).message) }), true);
    }
  };

  const switchRemote = (id: string) =>
    void withGuard(() => void library.save({ ...library.get().library, active: id }, tr("已切换遥控器", "Switched remote")));

  const openMapping = async (target: Remote) => {
    const current = library.get().library;
    if (current.active !== target.id) {
      const ok = await library.save({ ...current, active: target.id });
      if (!ok) return;
    }
    setPage("mapping");
  };

  const setPhoneEnabled = async (enabled: boolean) => {
    try {
      setPhone(await commands.phone_remote_set_enabled(enabled));
      return true;
    } catch (error) {
      feedback.notify(translate_message((error as Error).message), true);
      return false;
    }
  };

  const profiles = profile_actions(services, (proceed) => void withGuard(proceed));
  const header = page_header(page);
  const updateAvailable = update_available(updateCheck);
  const progress = setup_progress(permissions, view.committed ? lib : null);
  const pollStatus = () => {
    void settle(commands.get_source_status(), setSource);
    void settle(commands.get_permissions_status(), setPermissions);
    void settle(commands.list_detected_devices(), setDevices);
  };
  const openPermission = (kind: PermissionKind) => {
    void open_permission(kind, feedback.notify).then(() => settle(commands.get_permissions_status(), setPermissions));
  };
  const finishGuide = (target: "mapping" | "voice", completed: boolean) => {
    setGuide({ open: false, step: 0 });
    if (completed && view.corrupt_message === null) void commands.set_onboarding_completed(true);
    navigate(library.get().library.remotes.length > 0 ? target : "remotes", false);
  };
  const afterImport = (imported: RemoteLibrary) => {
    if (imported.remotes.length > 0 && pageRef.current === "remotes") setPage("mapping");
  };

  return (
    <AppServicesContext.Provider value={services}>
      <div class="zx-app">
        <Sidebar
          items={items}
          page={page}
          onNavigate={(id) => navigate(id, true)}
          library={lib}
          remote={remote}
          source={source}
          batteries={batteries}
          voiceActive={voiceActive}
          phone={phone}
          updateAvailable={updateAvailable}
          updateVersion={updateCheck?.release?.version ?? ""}
          redetecting={redetecting}
          onRedetect={() => void redetect()}
          onSwitchRemote={switchRemote}
          onAddDevice={() => setAddDevice({ open: true, remote: null })}
          onOpenUpdate={() => updates.open()}
          setupPending={view.committed && !progress.complete ? progress.pendingCount : 0}
          onOpenSetup={() => setGuide({ open: true, step: progress.firstPendingStep ?? 0 })}
          isMac={permissions ? permissions.platform === "darwin" || permissions.platform === "macos" : true}
        >
          {page === "mapping" && remote && active_profile(remote) && (
            <ProfileSection
              remote={remote}
              activeId={active_profile(remote)!.id}
              onNew={() => void profiles.create()}
              onRename={() => void profiles.rename()}
              onSwitch={(id) => profiles.switch(id)}
              onDelete={() => void profiles.remove()}
            >
              <div class="zx-side-links" data-backup-links>
                <LinkButton title={tr("支持导入完整备份、旧版配置文件或单方案配置", "Import full backups, legacy configs or single profiles")} onClick={() => setBackupChooser((n) => n + 1)}>
                  {tr("导入备份…", "Import…")}
                </LinkButton>
                <LinkButton
                  title={tr("导出遥控器照片、全部方案、语音设置与每颗按键初始报文", "Export the remote's photo, all profiles, voice settings and raw key packets")}
                  onClick={() => void export_backup(services, null)}
                >
                  {tr("导出备份…", "Backup…")}
                </LinkButton>
                <LinkButton
                  title={tr("只导出当前方案的按键映射与应用层（.json），可在其他遥控器或电脑上导入", "Export only this profile's mappings and app layers (.json) to import elsewhere")}
                  onClick={() => void export_profile(services)}
                >
                  {tr("导出方案…", "Profile…")}
                </LinkButton>
              </div>
            </ProfileSection>
          )}
        </Sidebar>
        <Workspace
          page={page}
          title={header.title}
          subtitle={header.subtitle}
          corruptMessage={view.corrupt_message}
          onRecover={() => void recover()}
          hasUndo={view.undo_snapshot !== null}
          onUndo={() => void library.undo()}
          onImportBackup={() => setBackupChooser((n) => n + 1)}
          onAddDevice={() => setAddDevice({ open: true, remote: null })}
          deviceReady={deviceReady}
        >
          {page === "remotes" && (
            <RemotesPage
              library={lib}
              phone={phone}
              onOpenMapping={(r) => void openMapping(r)}
              onLearn={(r) => setAddDevice({ open: true, remote: r })}
              onAddDevice={() => setAddDevice({ open: true, remote: null })}
              onImportBackup={() => setBackupChooser((n) => n + 1)}
              onOpenPhonePage={() => setPage("phone")}
              onPhoneStatus={setPhone}
              onDisablePhone={() => setPhoneEnabled(false)}
            />
          )}
          {page === "mapping" && active_profile(remote) && (
            <MappingPage
              library={lib}
              common={commonActions}
              pressed={pressed}
              guard={(proceed) => void withGuard(proceed)}
              onOpenVoice={() => navigate("voice", true)}
              shortcuts={shortcuts}
              onPendingText={setPendingText}
            />
          )}
          {page === "settings" && (
            <SettingsPage
              services={services}
              library={lib}
              corrupt={view.corrupt_message !== null}
              permissions={permissions}
              dongles={dongles}
              topup={topup}
              autostart={autostart}
              source={source}
              remote={remote}
              update={updates}
              refreshTopup={() => settle(commands.key_topup_status(), setTopup)}
              setAutostartShown={setAutostart}
              openPermission={openPermission}
              openGuide={() => setGuide({ open: true, step: 0 })}
              exportAll={() => void export_backup(services, "all")}
              importBackup={() => setBackupChooser((n) => n + 1)}
            />
          )}
          {page === "phone" && phone && (
            <PhonePage status={phone} onStatus={setPhone} onDisable={() => setPhoneEnabled(false)} onLeave={() => setPage("remotes")} />
          )}
          {page === "voice" && remote && (
            <VoicePage
              services={services}
              remote={remote}
              permissions={permissions}
              audioDevices={audioDevices}
              readiness={deviceReady}
              voiceActive={voiceActive}
              voiceLevel={voiceLevel}
              recheck={loadAll}
            />
          )}
          {page !== "remotes" && page !== "mapping" && page !== "settings" && page !== "phone" && !(page === "voice" && remote) && <PagePlaceholder page={page} profileName={active_profile(remote)?.name ?? ""} />}
          {!is_desktop() && hud.kind !== "hidden" && <HudFace snapshot={hud} inline />}
        </Workspace>
      </div>
      {addDevice.open && addDevice.remote && (
        <EditLayoutDialog
          remote={addDevice.remote}
          detected={devices}
          learned={learnedKey}
          onClose={() => setAddDevice({ open: false, remote: null })}
          onSave={(next) => {
            const current = library.get().library;
            return library.save(
              { ...current, remotes: current.remotes.map((r) => (r.id === next.id ? next : r)) },
              tf("已更新遥控器「{name}」按键与布局", 'Updated keys and layout for "{name}"', { name: next.name }),
            );
          }}
        />
      )}
      {addDevice.open && !addDevice.remote && (
        <AddDeviceDialog
          learned={learnedKey}
          keysDropped={keysDropped}
          phoneEnabled={phone?.enabled === true}
          onChoosePhone={async () => {
            if (phone?.enabled !== true && !(await setPhoneEnabled(true))) return;
            setAddDevice({ open: false, remote: null });
            setPage("phone");
          }}
          onClose={() => setAddDevice({ open: false, remote: null })}
          onCreated={async (created) => {
            const current = library.get().library;
            const ok = await library.save(
              { ...current, remotes: [...current.remotes, created], active: created.id },
              tf("已添加遥控器「{name}」", 'Added remote "{name}"', { name: created.name }),
            );
            if (ok) setPage("mapping");
            return ok;
          }}
        />
      )}
      {guide.open && (
        <SetupGuide
          firstStep={guide.step}
          permissions={permissions}
          source={source}
          library={lib}
          lastPressed={lastPressed}
          pollStatus={pollStatus}
          openPermission={openPermission}
          onAddDevice={() => {
            setGuide({ open: false, step: 0 });
            setAddDevice({ open: true, remote: null });
          }}
          onImportBackup={() => {
            setGuide({ open: false, step: 0 });
            setBackupChooser((n) => n + 1);
          }}
          onFinish={finishGuide}
          onClose={() => setGuide({ open: false, step: 0 })}
        />
      )}
      <UpdateDialog flow={updates} />
      <input
        ref={fileInput}
        type="file"
        accept="application/json"
        hidden
        data-backup-chooser
        onChange={(e) => {
          const input = e.currentTarget as HTMLInputElement;
          const file = input.files?.[0];
          input.value = "";
          if (file) void import_backup_file(services, file, afterImport);
        }}
      />
      {prompt && (
        <PromptDialog
          {...prompt}
          onSubmit={(text, checked) => {
            prompt.resolve({ text, checked });
            setPrompt(null);
          }}
          onCancel={() => {
            prompt.resolve(null);
            setPrompt(null);
          }}
        />
      )}
      {confirm && (
        <ConfirmDialog
          {...confirm}
          secondary={
            confirm.secondary && {
              label: confirm.secondary.label,
              onClick: () => {
                confirm.secondary?.onClick();
                setConfirm(null);
              },
            }
          }
          onConfirm={() => {
            confirm.resolve(true);
            setConfirm(null);
          }}
          onCancel={() => {
            confirm.resolve(false);
            setConfirm(null);
          }}
        />
      )}
    </AppServicesContext.Provider>
  );
}

// The mapping, phone, voice and settings pages are drawn by their own modules; until then the frame shows
// the page's place.
function PagePlaceholder(props: { page: PageId; profileName: string }) {
  return (
    <div class="zx-page zx-page-pending" data-page={props.page}>
      {props.page === "mapping" && props.profileName && <p class="zx-muted">{props.profileName}</p>}
    </div>
  );
}

export type { RemoteLibrary };
