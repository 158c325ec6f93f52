// The key-mapping page: the diagram of the active profile, the layer toolbar and the button inspector.
// Every edit builds the next library (edits.ts) and hands it to the library state.
import type { ComponentChildren } from "preact";
import { useContext, useEffect, useMemo, useRef, useState } from "preact/hooks";
import * as commands from "../bridge/commands";
import type { CommonAction, RawAction, RemoteLibrary } from "../bridge/types";
import { Button } from "../components/buttons";
import { AppServicesContext, type AppServices } from "../app/app_context";
import { active_profile, active_remote, DEFAULT_REMOTE_PICTURE } from "../app/remote_view";
import type { Profile } from "../bridge/types";
import { tf, tr, use_language } from "../i18n/language";
import { translate_message } from "../i18n/messages";
import { ActionEditor, type PendingText } from "../actions/ActionEditor";
import { lazy } from "../components/lazy";
import { detect_mouse_move_slots, detect_nine_key_slots } from "../editors/slots";
import { effective_button, type Gesture, GESTURES, gesture_field, is_configurable_button } from "./button_rules";
import { ButtonInspector, current_action, inspector_gesture } from "./ButtonInspector";
import * as edits from "./edits";
import { is_decodable_image } from "../learn/straighten";
import { LayerToolbar, NewAppLayerDialog } from "./LayerToolbar";
import { RemoteDiagram } from "./RemoteDiagram";
import { HiddenFileInput } from "../components/file_input";

// The nine-key and mouse-move slot editors are fetched when first opened.
const SlotEditor = lazy(() => import("../editors/SlotEditor").then((m) => m.SlotEditor));

export type SlotEditor =
  | { kind: "none" }
  | { kind: "nine_key"; gesture: Gesture }
  | { kind: "mouse_move"; gesture: Gesture; openerId: string; openerName: string };

export interface SlotPick {
  buttonId: string;
  counter: number;
}

// The shown button: the selected one, else the first configurable one, else the first.
export function shown_button_id(buttons: { id: string }[], selectedId: string | null): string | null {
  if (selectedId && buttons.some((b) => b.id === selectedId)) return selectedId;
  return (buttons.find((b) => is_configurable_button(b)) ?? buttons[0])?.id ?? null;
}

// The profile's own photo; without one the dedicated receiver's product picture, else none (placeholder).
export function profile_photo_src(profile: Profile): string | null {
  const image = typeof profile.image === "string" ? profile.image.trim() : "";
  if (image) {
    if (image.startsWith("data:")) return image;
    return image.startsWith("/9j/") ? `data:image/jpeg;base64,${image}` : `data:image/png;base64,${image}`;
  }
  return profile.vendor === 1046 && profile.product === 1538 ? DEFAULT_REMOTE_PICTURE : null;
}

export function read_photo_file(file: File): Promise<string> {
  return new Promise((resolve) => {
    const reader = new FileReader();
    reader.onload = () => resolve(typeof reader.result === "string" ? reader.result : "");
    reader.onerror = () => resolve("");
    reader.readAsDataURL(file);
  });
}

