// The chat-input auto-focus section's state: the configuration shown, what the file last held, and the saves
// that keep the two in step. Nothing is editable before the file has been read, so a failed read can never
// be overwritten by defaults; saves run one at a time, each with the revision the one before returned.
import type { ChatFocusAppEntry, ChatFocusConfig, ChatFocusStatus, RunningApp, UiElementSpec } from "../bridge/types";
import { tf, tr } from "../i18n/language";
import { translate_message } from "../i18n/messages";
import { Store } from "../state/store";

export interface ChatFocusCommands {
  get_snapshot(): Promise<{ config: unknown; revision: unknown }>;
  reload_snapshot(): Promise<{ config: unknown; revision: unknown }>;
  save(config: ChatFocusConfig, expectedRevision: string | null): Promise<string | null>;
  statuses(): Promise<unknown[]>;
  running_apps(): Promise<unknown[]>;
}

export interface LearnRequest {
  app: string;
  name: string;
  kind: "composer" | "history";
}

export interface ChatFocusView {
  config: ChatFocusConfig;
  loaded: boolean;
  loading: boolean;
  revision: string | null;
  saved: ChatFocusConfig | null;
  loadError: string | null;
  appsWarning: string | null;
  running: RunningApp[];
  chosen: string;
  learning: LearnRequest | null;
  statuses: ChatFocusStatus[];
}

export const NOT_LOADED_TEXT = () =>
  tr("配置尚未加载完成，已阻止覆盖原文件，请先重试加载。", "Configuration has not finished loading yet. Retry loading before making changes.");

const is_object = (v: unknown): v is Record<string, unknown> => typeof v === "object" && v !== null && !Array.isArray(v);
const clone = <T>(v: T): T => JSON.parse(JSON.stringify(v)) as T;
const message_of = (e: unknown) => translate_message(e instanceof Error ? e.message : String(e));

export function empty_config(): ChatFocusConfig {
  return { enabled: false, voice_auto_focus: true, apps: {} };
}

function read_spec(v: unknown): UiElementSpec | null {
  if (!is_object(v) || typeof v.signature !== "string") return null;
  return { ...(v as object), role: typeof v.role === "string" ? v.role : "", signature: v.signature } as UiElementSpec;
}

// The snapshot in the shape the section draws; entries keep every field they came with, so a save writes
// back what it did not change.
export function read_config(raw: unknown): ChatFocusConfig {
  const c = is_object(raw) ? raw : {};
  const apps: Record<string, ChatFocusAppEntry> = {};
  if (is_object(c.apps)) {
    for (const [key, value] of Object.entries(c.apps)) {
      if (!is_object(value)) continue;
      const entry: ChatFocusAppEntry = {
        ...value,
        name: typeof value.name === "string" ? value.name : key,
        mode: value.mode === "manual" ? "manual" : "auto",
        enabled: value.enabled !== false,
      };
      for (const field of ["spec", "history_spec"] as const) {
        const spec = read_spec(value[field]);
        if (spec) entry[field] = spec;
        else delete entry[field];
      }
      if (entry.locator === null) delete entry.locator;
      if (value.page_scroll === true) entry.page_scroll = true;
      else delete entry.page_scroll;
      apps[key] = entry;
    }
  }
  return { enabled: c.enabled === true, voice_auto_focus: c.voice_auto_focus !== false, apps };
}

function read_statuses(raw: unknown[]): ChatFocusStatus[] {
  return raw
    .filter(is_object)
    .filter((s) => typeof s.app === "string")
    .map((s) => ({ app: s.app as string, code: typeof s.code === "string" ? s.code : "", message: typeof s.message === "string" ? s.message : "" }));
}

function read_running(raw: unknown[]): RunningApp[] {
  return raw
    .filter(is_object)
    .filter((a) => typeof a.app_id === "string" && a.app_id !== "")
    .map((a) => ({ app_id: a.app_id as string, name: typeof a.name === "string" && a.name ? a.name : (a.app_id as string), pid: Number(a.pid) || 0 }));
}

const listed_key = (apps: Record<string, unknown>, id: string) => {
  const lower = id.toLowerCase();
  return Object.keys(apps).some((k) => k.toLowerCase() === lower);
};

export function addable_apps(running: RunningApp[], config: ChatFocusConfig): RunningApp[] {
  return running.filter((a) => !listed_key(config.apps, a.app_id));
}

