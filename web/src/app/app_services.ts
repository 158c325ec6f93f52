// The services the main window's root hands its pages: the feedback bar, the library state (whose loads
// set the language and theme from the library's settings) and the requested dialogs.
import { useMemo } from "preact/hooks";
import * as commands from "../bridge/commands";
import { set_language_pref } from "../i18n/language";
import { Feedback } from "../state/feedback";
import { LibraryState } from "../state/library_state";
import { set_theme_pref } from "../theme/theme";
import type { AppServices, Dialogs } from "./app_context";

// `onCorrupt` runs when loading the library failed.
export function use_app_services(dialogs: Dialogs, onCorrupt: () => void): AppServices {
  const feedback = useMemo(() => new Feedback(), []);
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
        corrupt: onCorrupt,
      }),
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [feedback],
  );
  return useMemo(() => ({ feedback, library, dialogs }), [feedback, library, dialogs]);
}
