// The panel editor: the panel drawn for editing on the left, the side panel or the tip on the right; nothing
// reaches storage or the server before Save, Restore default or Delete profile.
import { useEffect, useMemo, useRef, useState } from "preact/hooks";
import type { PanelKey } from "../panels/records";
import { ModeHeader } from "../renderer/ModeHeader";
import { ModeRenderer } from "../renderer/ModeRenderer";
import { NEED_COMPUTER_MS } from "./ConfigsPage";
import { ActionPanel } from "./ActionPanel";
import {
  addKey,
  addTemplate,
  deleteProfile,
  deleteSelected,
  isDirty,
  loadEditor,
  panelMode,
  renameKey,
  replaceKey,
  restoreDefault,
  saveEditor,
  select,
  selectedKey,
  setArrangement,
  setComponents,
  setDisplay,
  setOrient,
  setTone,
  type AddResult,
  type EditorState,
  type SaveError,
} from "./editor_state";
import { keyOs, requestBack, serverView, useBack, useEnv } from "./env";
import { filterLibrary, type LibraryEntry } from "./library";
import { KeyPicker, ListPicker } from "./pickers";
import { NavBar, SheetHost, Toast, useSheet, useToast, type SheetConfig } from "./sheet";

export const PAGE_FULL_MS = 2200;
export const SAVED_MS = 900;
export const LEAVE_AFTER_SAVE_MS = 700;
export const LEAVE_AFTER_DELETE_MS = 220;
export const LEAVE_AFTER_DISCARD_MS = 220;
const SHORTCUTS_MAX = 200;

type Place = { index: number; sub: number };
type Picker =
  | { kind: "key"; place: Place }
  | { kind: "list"; title: string; hint: string; items: { id: string; name: string }[]; place: Place };

