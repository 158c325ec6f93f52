// The main window's root: the sidebar, the workspace with the open page, and the dialogs above them. What
// it shows comes from its hooks: the pages' services and requested dialogs, the state read from the
// program, the program's events, the update checks and the keys that open pages.
import { useCallback, useEffect, useMemo, useRef, useState } from "preact/hooks";
import { is_desktop } from "../bridge/bridge";
import * as commands from "../bridge/commands";
import type { Remote, RemoteLibrary } from "../bridge/types";
import { use_language } from "../i18n/language";
import { use_store } from "../state/store";
import { use_theme } from "../theme/theme";
import { AppServicesContext } from "./app_context";
import { use_app_services } from "./app_services";
import { BackupChooser } from "./BackupChooser";
import { BackupLinks } from "./BackupLinks";
import { RequestedDialogs, use_dialog_requests } from "./dialog_requests";
import { use_guide_on_start } from "./guide_on_start";
import { AddDeviceDialog, EditLayoutDialog, HudFace, PhonePage, RemotesPage, SettingsPage, SetupGuide, UpdateDialog, VoicePage } from "./later_parts";
import { nav_items, page_for_request, page_header, type PageId } from "./navigation";
import { use_page_shortcuts } from "./page_shortcuts";
import { use_program_events } from "./program_events";
import { use_program_state } from "./program_state";
import { active_profile, active_remote } from "./remote_view";
import { use_shell_actions } from "./shell_actions";
import { Sidebar } from "./Sidebar";
import { check_and_open, use_automatic_update_check } from "./update_checks";
import { Workspace } from "./Workspace";
import { MappingPage, profile_actions } from "../mapping/MappingPage";
import { ProfileSection } from "../mapping/ProfileSection";
import { UpdateFlow, update_available } from "../settings/update_flow";
import { export_backup } from "../settings/backups";
import { open_permission, type PermissionKind } from "../setup_guide/permission_op";
import { setup_progress } from "../setup_guide/setup_progress";

export type { UnsavedTextGuard } from "./dialog_requests";