// The application to add: the chosen one while it is still running (and not listed), else the first one
// that can be added, else the first running application.
export function next_choice(chosen: string, running: RunningApp[], config: ChatFocusConfig): string {
  const addable = addable_apps(running, config);
  if (addable.some((a) => a.app_id === chosen)) return chosen;
  return addable[0]?.app_id ?? running[0]?.app_id ?? "";
}

// The worker's statuses are keyed by the bundle identifier it saw; the entry's key may differ in case.
export function status_for(key: string, statuses: ChatFocusStatus[]): ChatFocusStatus | null {
  const exact = statuses.find((s) => s.app === key);
  if (exact) return exact;
  const lower = key.toLowerCase();
  return statuses.find((s) => s.app.toLowerCase() === lower) ?? null;
}

export function status_tone(code: string): "ok" | "warn" | null {
  if (code === "restored" || code === "already") return "ok";
  if (code === "manual_needed" || code === "rebind" || code === "unavailable") return "warn";
  return null;
}

export function badge_text(config: ChatFocusConfig): string {
  if (config.enabled) {
    const count = Object.values(config.apps).filter((e) => e.enabled !== false).length;
    return tf("已启用（{count}）", "Enabled ({count})", { count: count > 0 ? String(count) : tr("自动", "Auto") });
  }
  return config.voice_auto_focus ? tr("仅语音前聚焦", "Before Voice Only") : tr("未开启", "Off");
}

const has_locator = (e: ChatFocusAppEntry) => e.locator !== undefined && e.locator !== null;

export function composer_line(e: ChatFocusAppEntry): string {
  const spec = e.spec;
  if (spec && !spec.signature.startsWith("struct:")) {
    return tr("输入框：旧版学习记录，容易失效，请点「重新学习输入框」学一次", 'Input box: legacy record (fragile) — click "Re-learn Input Box" to upgrade');
  }
  if (spec) return tf("输入框：已学习（{label}）", "Input box: learned ({label})", { label: spec.label || spec.role });
  if (e.mode === "manual" && has_locator(e)) {
    return tr("检测到旧版手动定位规则，请点「重新学习输入框」完成升级", 'Legacy manual rule detected — click "Re-learn Input Box" to upgrade');
  }
  return tr("输入框：自动识别", "Input box: auto");
}

export function entry_line(e: ChatFocusAppEntry): string {
  const history = e.history_spec ? tr("聊天记录区域：已学习", "History area: learned") : tr("聊天记录区域：自动识别", "History area: auto");
  return `${composer_line(e)} · ${history}`;
}

export const composer_learned = (e: ChatFocusAppEntry) => !!e.spec || has_locator(e);

export class ChatFocusModel {
  readonly view = new Store<ChatFocusView>({
    config: empty_config(),
    loaded: false,
    loading: false,
    revision: null,
    saved: null,
    loadError: null,
    appsWarning: null,
    running: [],
    chosen: "",
    learning: null,
    statuses: [],
  });
  private chain: Promise<unknown> = Promise.resolve();
  private change_serial = 0;
  private load_serial = 0;

  constructor(
    private commands: ChatFocusCommands,
    private notify: (text: string, isError: boolean) => void,
  ) {}

  get(): ChatFocusView {
    return this.view.get();
  }

  private update(patch: Partial<ChatFocusView>): void {
    this.view.set({ ...this.view.get(), ...patch });
  }

  // Shows what the file holds now (after a refused save: the program has taken the file over, and the page
  // would otherwise keep naming a revision it no longer holds). Nothing is editable until it has been read.
  private async take_over(): Promise<void> {
    const serial = ++this.load_serial;
    this.update({ loaded: false, loading: true });
    let patch: Partial<ChatFocusView>;
    try {
      const snapshot = await this.commands.reload_snapshot();
      if (!is_object(snapshot)) throw new Error(tr("配置格式无效", "Invalid configuration"));
      const config = read_config(snapshot.config);
      patch = {
        config,
        saved: clone(config),
        revision: typeof snapshot.revision === "string" ? snapshot.revision : null,
        loaded: true,
        loadError: null,
        chosen: next_choice(this.get().chosen, this.get().running, config),
      };
    } catch (error) {
      patch = { loadError: message_of(error) };
    }
    if (serial === this.load_serial) this.update({ ...patch, loading: false });
  }

