import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/preact";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { App } from "../src/app/App";
import { demo_library } from "../src/bridge/demo_data";
import type { RemoteLibrary } from "../src/bridge/types";
import { set_language_pref } from "../src/i18n/language";
import { deferred, MockBridge } from "./mock_bridge";

const settings = { current_version: "1.0.0", platform_target: "macos-arm64", auto_check: true, feed_url: "", default_feed_url: "https://feed.example/releases", skipped_version: "", backups_dir: "/b" };

function desktop(library: RemoteLibrary | null, perms: Record<string, boolean> = {}): MockBridge {
  const bridge = new MockBridge().install();
  bridge.answer("load_library_snapshot", () => (library ? { library, revision: "r0" } : Promise.reject("主配置文件已损坏：bad")));
  bridge.answer("get_source_status", { keys: { state: "ready" }, voice: { state: "ready" } });
  bridge.answer("get_permissions_status", {
    accessibility_granted: true,
    input_monitoring_granted: true,
    virtual_mic_installed: true,
    driver_service_installed: true,
    platform: "darwin",
    ...perms,
  });
  bridge.answer("phone_remote_status", { enabled: false, running: false, clients: [] });
  bridge.answer("get_update_settings", settings);
  bridge.answer("save_library", () => "r1");
  bridge.answer("set_ui_locale", null);
  bridge.answer("set_onboarding_completed", null);
  return bridge;
}

function done_library(): RemoteLibrary {
  const lib = demo_library();
  lib.settings = { ...lib.settings, onboarding_completed: true, language: "zh-CN" };
  return lib;
}

async function open_settings() {
  render(<App />);
  await waitFor(() => expect(document.querySelector('[data-nav="settings"]')).not.toBeNull());
  fireEvent.click(document.querySelector('[data-nav="settings"]')!);
  await screen.findByText("语言与外观");
}

const feedback = () => document.querySelector(".zx-feedback-text")?.textContent;
const saved = (bridge: MockBridge) => (bridge.calls_of("save_library").at(-1)?.args as { library: RemoteLibrary } | undefined)?.library;

beforeEach(() => {
  vi.spyOn(navigator, "languages", "get").mockReturnValue(["zh-CN"]);
  set_language_pref("zh-CN", { store: false });
});

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
  localStorage.clear();
  delete (window as unknown as Record<string, unknown>).__ZENTRAVOX_BRIDGE__;
});