export function App() {
  use_language();
  use_theme();
  const [page, setPage] = useState<PageId>("mapping");
  const pageRef = useRef<PageId>("mapping");
  pageRef.current = page;
  const requests = use_dialog_requests();
  const { withGuard } = requests;
  const services = use_app_services(requests.dialogs, () => setPage("remotes"));
  const { feedback, library } = services;
  const view = use_store(library.view);
  const lib = view.library;
  const remote = active_remote(lib);
  const hasRemote = lib.remotes.length > 0;
  const updates = useMemo(() => new UpdateFlow(feedback.notify), [feedback]);
  const updateView = use_store(updates.view);
  const updateCheck = updateView.check;

  // Dialogs of the frame: the add-device dialog (optionally editing a remote), the setup guide at a step and
  // the backup file chooser, which opens on every new request.
  const [addDevice, setAddDevice] = useState<{ open: boolean; remote: Remote | null }>({ open: false, remote: null });
  const [guide, setGuide] = useState<{ open: boolean; step: number }>({ open: false, step: 0 });
  const [backupRequest, setBackupRequest] = useState(0);
  const openBackupChooser = () => setBackupRequest((n) => n + 1);
  const openAddDevice = (edited: Remote | null = null) => setAddDevice({ open: true, remote: edited });
  const closeAddDevice = () => setAddDevice({ open: false, remote: null });

  const program = use_program_state({
    library,
    updates,
    page,
    afterLoad: (current) => {
      if (current.remotes.length === 0 && pageRef.current !== "phone") setPage("remotes");
    },
  });

  const navigate = useCallback(
    (target: PageId, guarded: boolean) => {
      const go = () => setPage(page_for_request(target, library.get().library.remotes.length > 0));
      if (guarded) void withGuard(go);
      else go();
    },
    [library, withGuard],
  );

  // Start-up load, once per mount.
  useEffect(() => {
    void program.loadAll();
    program.readBatteries();
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);
  const events = use_program_events({
    feedback,
    library,
    updates,
    onStatusChanged: program.refreshSource,
    onBattery: program.setBattery,
    onPhoneStatus: program.refreshPhone,
    onNavigate: (target) => {
      if (target === "settings") setPage("settings");
      else if (target === "phone") setPage("phone");
      else if (target === "onboarding") setGuide({ open: true, step: 0 });
      else if (target === "update") {
        setPage("settings");
        check_and_open(updates, feedback.notify);
      }
    },
  });
  use_automatic_update_check(updates);
  use_guide_on_start(view, program.permissions, (step) => setGuide({ open: true, step }));

  const items = nav_items({ hasRemote, phoneEnabled: program.phone?.enabled === true, page });
  use_page_shortcuts(items, navigate);
  const actions = use_shell_actions({ services, program, withGuard, showPage: setPage });

  const profiles = profile_actions(services, (proceed) => void withGuard(proceed));
  const header = page_header(page);
  const progress = setup_progress(program.permissions, view.committed ? lib : null);
  const openPermission = (kind: PermissionKind) => {
    void open_permission(kind, feedback.notify).then(() => program.refreshPermissions());
  };
  const finishGuide = (target: "mapping" | "voice", completed: boolean) => {
    setGuide({ open: false, step: 0 });
    if (completed && view.corrupt_message === null) void commands.set_onboarding_completed(true);
    navigate(library.get().library.remotes.length > 0 ? target : "remotes", false);
  };
  const afterImport = (imported: RemoteLibrary) => {
    if (imported.remotes.length > 0 && pageRef.current === "remotes") setPage("mapping");
  };
  const { permissions, phone } = program;

  return (
    <AppServicesContext.Provider value={services}>
      <div class="zx-app">
        <Sidebar
          items={items}
          page={page}
          onNavigate={(id) => navigate(id, true)}
          library={lib}
          remote={remote}
          source={program.source}
          batteries={program.batteries}
          voiceActive={events.voiceActive}
          phone={phone}
          updateAvailable={update_available(updateCheck)}
          updateVersion={updateCheck?.release?.version ?? ""}
          redetecting={actions.redetecting}
          onRedetect={() => void actions.redetect()}
          onSwitchRemote={actions.switchRemote}
          onAddDevice={() => openAddDevice()}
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
              <BackupLinks services={services} onImport={openBackupChooser} />
            </ProfileSection>
          )}
        </Sidebar>
        <Workspace
          page={page}
          title={header.title}
          subtitle={header.subtitle}
          corruptMessage={view.corrupt_message}
          onRecover={() => void actions.recover()}
          hasUndo={view.undo_snapshot !== null}
          onUndo={() => void library.undo()}
          onImportBackup={openBackupChooser}
          onAddDevice={() => openAddDevice()}
          deviceReady={program.deviceReady}
        >
          {page === "remotes" && (
            <RemotesPage
              library={lib}
              phone={phone}
              onOpenMapping={(r) => void actions.openMapping(r)}
              onLearn={(r) => openAddDevice(r)}
              onAddDevice={() => openAddDevice()}
              onImportBackup={openBackupChooser}
              onOpenPhonePage={() => setPage("phone")}
              onPhoneStatus={program.setPhone}
              onDisablePhone={() => actions.setPhoneEnabled(false)}
            />
          )}
          {page === "mapping" && active_profile(remote) && (
            <MappingPage
              library={lib}
              common={program.commonActions}
              pressed={events.pressed}
              guard={(proceed) => void withGuard(proceed)}
              onOpenVoice={() => navigate("voice", true)}
              shortcuts={program.shortcuts}
              onPendingText={requests.setPendingText}
            />
          )}
          {page === "settings" && (
            <SettingsPage
              services={services}
              library={lib}
              corrupt={view.corrupt_message !== null}
              permissions={permissions}
              dongles={program.dongles}
              topup={program.topup}
              autostart={program.autostart}
              source={program.source}
              remote={remote}
              update={updates}
              refreshTopup={program.refreshTopup}
              setAutostartShown={program.setAutostart}
              openPermission={openPermission}
              openGuide={() => setGuide({ open: true, step: 0 })}
              exportAll={() => void export_backup(services, "all")}
              importBackup={openBackupChooser}
            />
          )}
          {page === "phone" && phone && (
            <PhonePage status={phone} onStatus={program.setPhone} onDisable={() => actions.setPhoneEnabled(false)} onLeave={() => setPage("remotes")} />
          )}
          {page === "voice" && remote && (
            <VoicePage
              services={services}
              remote={remote}
              permissions={permissions}
              audioDevices={program.audioDevices}
              readiness={program.deviceReady}
              voiceActive={events.voiceActive}
              voiceLevel={events.voiceLevel}
              recheck={program.loadAll}
            />
          )}
          {page !== "remotes" && page !== "mapping" && page !== "settings" && page !== "phone" && !(page === "voice" && remote) && <PagePlaceholder page={page} profileName={active_profile(remote)?.name ?? ""} />}
          {!is_desktop() && events.hud.kind !== "hidden" && <HudFace snapshot={events.hud} inline />}
        </Workspace>
      </div>
      {addDevice.open && addDevice.remote && (
        <EditLayoutDialog remote={addDevice.remote} detected={program.devices} learned={events.learnedKey} onClose={closeAddDevice} onSave={actions.updateRemote} />
      )}
      {addDevice.open && !addDevice.remote && (
        <AddDeviceDialog
          learned={events.learnedKey}
          keysDropped={events.keysDropped}
          phoneEnabled={phone?.enabled === true}
          onChoosePhone={async () => {
            if (phone?.enabled !== true && !(await actions.setPhoneEnabled(true))) return;
            closeAddDevice();
            setPage("phone");
          }}
          onClose={closeAddDevice}
          onCreated={actions.addRemote}
        />
      )}
      {guide.open && (
        <SetupGuide
          firstStep={guide.step}
          permissions={permissions}
          source={program.source}
          library={lib}
          lastPressed={events.lastPressed}
          pollStatus={program.pollStatus}
          openPermission={openPermission}
          onAddDevice={() => {
            setGuide({ open: false, step: 0 });
            openAddDevice();
          }}
          onImportBackup={() => {
            setGuide({ open: false, step: 0 });
            openBackupChooser();
          }}
          onFinish={finishGuide}
          onClose={() => setGuide({ open: false, step: 0 })}
        />
      )}
      {updateView.open && <UpdateDialog flow={updates} />}
      <BackupChooser request={backupRequest} services={services} onImported={afterImport} />
      <RequestedDialogs requests={requests} />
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
