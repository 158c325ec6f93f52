// The panel list: built-in panels with their "edited" mark, the user's own panels, and a new one.
import { useEffect, useState } from "preact/hooks";
import { newCustomComponents } from "../panels/builtins";
import { MODES_CHANGED } from "../panels/store";
import { createProfile } from "./editor_state";
import { requestBack, useBack, useEnv, useReady } from "./env";
import { NavBar, SheetHost, Toast, useSheet, useToast } from "./sheet";

export const NEED_COMPUTER_MS = 2600;
export const OPEN_AFTER_CREATE_MS = 220;

export function ConfigsPage() {
  const env = useEnv();
  const { store, t } = env;
  const [, setVersion] = useState(0);
  const sheet = useSheet();
  const [toast, showToast] = useToast();
  const ready = useReady();
  // Back closes an open sheet first; with none the page has nothing to keep.
  useBack(() => {
    if (!sheet.isOpen()) return false;
    sheet.close();
    return true;
  });
  useEffect(() => {
    const reload = () => setVersion((v) => v + 1);
    window.addEventListener(MODES_CHANGED, reload);
    return () => window.removeEventListener(MODES_CHANGED, reload);
  }, []);

  const guard = (fn: () => void) => () => {
    if (env.client()?.ready !== true) {
      showToast(t("configs.needComputer"), NEED_COMPUTER_MS);
      return;
    }
    fn();
  };
  const create = () =>
    sheet.open({
      title: t("editor.newTitle"),
      fields: [{ key: "name", maxlength: 40, placeholder: t("editor.namePlaceholder") }],
      actions: [
        { text: t("common.cancel"), role: "cancel" },
        {
          text: t("common.confirm"),
          role: "primary",
          onTap: (values) => {
            const result = createProfile(values.name ?? "", store, env.client(), newCustomComponents);
            if (result.ok) {
              env.setTimer(() => env.openEditor(result.key), OPEN_AFTER_CREATE_MS);
              return;
            }
            if (result.error === "needName") showToast(t("editor.needName"));
            else if (result.error === "needComputer") showToast(t("configs.needComputer"), NEED_COMPUTER_MS);
            else showToast(t("common.storageFailed"));
            return result.error !== "needName" ? undefined : false;
          },
        },
      ],
    });

  const panels = store.listPanels();
  const note = env.embed
    ? t("configs.desktopNote")
    : ready
      ? t("configs.connectedNote", { name: env.deviceName() })
      : t("configs.noAutoBackup");
  return (
    <main class="page page-configs">
      <NavBar title={t("nav.configs")} embed={env.embed} t={t} onBack={() => requestBack(env)} onHome={() => env.openList()} />
      <section>
        <h2>{t("configs.builtin")}</h2>
        {panels
          .filter((p) => !p.custom)
          .map((p) => (
            <button type="button" class="panel-row" data-key={p.key} key={p.key} onClick={guard(() => env.openEditor(p.key))}>
              <span class="panel-title">{t(p.labelKey!)}</span>
              <span class="panel-desc">{t(p.descKey!)}</span>
              {store.hasOverlay(p.key) && <span class="badge-changed">{t("configs.changed")}</span>}
            </button>
          ))}
      </section>
      <section>
        <h2>{t("configs.mine")}</h2>
        {panels
          .filter((p) => p.custom)
          .map((p) => (
            <button type="button" class="panel-row" data-key={p.key} key={p.key} onClick={guard(() => env.openEditor(p.key))}>
              <span class="panel-title">{p.name}</span>
            </button>
          ))}
        <button type="button" class="panel-row panel-new" onClick={guard(create)}>
          {t("configs.new")}
        </button>
      </section>
      <p class="configs-note">{note}</p>
      <SheetHost sheet={sheet} />
      <Toast toast={toast} />
    </main>
  );
}
