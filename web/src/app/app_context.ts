// What the application root hands its pages.
import { createContext } from "preact";
import type { ConfirmOptions, PromptOptions } from "../components/dialogs";
import type { Feedback } from "../state/feedback";
import type { LibraryState } from "../state/library_state";

export interface Dialogs {
  prompt(options: PromptOptions): Promise<{ text: string; checked: boolean } | null>;
  confirm(options: ConfirmOptions): Promise<boolean>;
}

export interface AppServices {
  feedback: Feedback;
  library: LibraryState;
  dialogs: Dialogs;
}

export const AppServicesContext = createContext<AppServices | null>(null);