describe("settings page", () => {
  it("following an English system says so in English, tells the shell and saves auto", async () => {
    const bridge = desktop(done_library());
    await open_settings();
    vi.spyOn(navigator, "languages", "get").mockReturnValue(["en-US"]);
    fireEvent.click(screen.getByRole("radiogroup", { name: "界面语言" }).querySelector("button")!);
    await waitFor(() => expect(feedback()).toBe("Language set to Follow System (English)"));
    expect(bridge.calls_of("set_ui_locale").at(-1)!.args).toEqual({ locale: "en" });
    expect(saved(bridge)!.settings.language).toBe("auto");
  });

  it("the opacity slider saves only on release and shows the stored value", async () => {
    const bridge = desktop(done_library());
    await open_settings();
    const slider = screen.getByLabelText("浮层底板不透明度") as HTMLInputElement;
    expect(slider.value).toBe("88");
    fireEvent.input(slider, { target: { value: "70" } });
    fireEvent.input(slider, { target: { value: "72" } });
    expect(bridge.calls_of("save_library").length).toBe(0);
    expect(document.querySelector("[data-opacity]")!.textContent).toBe("88%");
    fireEvent.pointerUp(slider);
    await waitFor(() => expect(feedback()).toBe("已保存浮层设置"));
    expect(bridge.calls_of("save_library").length).toBe(1);
    expect(saved(bridge)!.settings.input_overlays).toEqual({ opacity: 72 });
    expect(document.querySelector("[data-opacity]")!.textContent).toBe("72%");
  });

  it("an empty feed address restores the official feed and clears the skipped version", async () => {
    const bridge = desktop(done_library());
    bridge.answer("get_update_settings", { ...settings, feed_url: "https://mirror.example/feed" });
    bridge.answer("set_update_settings", (args: Record<string, unknown>) => ({ ...settings, feed_url: args.feedUrl, skipped_version: args.skippedVersion }));
    await open_settings();
    fireEvent.click(screen.getByText("更新源与升级前自动备份"));
    const field = screen.getByPlaceholderText("https://feed.example/releases") as HTMLInputElement;
    await waitFor(() => expect(field.value).toBe("https://mirror.example/feed"));
    fireEvent.input(field, { target: { value: "   " } });
    fireEvent.click(screen.getByText("保存地址"));
    await waitFor(() => expect(feedback()).toBe("已恢复默认官方更新源"));
    expect(bridge.calls_of("set_update_settings")[0]!.args).toEqual({ feedUrl: "", skippedVersion: "" });
    expect(field.value).toBe("");
    expect(screen.queryByText("恢复默认")).toBeNull();
  });

  it("in corrupt mode the voice-overlay switch is disabled with the read-only text", async () => {
    desktop(null);
    render(<App />);
    await screen.findByRole("alert");
    fireEvent.click(document.querySelector('[data-nav="settings"]')!);
    await screen.findByText("当前配置文件处于损坏只读保护状态，请先备份恢复原配置后再修改界面设置。");
    expect((screen.getByRole("switch", { name: "语音输入时显示状态浮窗" }) as HTMLButtonElement).disabled).toBe(true);
    expect((screen.getByText("导出全部备份…") as HTMLButtonElement).disabled).toBe(true);
  });

  it("a failing login switch turns back and shows the error", async () => {
    const bridge = desktop(done_library());
    bridge.answer("get_autostart", false);
    const pending = deferred<unknown>();
    bridge.answer("set_autostart", () => pending.promise);
    await open_settings();
    const sw = screen.getByRole("switch", { name: "登录后自动启动" });
    fireEvent.click(sw);
    expect(sw.getAttribute("aria-checked")).toBe("true");
    await act(async () => pending.reject("无法写入登录项"));
    await waitFor(() => expect(sw.getAttribute("aria-checked")).toBe("false"));
    expect(feedback()).toBe("无法写入登录项");
  });
});