  // The snapshot and the running applications together; `again` re-reads the file.
  async load(again = false): Promise<void> {
    const serial = ++this.load_serial;
    this.update({ loading: true });
    const [snapshot, apps] = await Promise.allSettled([
      again ? this.commands.reload_snapshot() : this.commands.get_snapshot(),
      this.commands.running_apps(),
    ]);
    if (serial !== this.load_serial) return;
    const patch: Partial<ChatFocusView> = { loading: false };
    if (snapshot.status === "fulfilled" && is_object(snapshot.value)) {
      const config = read_config(snapshot.value.config);
      Object.assign(patch, {
        config,
        saved: clone(config),
        revision: typeof snapshot.value.revision === "string" ? snapshot.value.revision : null,
        loaded: true,
        loadError: null,
      });
    } else {
      const reason = snapshot.status === "rejected" ? message_of(snapshot.reason) : tr("配置格式无效", "Invalid configuration");
      Object.assign(patch, { loaded: false, loadError: reason });
    }
    if (apps.status === "fulfilled" && Array.isArray(apps.value)) {
      Object.assign(patch, { running: read_running(apps.value), appsWarning: null });
    } else {
      const reason = apps.status === "rejected" ? message_of(apps.reason) : tr("应用列表格式无效", "Invalid application list");
      Object.assign(patch, { running: [], appsWarning: reason });
    }
    const next = { ...this.get(), ...patch };
    patch.chosen = next_choice(next.chosen, next.running, next.config);
    this.update(patch);
  }

  async refresh_apps(): Promise<void> {
    try {
      const raw = await this.commands.running_apps();
      if (!Array.isArray(raw)) throw new Error(tr("应用列表格式无效", "Invalid application list"));
      const running = read_running(raw);
      this.update({ running, appsWarning: null, chosen: next_choice(this.get().chosen, running, this.get().config) });
      this.notify(tf("已刷新运行中的应用（共 {n} 个）", "Refreshed running apps ({n} found)", { n: running.length }), false);
    } catch (error) {
      const text = message_of(error);
      this.update({ appsWarning: text });
      this.notify(text, true);
    }
  }

  async poll_status(): Promise<void> {
    try {
      const raw = await this.commands.statuses();
      this.update({ statuses: Array.isArray(raw) ? read_statuses(raw) : [] });
    } catch {
      /* a failed read keeps the last statuses */
    }
  }

  choose(appId: string): void {
    this.update({ chosen: appId });
  }

  // Applies the change on screen at once and queues its save; resolves true when it was saved.
  change(mutate: (config: ChatFocusConfig) => void, message: string): Promise<boolean> {
    if (!this.get().loaded) {
      this.notify(NOT_LOADED_TEXT(), true);
      return Promise.resolve(false);
    }
    const config = clone(this.get().config);
    mutate(config);
    const serial = ++this.change_serial;
    this.update({ config, chosen: next_choice(this.get().chosen, this.get().running, config) });
    const run = async (): Promise<boolean> => {
      try {
        const answer = await this.commands.save(config, this.get().revision);
        this.update({ revision: typeof answer === "string" ? answer : this.get().revision, saved: clone(config) });
        this.notify(message, false);
        return true;
      } catch (error) {
        this.notify(message_of(error), true);
        // A newer change is already on screen and on its way: it is not undone for an older failure, and is
        // sent with the revision this one was refused on, so it cannot land over what the file holds now.
        if (serial !== this.change_serial) return false;
        if (this.get().saved) this.update({ config: clone(this.get().saved!) });
        await this.take_over();
        return false;
      }
    };
    const result = this.chain.then(run, run);
    this.chain = result;
    return result;
  }

  set_enabled(on: boolean) {
    return this.change(
      (c) => void (c.enabled = on),
      on ? tr("已开启切回聊天软件自动聚焦", "Enabled auto-focus when returning to chat apps") : tr("已关闭切回聊天软件自动聚焦", "Disabled auto-focus when returning to chat apps"),
    );
  }

  set_voice_auto_focus(on: boolean) {
    return this.change(
      (c) => void (c.voice_auto_focus = on),
      on ? tr("已开启语音前自动聚焦输入框", "Enabled pre-dictation input auto-focus") : tr("已关闭语音前自动聚焦输入框", "Disabled pre-dictation input auto-focus"),
    );
  }