export function EditorPage({ modeKey }: { modeKey: string }) {
  const env = useEnv();
  const { store, t } = env;
  const [state, setState] = useState<EditorState>(() => loadEditor(store, modeKey, t, window.innerWidth > window.innerHeight));
  const [adding, setAdding] = useState(false);
  const sheet = useSheet();
  const [picker, setPicker] = useState<Picker | null>(null);
  const [toast, showToast] = useToast();
  // The state as last drawn, for answers that arrive after the user went on editing.
  const latest = useRef(state);
  latest.current = state;

  useEffect(() => {
    env.frames?.editing(true);
    return () => env.frames?.editing(false);
  }, []);

  const client = env.client();
  const view = serverView(client);
  const library = useMemo(() => filterLibrary(view), [view !== null, client]);
  const mode = panelMode(state, adding);
  const current = selectedKey(state);
  const place: Place = { index: state.selIdx, sub: state.selSubIdx };

  const failure = (error: SaveError) => {
    if (error === "needComputer") showToast(t("configs.needComputer"), NEED_COMPUTER_MS);
    else if (error === "needComp") showToast(t("editor.needComp"));
    else if (error === "needName") showToast(t("editor.needName"));
    else showToast(t("common.storageFailed"));
  };
  const placed = (result: AddResult) => {
    if (!result.ok) {
      showToast(t("editor.pageFull"), PAGE_FULL_MS);
      return;
    }
    setState(result.state);
    setAdding(false);
  };
  // A key from the library lands in the new control when adding, else in the place remembered.
  const put = (key: PanelKey, at: Place | null) => {
    if (at === null) placed(addKey(latest.current, key));
    else setState((s) => replaceKey(s, at, key));
  };

  const pick = (entry: LibraryEntry) => {
    const at = adding ? null : place;
    if (entry.send) {
      put({ labelKey: entry.labelKey, send: entry.send }, at);
      return;
    }
    if (entry.picker === "shortcut") {
      setPicker({ kind: "key", place: at ?? { index: -1, sub: 0 } });
      return;
    }
    if (entry.picker === "app" || entry.picker === "file") {
      const what = entry.picker;
      if (!env.embed || !env.frames) {
        sheet.open({
          title: t("opener.onComputerTitle"),
          message: t("opener.onComputer"),
          actions: [{ text: t("common.gotIt"), role: "primary" }],
        });
        return;
      }
      void env.frames.pickApp(what).then((app) => {
        if (!app) return;
        put({ label: app.name, send: { kind: what === "app" ? "toggle_app" : "file", target: app.id } }, at);
      });
      return;
    }
    if (entry.picker === "mac") {
      const c = env.client();
      if (!c?.ready || !c.request) {
        showToast(t("extra.notConnected"));
        return;
      }
      c.request("list_shortcuts", {}, {
        onSuccess: (m) => {
          const names = Array.isArray(m.data?.names) ? m.data.names.filter((n): n is string => typeof n === "string") : [];
          if (names.length === 0) {
            showToast(t("macShortcuts.empty"), NEED_COMPUTER_MS);
            return;
          }
          const items = names.slice(0, SHORTCUTS_MAX).map((n) => ({ id: n, name: n }));
          setPicker({ kind: "list", title: t("cmdLib.macShortcut"), hint: t("macShortcuts.hint"), items, place: at ?? { index: -1, sub: 0 } });
        },
        onError: (m) => {
          const msg = typeof m.data?.msg === "string" ? m.data.msg : typeof m.data?.message === "string" ? m.data.message : "";
          showToast(env.lang === "zh" && msg ? msg : t("extra.openFailed"));
        },
      });
    }
  };
  const placeOf = (p: Place) => (p.index < 0 ? null : p);

  const rename = () => {
    const at = place;
    sheet.open({
      title: t("editor.renameBtn"),
      fields: [{ key: "label", maxlength: 32, value: current ? current.label ?? (current.labelKey ? t(current.labelKey) : "") : "", placeholder: t("editor.shortcutNamePh") }],
      actions: [
        { text: t("common.cancel"), role: "cancel" },
        {
          text: t("common.confirm"),
          role: "primary",
          onTap: (values) => {
            const next = renameKey(state, at, values.label ?? "");
            if (!next) return false;
            setState(next);
          },
        },
      ],
    });
  };

  const leave = (ms: number) => env.setTimer(() => env.openList(), ms);

  const save = () => {
    const result = saveEditor(state, store, env.client());
    if (!result.ok) {
      failure(result.error);
      return;
    }
    setState((s) => ({ ...s, snapshot: JSON.stringify({ name: s.draftName, orient: s.draftOrient, components: s.components }) }));
    showToast(t("editor.saved"), SAVED_MS);
    leave(LEAVE_AFTER_SAVE_MS);
  };

  // Cancel and back: an open picker or sheet first, then the side panel, then the page itself.
  const cancel = () => {
    if (picker) return setPicker(null);
    if (sheet.isOpen()) return sheet.close();
    if (adding || latest.current.selIdx >= 0) {
      setAdding(false);
      setState((s) => select(s, -1));
      return;
    }
    leaveOrAsk();
  };
  useBack(() => {
    cancel();
    return true;
  });

  const leaveOrAsk = () => {
    if (!isDirty(latest.current)) return env.openList();
    sheet.open({
      title: t("editor.discardTitle"),
      message: t("editor.discardMsg"),
      actions: [
        { text: t("editor.discard"), role: "danger", onTap: () => leave(LEAVE_AFTER_DISCARD_MS) },
        { text: t("editor.keepEditing"), role: "cancel" },
      ],
    });
  };

  const settings = () => {
    const state = latest.current;
    const orientName = { portrait: t("editor.orientPortrait"), landscape: t("editor.orientLandscape"), auto: t("editor.orientAuto") };
    const rows: SheetConfig["actions"] = [];
    if (!state.builtIn) {
      rows.push({
        text: t("editor.panelName"),
        value: state.draftName,
        onTap: () => {
          sheet.open({
            title: t("editor.panelName"),
            fields: [{ key: "name", maxlength: 40, value: state.draftName, placeholder: t("editor.namePlaceholder") }],
            actions: [
              { text: t("common.cancel"), role: "cancel" },
              {
                text: t("common.confirm"),
                role: "primary",
                onTap: (values) => {
                  const name = (values.name ?? "").trim();
                  if (!name) {
                    showToast(t("editor.needName"));
                    return false;
                  }
                  setState((s) => ({ ...s, draftName: name }));
                },
              },
            ],
          });
        },
      });
    }
    rows.push({
      text: t("editor.orientTitle"),
      value: orientName[state.draftOrient],
      onTap: () => {
        sheet.open({
          title: t("editor.orientTitle"),
          list: true,
          actions: [
            ...(["portrait", "landscape", "auto"] as const).map((o) => ({
              text: orientName[o],
              checked: state.draftOrient === o,
              onTap: () => setState((s) => setOrient(s, o)),
            })),
            { text: t("common.cancel"), role: "cancel" as const },
          ],
        });
      },
    });
    if (state.draftOrient === "auto") {
      rows.push({
        text: t("editor.editingWhich"),
        value: state.editOrient === "portrait" ? t("editor.editingPort") : t("editor.editingLand"),
        // Toggles in place: the sheet comes back showing the other arrangement.
        onTap: () => {
          const next = setArrangement(latest.current, latest.current.editOrient === "portrait" ? "landscape" : "portrait");
          latest.current = next;
          setState(next);
          settings();
        },
      });
    }
    if (state.builtIn) {
      rows.push({
        text: t("editor.restoreDefault"),
        groupStart: true,
        onTap: () => {
          sheet.open({
            title: t("editor.restoreDefault"),
            message: t("editor.restoreConfirm"),
            actions: [
              { text: t("common.cancel"), role: "cancel" },
              {
                text: t("editor.restoreDefault"),
                role: "danger",
                onTap: () => {
                  const result = restoreDefault(state, store, env.client());
                  if (!result.ok) return failure(result.error);
                  showToast(t("editor.restored"));
                  leave(LEAVE_AFTER_SAVE_MS);
                },
              },
            ],
          });
        },
      });
    } else {
      rows.push({
        text: t("editor.deleteModeBtn"),
        role: "danger",
        groupStart: true,
        onTap: () => {
          sheet.open({
            title: t("editor.delTitle"),
            message: t("editor.delConfirm", { name: state.draftName }),
            actions: [
              { text: t("common.cancel"), role: "cancel" },
              {
                text: t("common.delete"),
                role: "danger",
                onTap: () => {
                  const result = deleteProfile(state, store, env.client());
                  if (!result.ok) return failure(result.error);
                  leave(LEAVE_AFTER_DELETE_MS);
                },
              },
            ],
          });
        },
      });
    }
    rows.push({ text: t("common.cancel"), role: "cancel" });
    sheet.open({ title: t("editor.configSettings"), list: true, actions: rows });
  };

  const selected = state.components[state.selIdx];
  const title = adding
    ? t("editor.addTitle")
    : current
      ? current.label || (current.labelKey ? t(current.labelKey) : t(`editor.ty.${selected?.type}`))
      : selected
        ? t(`editor.ty.${selected.type}`)
        : "";
  return (
    <main class={`page page-editor${env.embed ? " editor-embed" : ""}`} data-key={state.modeKey}>
      <div class="editor-left">
        {!env.embed && (
          <NavBar
            title={t("nav.editor")}
            embed={false}
            t={t}
            onBack={() => requestBack(env)}
            onHome={() => {
              setPicker(null);
              setAdding(false);
              leaveOrAsk();
            }}
          />
        )}
        <ModeHeader title={state.draftName} t={t} onCancel={cancel} onSave={save} />
        <p class="editor-hint">{t("editor.hintBar")}</p>
        <div class="editor-canvas">
          <ModeRenderer
            components={state.components}
            orient={state.draftOrient}
            editOrient={state.editOrient}
            editing
            selectedIndex={state.selIdx}
            selectedSubIndex={state.selSubIdx}
            server={view ?? undefined}
            ready={view !== null}
            os={keyOs(env)}
            t={t}
            onSelect={(i, sub) => {
              setAdding(false);
              setState((s) => select(s, i, sub));
            }}
            onUpdateComponents={(list) => setState((s) => setComponents(s, list))}
          />
        </div>
      </div>
      <div class="editor-right">
        {mode ? (
          <ActionPanel
            key={`${mode}-${state.selIdx}-${state.selSubIdx}`}
            mode={mode}
            title={title}
            current={current}
            library={library}
            embed={env.embed}
            t={t}
            onPick={pick}
            onPickBlock={(tpl) => placed(addTemplate(state, tpl))}
            onRename={rename}
            onTone={(tone) => setState((s) => setTone(s, place, tone))}
            onDisplay={(d) => setState((s) => setDisplay(s, place, d))}
            onRemove={() => setState((s) => deleteSelected(s))}
            onDone={() => {
              setAdding(false);
              setState((s) => select(s, -1));
            }}
          />
        ) : (
          env.embed && (
            <div class="editor-tip">
              <p>{t("editor.deskTip")}</p>
              <button
                type="button"
                class="editor-add"
                onClick={() => {
                  setState((s) => select(s, -1));
                  setAdding(true);
                }}
              >
                {t("editor.addBtn")}
              </button>
              <button type="button" class="editor-settings" onClick={settings}>
                {t("editor.configSettings")}
              </button>
            </div>
          )
        )}
      </div>
      <SheetHost sheet={sheet} />
      {picker?.kind === "key" && (
        <KeyPicker
          os={keyOs(env)}
          t={t}
          toast={(text) => showToast(text)}
          onClose={() => setPicker(null)}
          onConfirm={(keys, label) => put({ label, send: { kind: "shortcut", keys } }, placeOf(picker.place))}
        />
      )}
      {picker?.kind === "list" && (
        <ListPicker
          title={picker.title}
          hint={picker.hint}
          items={picker.items}
          t={t}
          onClose={() => setPicker(null)}
          onConfirm={(id) => put({ label: id, send: { kind: "mac_shortcut", target: id } }, placeOf(picker.place))}
        />
      )}
      <Toast toast={toast} />
    </main>
  );
}
