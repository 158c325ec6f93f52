// "补录按键 / 照片": the learning step for an existing remote, saved back into its active profile.
import { useEffect, useRef, useState } from "preact/hooks";
import type { DetectedDevice, Remote } from "../bridge/types";
import { Button } from "../components/buttons";
import { use_modal } from "../components/modal";
import { tf, tr } from "../i18n/language";
import type { LearnedKey } from "../state/learned_keys";
import { active_profile } from "../app/remote_view";
import * as L from "./learn_rules";
import { LearnPhotoStep, type LearnStepState } from "./LearnPhotoStep";
import type { Rectifier } from "./straighten";

export function EditLayoutDialog(props: {
  remote: Remote;
  detected: DetectedDevice[];
  learned: LearnedKey | null;
  onSave: (remote: Remote) => Promise<boolean>;
  onClose: () => void;
  now?: () => number;
  rectify?: Rectifier;
}) {
  const profile = active_profile(props.remote);
  const state = useRef<LearnStepState>({ photo: profile?.image ?? "", buttons: profile?.buttons ?? [], linked: props.remote.connections ?? [], dirty: false });
  const [count, setCount] = useState(profile?.buttons?.length ?? 0);
  const [saving, setSaving] = useState(false);
  const [failed, setFailed] = useState(false);
  const [discard, setDiscard] = useState(false);
  const root = useRef<HTMLDivElement>(null);
  const escape = useRef<(() => boolean) | null>(null);
  const latest = useRef({ discard, saving });
  latest.current = { discard, saving };

  const requestClose = () => {
    if (!latest.current.saving && state.current.dirty) setDiscard(true);
    else props.onClose();
  };

  // Escape answers the discard question first, then the photo step's own question, then asks to close.
  use_modal(root, {
    onCancel: () => {
      if (latest.current.discard) setDiscard(false);
      else if (!escape.current?.()) requestClose();
    },
  });

  useEffect(() => {
    if (discard) root.current?.querySelector<HTMLElement>("[data-discard] .zx-btn-solid-danger")?.focus();
  }, [discard]);

  if (!profile) return null;
  const dedicated = (linked: LearnStepState["linked"]) => L.is_dedicated_receiver(linked, null, props.remote.voice_protocol);

  const save = async () => {
    setSaving(true);
    setFailed(false);
    const s = state.current;
    const next = L.apply_edit_layout(props.remote, s.photo, s.buttons, s.linked, dedicated(s.linked));
    const ok = await props.onSave(next);
    setSaving(false);
    if (ok) props.onClose();
    else setFailed(true);
  };

  return (
    <div class="zx-modal-backdrop">
      <div ref={root} class="zx-modal zx-modal-wide" role="dialog" aria-modal="true" aria-label={tr("补录按键与编辑布局", "Edit Layout & Learn Keys")}>
        <div class="zx-modal-head">
          <h2 class="zx-modal-title">{tf("补录按键与照片 · {name}", "Learn Keys & Photo · {name}", { name: props.remote.name })}</h2>
          <Button small onClick={requestClose}>
            {tr("关闭", "Close")}
          </Button>
        </div>
        <LearnPhotoStep
          mode="edit"
          initialPhoto={profile.image ?? ""}
          initialButtons={profile.buttons ?? []}
          connections={props.remote.connections ?? []}
          voiceProtocol={props.remote.voice_protocol}
          device={null}
          detected={props.detected}
          learned={props.learned}
          now={props.now}
          rectify={props.rectify}
          escape={escape}
          onState={(s) => {
            state.current = s;
            setCount(s.buttons.length);
          }}
        />
        {failed && <p class="zx-learn-error">{tr("保存失败，具体原因见窗口底部的错误提示。", "Failed to save. Check the error bar at the bottom of the window for details.")}</p>}
        <div class="zx-modal-actions">
          <span class="zx-muted">{tf("当前共 {n} 颗按键", "{n} buttons total", { n: count })}</span>
          <Button onClick={requestClose} disabled={saving}>
            {tr("取消", "Cancel")}
          </Button>
          <Button variant="primary" onClick={() => void save()} disabled={saving}>
            {saving ? tr("正在保存…", "Saving…") : tr("保存修改", "Save Changes")}
          </Button>
        </div>
        {discard && (
          <div class="zx-modal-backdrop zx-nested" data-discard>
            <div class="zx-modal" role="alertdialog" aria-modal="true">
              <h2 class="zx-modal-title">{tr("放弃未保存的改动？", "Discard unsaved changes?")}</h2>
              <p class="zx-modal-desc">
                {tr("补录的按键或照片还没有保存，关闭后这些改动会丢失。", "Your newly learned buttons or photo haven't been saved and will be lost if you close.")}
              </p>
              <div class="zx-modal-actions">
                <Button onClick={() => setDiscard(false)}>{tr("继续编辑", "Keep Editing")}</Button>
                <Button variant="solid-danger" onClick={props.onClose}>
                  {tr("放弃并关闭", "Discard & Close")}
                </Button>
              </div>
            </div>
          </div>
        )}
      </div>
    </div>
  );
}
