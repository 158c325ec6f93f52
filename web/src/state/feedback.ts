// The feedback bar's single message and the floating toast shown above an open dialog.
import { Store } from "./store";

export interface FeedbackMessage {
  text: string;
  isError: boolean;
}

export interface Toast extends FeedbackMessage {
  id: number;
}

export const TOAST_MS = 6000;
export const ERROR_TOAST_MS = 10000;

export class Feedback {
  readonly message = new Store<FeedbackMessage>({ text: "", isError: false });
  readonly toast = new Store<Toast | null>(null);
  private timer: ReturnType<typeof setTimeout> | null = null;

  notify = (text: string, isError = false): void => {
    const value = typeof text === "string" ? text : String(text ?? "");
    this.message.set({ text: value, isError });
    if (value !== "" && typeof document !== "undefined" && document.querySelector(".zx-modal-backdrop")) {
      this.show_toast(value, isError);
    }
  };

  show_toast(text: string, isError: boolean): void {
    if (this.timer !== null) clearTimeout(this.timer);
    const toast: Toast = { text, isError, id: Date.now() };
    this.toast.set(toast);
    this.timer = setTimeout(() => this.dismiss(toast.id), isError ? ERROR_TOAST_MS : TOAST_MS);
  }

  dismiss(id?: number): void {
    const current = this.toast.get();
    if (!current || (id !== undefined && current.id !== id)) return;
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
    this.toast.set(null);
  }
}