describe("update dialog", () => {
  const release = { version: "1.2.0", published_at: "2026-02-01T08:00:00Z", notes: "修复\n\n<b>x</b>", release_url: "https://example.com/r", size_bytes: 0, signature_verified: true };

  async function open_dialog(bridge: MockBridge, rel: Record<string, unknown>) {
    bridge.answer("check_for_update", { current_version: "1.0.0", available: true, skipped: false, release: rel });
    await open_settings();
    fireEvent.click(screen.getByText("检查更新"));
    await screen.findByText("发现新版本 v1.2.0", { selector: ".zx-modal-title" });
  }

  it("shows the release, progress from events with a bar of at least 4 %, and a cancelled download without error", async () => {
    const bridge = desktop(done_library());
    const download = deferred<unknown>();
    bridge.answer("download_update", () => download.promise);
    bridge.answer("cancel_update_download", null);
    await open_dialog(bridge, release);
    expect(document.querySelector("[data-update-meta]")!.textContent).toBe("v1.0.0 → v1.2.0 · 2026-02-01");
    expect(screen.getByText("<b>x</b>")).toBeTruthy();
    fireEvent.click(screen.getByText("立即下载并升级"));
    await act(async () => bridge.emit("zentravox://update-progress", { stage: "downloading", downloaded_bytes: 1536, total_bytes: null, percent: 1, message: "下载中" }));
    expect(document.querySelector("[data-update-size]")!.textContent).toBe("1.5 KB");
    expect((document.querySelector(".zx-progress-fill") as HTMLElement).style.width).toBe("4%");
    fireEvent.click(screen.getByText("取消下载"));
    await act(async () => download.reject("已取消下载"));
    await waitFor(() => expect(feedback()).toBe("已取消下载更新"));
    expect(document.querySelector(".zx-update-dialog [role=alert]")).toBeNull();
    expect(screen.getByText("立即下载并升级")).toBeTruthy();
  });

  it("a failure that merely mentions cancel is the error", async () => {
    const bridge = desktop(done_library());
    bridge.fail("download_update", "下载被 cancel 了");
    await open_dialog(bridge, release);
    fireEvent.click(screen.getByText("立即下载并升级"));
    await waitFor(() => expect(document.querySelector(".zx-update-dialog [role=alert]")?.textContent).toBe("下载被 cancel 了"));
    expect(feedback()).toBe("下载更新失败：下载被 cancel 了");
  });

  it("an unverified release only offers the release page; skip sends the version and the banner goes", async () => {
    const bridge = desktop(done_library());
    bridge.answer("set_update_settings", (args: Record<string, unknown>) => ({ ...settings, skipped_version: args.skippedVersion }));
    bridge.answer("open_external_url", null);
    await open_dialog(bridge, { ...release, signature_verified: false, size_bytes: 1536 });
    expect(document.querySelector("[data-update-meta]")!.textContent).toBe("v1.0.0 → v1.2.0 · 2026-02-01 · 1.5 KB");
    expect(screen.queryByText("立即下载并升级")).toBeNull();
    fireEvent.click(screen.getByText("前往发布页手动下载"));
    await waitFor(() => expect(bridge.calls_of("open_external_url")[0]!.args).toEqual({ url: "https://example.com/r" }));
    expect(screen.getByText("发现新版本 v1.2.0", { selector: ".zx-banner span" })).toBeTruthy();
    fireEvent.click(screen.getByText("忽略此版本"));
    await waitFor(() => expect(screen.queryAllByText("发现新版本 v1.2.0")).toEqual([]));
    expect(bridge.calls_of("set_update_settings")[0]!.args).toEqual({ skippedVersion: "1.2.0" });
  });
});

describe("setup guide", () => {
  it("opens at the first pending step, and finishing with a permission missing does not mark completion", async () => {
    const bridge = desktop(demo_library(), { input_monitoring_granted: false });
    render(<App />);
    await screen.findByText("第 1 步：开启 macOS 系统授权");
    expect(screen.getByText("还差 1 步设置")).toBeTruthy();
    for (let i = 0; i < 3; i++) fireEvent.click(screen.getByText("下一步", { selector: ".zx-guide button" }));
    fireEvent.click(screen.getByText("进入按键映射"));
    await waitFor(() => expect(document.querySelector(".zx-guide")).toBeNull());
    expect(bridge.calls_of("set_onboarding_completed").length).toBe(0);
  });

  it("a press before the key-test step does not count; one on it does", async () => {
    const bridge = desktop(demo_library(), { accessibility_granted: false });
    render(<App />);
    await screen.findByText("第 1 步：开启 macOS 系统授权");
    const press = (id: string) => act(() => bridge.emit("zentravox://event", { type: "key_pressed", button_id: id, button_name: id, down: true }));
    await press("确定");
    fireEvent.click(screen.getByText("下一步", { selector: ".zx-guide button" }));
    fireEvent.click(screen.getByText("下一步", { selector: ".zx-guide button" }));
    await screen.findByText("等待按下遥控器任意按键…");
    await press("音量+");
    await screen.findByText("已收到「音量+」按键信号");
  });

  it("with everything done the guide finishes and marks completion", async () => {
    const bridge = desktop(demo_library());
    render(<App />);
    await waitFor(() => expect(bridge.calls_of("set_onboarding_completed").length).toBe(1));
    expect(bridge.calls_of("set_onboarding_completed")[0]!.args).toEqual({ completed: true });
    expect(document.querySelector(".zx-guide")).toBeNull();
  });
});