  add_chosen() {
    const app = this.get().running.find((a) => a.app_id === this.get().chosen);
    if (!app || listed_key(this.get().config.apps, app.app_id)) return Promise.resolve(false);
    return this.change(
      (c) => void (c.apps[app.app_id] = { name: app.name, mode: "auto", enabled: true }),
      tf("已将「{name}」加入聊天输入框聚焦列表", 'Added "{name}" to chat auto-focus list', { name: app.name }),
    );
  }

  private entry_change(key: string, mutate: (e: ChatFocusAppEntry) => void, message: (name: string) => string) {
    const entry = this.get().config.apps[key];
    if (!entry && this.get().loaded) return Promise.resolve(false);
    return this.change((c) => {
      const e = c.apps[key];
      if (e) mutate(e);
    }, message(entry?.name ?? key));
  }

  set_entry_enabled(key: string, on: boolean) {
    return this.entry_change(
      key,
      (e) => void (e.enabled = on),
      (name) => (on ? tf("已启用「{name}」自动聚焦", 'Enabled auto-focus for "{name}"', { name }) : tf("已暂停「{name}」自动聚焦", 'Paused auto-focus for "{name}"', { name })),
    );
  }

  set_page_scroll(key: string, on: boolean) {
    return this.entry_change(
      key,
      (e) => {
        if (on) e.page_scroll = true;
        else delete e.page_scroll;
      },
      (name) =>
        on
          ? tf("「{name}」在前台时，向上/向下翻页改为滚动聊天记录", 'Page Up / Page Down will scroll chat history while "{name}" is active', { name })
          : tf("「{name}」的翻页键恢复为普通翻页", 'Restored normal Page keys for "{name}"', { name }),
    );
  }

  reset_history(key: string) {
    return this.entry_change(
      key,
      (e) => void delete e.history_spec,
      (name) => tf("「{name}」的聊天记录区域恢复为自动识别", 'Reset history area of "{name}" to Auto', { name }),
    );
  }

  reset_composer(key: string) {
    return this.entry_change(
      key,
      (e) => {
        e.mode = "auto";
        delete e.spec;
        delete e.locator;
      },
      (name) => tf("已恢复「{name}」为自动识别模式", 'Reset "{name}" input box to Auto', { name }),
    );
  }

  remove(key: string) {
    const entry = this.get().config.apps[key];
    if (!entry && this.get().loaded) return Promise.resolve(false);
    return this.change((c) => void delete c.apps[key], tf("已移出「{name}」", 'Removed "{name}"', { name: entry?.name ?? key }));
  }

  start_learning(key: string, kind: "composer" | "history"): void {
    if (!this.get().loaded) {
      this.notify(NOT_LOADED_TEXT(), true);
      return;
    }
    const entry = this.get().config.apps[key];
    const name = entry?.name ?? this.get().running.find((a) => a.app_id === key)?.name ?? key;
    this.update({ learning: { app: key, name, kind } });
  }

  cancel_learning(): void {
    this.update({ learning: null });
  }

  // A confirmed pick: an input box makes the entry manual with that spec (an older locator goes), a history
  // area is stored beside it. An application not listed yet is added first.
  learned(spec: UiElementSpec) {
    const request = this.get().learning;
    if (!request) return Promise.resolve(false);
    this.update({ learning: null });
    const picked: UiElementSpec = { ...(spec.app_name ? { app_name: spec.app_name } : {}), role: spec.role ?? "", ...(spec.label ? { label: spec.label } : {}), signature: spec.signature ?? "" };
    return this.change(
      (c) => {
        const entry = c.apps[request.app] ?? (c.apps[request.app] = { name: request.name, mode: "auto", enabled: true });
        if (request.kind === "composer") {
          entry.mode = "manual";
          entry.enabled = true;
          entry.spec = picked;
          delete entry.locator;
        } else {
          entry.history_spec = picked;
        }
      },
      request.kind === "composer"
        ? tf("已学会「{name}」的聊天输入框", 'Learned chat input box for "{name}"', { name: request.name })
        : tf("已学会「{name}」的聊天记录区域", 'Learned chat history area for "{name}"', { name: request.name }),
    );
  }
}
