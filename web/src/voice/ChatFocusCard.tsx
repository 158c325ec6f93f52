// The card "聊天输入框自动聚焦", shown on the voice page and on the settings page.
import { useEffect, useMemo } from "preact/hooks";
import * as commands from "../bridge/commands";
import type { ChatFocusConfig } from "../bridge/types";
import { Button, Select } from "../components/buttons";
import { Card } from "../components/card";
import { Pill } from "../components/pill";
import { Switch } from "../components/switch";
import { tf, tr } from "../i18n/language";
import { UiElementPicker } from "../pickers/UiElementPicker";
import { use_store } from "../state/store";
import { addable_apps, badge_text, ChatFocusModel, composer_learned, entry_line, status_for, status_tone, type ChatFocusCommands } from "./chat_focus";

export const STATUS_POLL_MS = 1500;

export const bridge_chat_focus: ChatFocusCommands = {
  get_snapshot: () => commands.get_chat_focus_snapshot(),
  reload_snapshot: () => commands.reload_chat_focus_snapshot(),
  save: (config: ChatFocusConfig, expectedRevision: string | null) => commands.save_chat_focus_config(config, expectedRevision),
  statuses: () => commands.get_chat_focus_status(),
  running_apps: () => commands.list_running_apps(),
};

export function ChatFocusCard(props: { notify: (text: string, isError: boolean) => void; step?: number }) {
  const model = useMemo(() => new ChatFocusModel(bridge_chat_focus, props.notify), []);
  const view = use_store(model.view);
  useEffect(() => {
    void model.load(false);
    void model.poll_status();
    const timer = setInterval(() => void model.poll_status(), STATUS_POLL_MS);
    return () => clearInterval(timer);
  }, [model]);

  const locked = !view.loaded;
  const config = view.config;
  const addable = addable_apps(view.running, config);
  const entries = Object.entries(config.apps).sort(([a], [b]) => (a < b ? -1 : a > b ? 1 : 0));
  const learning = view.learning;
  const learningEntry = learning ? config.apps[learning.app] : undefined;

  return (
    <Card
      step={props.step}
      class="zx-chat-focus"
      title={tr("聊天输入框自动聚焦", "Chat Input Auto-Focus")}
      caption={tr(
        "在微信、飞书、Slack 等桌面聊天软件里自动把光标放回输入框，避免切回窗口或按语音键时打字漏字。",
        "Automatically puts the cursor back into the message box of desktop chat apps such as WeChat, Lark and Slack, so no words are lost when you switch back or press the voice key.",
      )}
      badge={view.loaded ? <Pill tone={config.enabled || config.voice_auto_focus ? "ok" : "neutral"} text={badge_text(config)} /> : undefined}
    >
      <div data-chat-focus>
        {view.loadError !== null && (
          <div class="zx-row zx-form-error" role="alert" data-chat-focus-error>
            <span>
              {tf("读取聊天输入框配置失败，已锁定编辑以保护原配置：{err}", "Failed to load chat input config (editing locked to protect existing file): {err}", {
                err: view.loadError,
              })}
            </span>
            <Button small disabled={view.loading} onClick={() => void model.load(true)}>
              {tr("重试加载", "Retry")}
            </Button>
          </div>
        )}
        {view.appsWarning !== null && (
          <p class="zx-warning" data-apps-warning>
            {tf("未能枚举运行中的应用（不影响已保存的白名单）：{err}", "Could not list running apps (saved allowlist unaffected): {err}", { err: view.appsWarning })}
          </p>
        )}
        <div class="zx-setting-row zx-setting-row-border">
          <div class="zx-setting-text">
            <div class="zx-setting-title">{tr("切换回聊天应用时自动聚焦输入框", "Auto-focus when switching back to chat apps")}</div>
            <div class="zx-setting-desc">
              {tr(
                "从其他窗口切回下方勾选的聊天软件时，自动将光标放回消息输入框（正在弹窗或编辑其他内容时会自动让位）。",
                "Restore cursor focus to the composer when switching back to enabled chat apps (yields automatically when a dialog or another editor is active).",
              )}
            </div>
          </div>
          <Switch
            label={tr("切换回聊天应用时自动聚焦输入框", "Auto-focus when switching back to chat apps")}
            checked={config.enabled}
            disabled={locked}
            onChange={(v) => void model.set_enabled(v)}
          />
        </div>
        <div class="zx-setting-row zx-setting-row-border">
          <div class="zx-setting-text">
            <div class="zx-setting-title">{tr("按语音键前自动聚焦聊天输入框", "Auto-focus chat input before voice dictation")}</div>
            <div class="zx-setting-desc">
              {tr(
                "按下遥控器语音键准备说话时，先自动把光标放回聊天输入框再开始听写。",
                "Move cursor focus back to the chat input box right before starting dictation when you press the Voice key.",
              )}
            </div>
          </div>
          <Switch
            label={tr("按语音键前自动聚焦聊天输入框", "Auto-focus chat input before voice dictation")}
            checked={config.voice_auto_focus}
            disabled={locked}
            onChange={(v) => void model.set_voice_auto_focus(v)}
          />
        </div>
        <div class="zx-chat-focus-apps">
          <div class="zx-setting-title">{tr("生效应用白名单（可选，可为指定软件手动框定聊天输入框）", "Target App Allowlist (optional; lets you manually teach the input box per app)")}</div>
          <div class="zx-row">
            <Select
              small
              aria-label={tr("选择要加入白名单的运行中应用", "Choose a running app to add")}
              value={view.chosen}
              disabled={locked || addable.length === 0}
              onChange={(e) => model.choose((e.currentTarget as HTMLSelectElement).value)}
            >
              {addable.length === 0 && <option value="">{tr("暂无更多运行中的应用", "No more running apps")}</option>}
              {addable.map((a) => (
                <option key={a.app_id} value={a.app_id}>
                  {a.name}
                </option>
              ))}
            </Select>
            <Button small disabled={locked || addable.length === 0} onClick={() => void model.add_chosen()}>
              {tr("+ 添加应用", "+ Add App")}
            </Button>
            <Button small disabled={locked} onClick={() => void model.refresh_apps()}>
              {tr("刷新", "Refresh")}
            </Button>
          </div>
          {entries.length === 0 ? (
            <p class="zx-muted" data-chat-focus-empty>
              {tr(
                "当前未指定特定应用；开启上方开关时将自动适配常见聊天软件（微信、飞书、钉钉、Slack、Telegram 等）。若某款软件未能自动识别，点上方「+ 添加应用」后即可手动指定它的聊天输入框。",
                'No specific apps listed; with the switch above on, common chat apps (WeChat, Lark, DingTalk, Slack, Telegram and more) are handled automatically. If an app is not recognised, click "+ Add App" above to teach its chat input box by hand.',
              )}
            </p>
          ) : (
            <ul class="zx-chat-focus-list">
              {entries.map(([key, entry]) => {
                const status = status_for(key, view.statuses);
                const tone = status ? status_tone(status.code) : null;
                return (
                  <li key={key} class="zx-chat-focus-entry" data-app={key}>
                    <div class="zx-row">
                      <Switch
                        label={entry.name}
                        checked={entry.enabled !== false}
                        disabled={locked}
                        onChange={(v) => void model.set_entry_enabled(key, v)}
                      />
                      <strong>{entry.name}</strong>
                    </div>
                    <p class="zx-caption" data-entry-line>
                      {entry_line(entry)}
                    </p>
                    {status && (
                      <p class={`zx-caption${tone ? ` zx-tone-${tone}` : ""}`} data-entry-status={tone ?? ""}>
                        {tf("最近一次：{msg}", "Last result: {msg}", { msg: status.message })}
                      </p>
                    )}
                    <div class="zx-row">
                      <Switch
                        label={tr("翻页键滚动聊天记录（输入框保持光标，看完直接说话）", "Scroll chat history with Page Up/Down (keeps cursor in input box)")}
                        checked={entry.page_scroll === true}
                        disabled={locked}
                        onChange={(v) => void model.set_page_scroll(key, v)}
                      />
                      <span>{tr("翻页键滚动聊天记录（输入框保持光标，看完直接说话）", "Scroll chat history with Page Up/Down (keeps cursor in input box)")}</span>
                    </div>
                    <div class="zx-row">
                      <Button small disabled={locked} onClick={() => model.start_learning(key, "composer")}>
                        {composer_learned(entry) ? tr("重新学习输入框…", "Re-learn Input Box…") : tr("学习输入框…", "Learn Input Box…")}
                      </Button>
                      <Button small disabled={locked} onClick={() => model.start_learning(key, "history")}>
                        {entry.history_spec ? tr("重新学习聊天记录区域…", "Re-learn History Area…") : tr("学习聊天记录区域…", "Learn History Area…")}
                      </Button>
                      {entry.history_spec && (
                        <Button small disabled={locked} onClick={() => void model.reset_history(key)}>
                          {tr("记录区自动", "History Auto")}
                        </Button>
                      )}
                      {composer_learned(entry) && (
                        <Button small disabled={locked} onClick={() => void model.reset_composer(key)}>
                          {tr("输入框自动", "Input Auto")}
                        </Button>
                      )}
                      <Button small variant="danger" disabled={locked} onClick={() => void model.remove(key)}>
                        {tr("移除", "Remove")}
                      </Button>
                    </div>
                  </li>
                );
              })}
            </ul>
          )}
        </div>
      </div>
      {learning && (
        <UiElementPicker
          title={
            learning.kind === "composer"
              ? tf("学习「{name}」的聊天输入框", 'Learn Chat Input Box for "{name}"', { name: learning.name })
              : tf("学习「{name}」的聊天记录区域", 'Learn Chat History Area for "{name}"', { name: learning.name })
          }
          application={learning.app}
          op={learning.kind}
          lockOp
          lockApp
          spec={(learning.kind === "composer" ? learningEntry?.spec : learningEntry?.history_spec) ?? null}
          onClose={() => model.cancel_learning()}
          onConfirm={(result) => void model.learned({ ...result.spec, role: result.spec.role ?? "", signature: result.spec.signature ?? "" })}
        />
      )}
    </Card>
  );
}