describe("backup import", () => {
  const choose = (text: string) => {
    const input = document.querySelector("[data-backup-chooser]") as HTMLInputElement;
    const file = new File([text], "b.json", { type: "application/json" });
    Object.defineProperty(input, "files", { value: [file], configurable: true });
    fireEvent.change(input);
  };
  const answer = (library: RemoteLibrary) => ({
    library,
    revision: "r9",
    summary: { imported_remotes: 1, imported_profiles: 2, imported_buttons: 5, raw_packets_present: 0, photos_present: 0 },
  });

  it.each([
    ['{"scope":"library","remotes":[]}', true],
    ["not json at all", false],
  ])("into an empty library %s is imported at once (replace %s)", async (text, replace) => {
    const empty: RemoteLibrary = { version: 2, active: "", remotes: [], settings: { onboarding_completed: true } };
    const bridge = desktop(empty);
    bridge.answer("import_backup_json", () => answer(demo_library()));
    render(<App />);
    await screen.findByText("导入备份…");
    choose(text);
    await waitFor(() => expect(feedback()).toBe("已导入配置备份（含 1 只遥控器、2 套方案）"));
    expect(bridge.calls_of("import_backup_json")[0]!.args).toEqual({ rawJson: text, replace, expectedRevision: "r0" });
    expect(document.querySelector(".zx-title")?.textContent).toBe("按键映射");
  });

  it("into a library with remotes asks first; adding keeps the answer's library and revision", async () => {
    const bridge = desktop(done_library());
    const imported = done_library();
    imported.remotes = [...imported.remotes, { ...imported.remotes[0]!, id: "r-new", name: "新遥控器" }];
    bridge.answer("import_backup_json", () => answer(imported));
    await open_settings();
    choose('{"format":"zentravox.backup.v1","scope":"remote"}');
    await screen.findByText("导入配置备份");
    fireEvent.click(screen.getByText("保留为新增"));
    await waitFor(() => expect(bridge.calls_of("import_backup_json").length).toBe(1));
    expect(bridge.calls_of("import_backup_json")[0]!.args).toMatchObject({ replace: false });
    await waitFor(() => expect(feedback()).toMatch(/^已导入配置备份/));
    fireEvent.click(screen.getByText("深色", { selector: "button" }));
    await waitFor(() => expect(bridge.calls_of("save_library").length).toBe(1));
    expect(bridge.calls_of("save_library")[0]!.args).toMatchObject({ expectedRevision: "r9" });
    expect(saved(bridge)!.remotes.map((r) => r.id)).toContain("r-new");
  });

  // The page shows the empty library of a file it could not read: what the import would replace is unknown.
  it("in the damaged-library view the import asks first and names no revision; the refusal keeps the banner", async () => {
    const bridge = desktop(null);
    const blocked = "读取现有配置文件失败（已保护原文件未被覆盖）：bad。为避免覆盖原文件，已阻止直接导入；请先点击横幅备份原 remotes.json 后再导入。";
    bridge.fail("import_backup_json", blocked);
    render(<App />);
    await screen.findByRole("alert");
    choose('{"scope":"library","remotes":[]}');
    fireEvent.click(await screen.findByText("覆盖当前"));
    await waitFor(() => expect(feedback()).toBe(`导入失败：${blocked}`));
    expect(bridge.calls_of("import_backup_json")[0]!.args).toMatchObject({ replace: true, expectedRevision: null });
    await waitFor(() => expect(bridge.calls_of("load_library_snapshot").length).toBe(2));
    expect(screen.getByRole("alert").textContent).toContain("主配置文件已损坏：bad");
  });

  it("a failed import changes nothing", async () => {
    const bridge = desktop(done_library());
    bridge.fail("import_backup_json", "配置文件解析失败：bad");
    await open_settings();
    choose("[]");
    fireEvent.click(await screen.findByText("覆盖当前"));
    await waitFor(() => expect(feedback()).toBe("导入失败：配置文件解析失败：bad"));
  });
});