export function MappingPage(props: {
  library: RemoteLibrary;
  common: CommonAction[];
  pressed: ReadonlySet<string>;
  // runs a switch through the unsaved-text guard
  guard: (proceed: () => void) => void;
  onOpenVoice: () => void;
  onTestAction?: (action: RawAction) => void;
  shortcuts?: string[];
  onPendingText?: (pending: PendingText | null) => void;
  palette?: (ctx: { buttonId: string; gesture: Gesture; layerId: string }) => ComponentChildren;
  now?: () => number;
  wait?: (ms: number) => Promise<void>;
}) {
  use_language();
  const services = useContext(AppServicesContext)!;
  const remote = active_remote(props.library);
  const profile = active_profile(remote);
  const [selected, setSelected] = useState<string | null>(null);
  const [gesture, setGesture] = useState<Gesture>("single");
  const [layerId, setLayerId] = useState("");
  const [regionEdit, setRegionEdit] = useState(false);
  const [slotEditor, setSlotEditor] = useState<SlotEditor>({ kind: "none" });
  const [pick, setPick] = useState<SlotPick | null>(null);
  const [newLayer, setNewLayer] = useState(false);
  const photoInput = useRef<HTMLInputElement>(null);
  const now = props.now ?? (() => Date.now());

  const layer = useMemo(() => (profile?.app_layers ?? []).find((l) => l.id === layerId) ?? null, [profile, layerId]);

  // Every new active profile (each saved edit makes one), remote or layer: the layer must still exist,
  // region edit ends and an open slot editor closes.
  useEffect(() => {
    if (layerId && !layer) setLayerId("");
    setRegionEdit(false);
    setSlotEditor({ kind: "none" });
    setPick(null);
  }, [profile, remote?.id, layerId]);

  if (!remote || !profile) return null;
  const buttons = Array.isArray(profile.buttons) ? profile.buttons : [];
  const shownId = shown_button_id(buttons, selected);
  const button = buttons.find((b) => b.id === shownId) ?? null;

  const run = (result: edits.EditResult | null) => {
    if (!result) return Promise.resolve(false);
    return services.library.save(result.library, result.message ?? undefined, result.undoable);
  };
  const lib = () => services.library.get().library;
  const target = () => ({ buttonId: button!.id, gesture: button ? inspector_gesture(button, layer, gesture) : gesture, layerId: layerId || null });

  const choosePhoto = async (file: File | undefined) => {
    if (!file) return;
    const url = await read_photo_file(file);
    if (await is_decodable_image(url)) void run(edits.replace_photo(lib(), url));
  };

  const photo = profile_photo_src(profile);

  // The stored spec the slot editor starts from: the current action's when it is of that kind, else the
  // first such action with a spec on the profile's buttons.
  const stored_spec = (kind: "nine_key" | "mouse_move"): unknown => {
    if (button) {
      const cur = current_action(button, layer, inspector_gesture(button, layer, gesture));
      if (cur.kind === kind) return cur.spec;
    }
    for (const b of buttons) {
      for (const g of GESTURES) {
        const a = b[gesture_field(g)];
        if (a && a.kind === kind && a.spec) return a.spec;
      }
    }
    return undefined;
  };
  const openSlots = (kind: "nine_key" | "mouse_move") => {
    if (!button) return;
    setPick(null);
    const g = inspector_gesture(button, layer, gesture);
    setSlotEditor(kind === "nine_key" ? { kind, gesture: g } : { kind, gesture: g, openerId: button.id, openerName: button.name });
  };
  const slotInitial =
    slotEditor.kind === "nine_key"
      ? detect_nine_key_slots(buttons, stored_spec("nine_key"))
      : slotEditor.kind === "mouse_move"
        ? detect_mouse_move_slots(buttons, stored_spec("mouse_move"), slotEditor.openerId)
        : {};

  return (
    <div class="zx-page zx-mapping" data-page="mapping">
      <LayerToolbar
        profile={profile}
        layerId={layer ? layerId : ""}
        autoSwitch={remote.voice?.app_layers_enabled === true}
        onLayer={(id) => props.guard(() => setLayerId(id))}
        onNewLayer={() => setNewLayer(true)}
        onToggleLayer={() => void run(edits.toggle_layer(lib(), layerId))}
        onDeleteLayer={async () => {
          if (!layer) return;
          const ok = await services.dialogs.confirm({
            title: tr("删除应用层", "Delete App Layer"),
            description: tf("确定删除「{name}」应用覆盖层吗？此操作无法撤销。", 'Delete app layer "{name}"? This cannot be undone.', { name: layer.name }),
            confirmLabel: tr("删除应用层", "Delete Layer"),
            danger: true,
          });
          if (!ok) return;
          setLayerId("");
          void run(edits.delete_layer(lib(), layer.id));
        }}
        onAutoSwitch={(v) => void run(edits.set_auto_switch(lib(), v))}
      />
      {regionEdit && (
        <div class="zx-banner zx-region-banner" role="status">
          <span>{tr("框选模式：在遥控器照片上拖出该按键的新位置，松手即保存。", "Region edit mode: drag on the remote photo to place this button — saves on release.")}</span>
          <Button small onClick={() => setRegionEdit(false)}>
            {tr("完成框选", "Done")}
          </Button>
        </div>
      )}
      <div class="zx-mapping-body">
        <div class="zx-mapping-stage">
          {photo ? (
            <RemoteDiagram
              buttons={buttons}
              layer={layer}
              common={props.common}
              photoSrc={photo}
              selectedId={shownId}
              pressed={props.pressed}
              regionEdit={regionEdit}
              onSelect={(id) => props.guard(() => setSelected(id))}
              onClickButton={(id) => {
                if (slotEditor.kind !== "none") setPick((p) => ({ buttonId: id, counter: (p?.counter ?? 0) + 1 }));
                else props.guard(() => setSelected(id));
              }}
              onRect={(rect) => {
                if (button) void run(edits.set_rect_dragged(lib(), button.id, rect));
              }}
            />
          ) : (
            <div class="zx-photo-placeholder">
              <p>{tr("还没有遥控器照片", "No remote photo yet")}</p>
              <Button onClick={() => photoInput.current?.click()}>{tr("导入照片…", "Import Photo…")}</Button>
            </div>
          )}
        </div>
        {slotEditor.kind !== "none" && button ? (
          <SlotEditor
            key={`${slotEditor.kind}-${button.id}`}
            kind={slotEditor.kind}
            buttons={buttons}
            initial={slotInitial}
            pick={pick}
            opener={slotEditor.kind === "mouse_move" ? { id: slotEditor.openerId, name: slotEditor.openerName } : null}
            onCancel={() => setSlotEditor({ kind: "none" })}
            onSave={(bindings) => {
              const t = { buttonId: button.id, gesture: slotEditor.gesture, layerId: layerId || null };
              setSlotEditor({ kind: "none" });
              void run(slotEditor.kind === "nine_key" ? edits.save_nine_key_slots(lib(), t, bindings) : edits.save_mouse_move_slots(lib(), t, bindings));
            }}
          />
        ) : (
        <ButtonInspector
          remote={remote}
          button={button}
          layer={layer}
          gesture={gesture}
          common={props.common}
          regionEdit={regionEdit}
          palette={
            button
              ? props.palette
                ? props.palette({ buttonId: button.id, gesture: target().gesture, layerId })
                : (() => {
                    const g = inspector_gesture(button, layer, gesture);
                    const cur = current_action(button, layer, g);
                    return (
                      <ActionEditor
                        key={`${button.id}|${layerId}|${g}`}
                        button={button}
                        layer={layer}
                        gesture={g}
                        current={cur}
                        effective={effective_button(button, layer)}
                        buttons={buttons}
                        common={props.common}
                        shortcuts={props.shortcuts ?? []}
                        assign={(action) => run(edits.assign_action(lib(), target(), action, props.common))}
                        openSlots={openSlots}
                        onPendingText={props.onPendingText}
                      />
                    );
                  })()
              : undefined
          }
          onGesture={(g) => props.guard(() => setGesture(g))}
          onClear={() => button && void run(edits.clear_gesture(lib(), target()))}
          onRestore={() => button && void run(edits.restore_inheritance(lib(), target()))}
          onNoAction={() => button && void run(edits.no_action_here(lib(), target()))}
          onTest={(action) => {
            if (props.onTestAction) return props.onTestAction(action);
            commands.test_action(action).then(
              () => services.feedback.notify(tr("已执行一次测试动作", "Test action executed"), false),
              (error: Error) => services.feedback.notify(translate_message(error.message), true),
            );
          }}
          onRename={(name) => button && void run(edits.rename_button(lib(), button.id, name))}
          onRegionEdit={setRegionEdit}
          onRectValue={(i, text) => button && void run(edits.set_rect_typed(lib(), button.id, i, text))}
          onReplacePhoto={() => photoInput.current?.click()}
          onRemove={async () => {
            if (!button) return;
            const ok = await services.dialogs.confirm({
              title: tr("移除按键", "Remove Button"),
              description: tf(
                "确定移除按键「{name}」吗？移除后可点击底部「撤销上一步」恢复。",
                'Remove button "{name}"? You can click "Undo" at the bottom to restore it.',
                { name: button.name },
              ),
              confirmLabel: tr("移除按键", "Remove Button"),
              danger: true,
            });
            if (ok) void run(edits.remove_button(lib(), button.id));
          }}
          onOpenVoice={props.onOpenVoice}
        />
        )}
      </div>
      <HiddenFileInput
        inputRef={photoInput}
        accept="image/png,image/jpeg,image/webp"
        data-photo-input
        onFile={(file) => void choosePhoto(file)}
      />
      {newLayer && (
        <NewAppLayerDialog
          captureForegroundApp={commands.get_foreground_app}
          wait={props.wait}
          onCancel={() => setNewLayer(false)}
          onCreate={async (appId, name) => {
            setNewLayer(false);
            const created = edits.new_layer(lib(), appId, name, now());
            if (!created) return;
            setLayerId(created.layerId);
            const ok = await run(created.result);
            if (!ok) setLayerId("");
          }}
        />
      )}
    </div>
  );
}

// Profile operations of the sidebar section; they need the dialogs and the library state.
export function profile_actions(services: AppServices, guard: (p: () => void) => void, now = () => Date.now()) {
  const lib = () => services.library.get().library;
  const run = (r: edits.EditResult | null) => (r ? services.library.save(r.library, r.message ?? undefined, r.undoable) : Promise.resolve(false));
  return {
    async create() {
      const remote = active_remote(lib());
      if (!remote) return;
      const answer = await services.dialogs.prompt({
        title: tr("新建配置方案", "New Profile"),
        description: tr("新方案沿用当前遥控器照片与按键位置。", "The new profile keeps the current remote photo and button layout."),
        initial: tf("方案 {n}", "Profile {n}", { n: (remote.profiles?.length ?? 0) + 1 }),
        placeholder: tr("输入方案名称", "Enter profile name"),
        confirmLabel: tr("新建方案", "Create Profile"),
        checkbox: { label: tr("复制当前方案的按键映射与应用层", "Copy current key mappings and app layers"), default: false },
      });
      if (answer) void run(edits.new_profile(lib(), answer.text, answer.checked, now()));
    },
    async rename() {
      const answer = await services.dialogs.prompt({
        title: tr("重命名配置方案", "Rename Profile"),
        initial: active_profile(active_remote(lib()))?.name ?? "",
        placeholder: tr("输入新的方案名称", "Enter new profile name"),
        confirmLabel: tr("保存名称", "Save Name"),
      });
      if (answer) void run(edits.rename_profile(lib(), answer.text));
    },
    switch(id: string) {
      guard(() => void run(edits.switch_profile(lib(), id)));
    },
    async remove() {
      const profile = active_profile(active_remote(lib()));
      if (!profile) return;
      const ok = await services.dialogs.confirm({
        title: tr("删除配置方案", "Delete Profile"),
        description: tf("确定删除配置方案「{name}」吗？此操作无法撤销。", 'Delete profile "{name}"? This cannot be undone.', { name: profile.name }),
        confirmLabel: tr("删除方案", "Delete Profile"),
        danger: true,
      });
      if (ok) void run(edits.delete_profile(lib(), profile.id));
    },
  };
}
