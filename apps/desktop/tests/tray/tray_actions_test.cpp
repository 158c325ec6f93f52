#include "tray/tray_actions.hpp"

#include "support/desktop_fixture.hpp"
#include "tray/tray_menu.hpp"
#include "ui_language/ui_language.hpp"
#include "ui_locale/set_ui_locale.hpp"

namespace zx {
namespace {

class TrayActions : public DesktopFixture {
 protected:
  void SetUp() override {
    DesktopFixture::SetUp();
    // Without the "zentravox-tray" icon a refresh changes nothing (see the last test), so every
    // label check here depends on this call.
    create_tray();
  }
  std::string label_of(std::string_view id) {
    // Waiting first makes the menu reflect the latest click rather than a refresh still in flight.
    wait_for_tray_refreshes(shell_);
    const auto tray = shell_.tray("zentravox-tray");
    const auto* entry = tray ? find_tray_entry(tray->menu, id) : nullptr;
    return entry ? entry->text : std::string("<none>");
  }
  // Collects the message of each payload whose "type" is "toast", in emission order; parsing every
  // payload also fails the test if any payload is not one JSON document.
  std::vector<std::string> toasts() {
    std::vector<std::string> out;
    for (const auto& payload : event_payloads()) {
      const auto json = nlohmann::json::parse(payload);
      if (json["type"] == "toast") out.push_back(json["message"]);
    }
    return out;
  }
};

// The first click pauses and the second resumes; the runtime flag and the menu label flip each
// time, and each click emits exactly one toast.
TEST_F(TrayActions, PauseTwiceTogglesWithToastsAndLabel) {
  runtime_->ui_locale = kUiLocaleEnglish;
  handle_tray_menu_event(shell_, "tray_pause");
  EXPECT_TRUE(runtime_->paused->load());
  EXPECT_EQ(label_of("tray_pause"), "Resume Remotes");
  handle_tray_menu_event(shell_, "tray_pause");
  EXPECT_FALSE(runtime_->paused->load());
  EXPECT_EQ(label_of("tray_pause"), "Pause Remotes");
  EXPECT_EQ(toasts(), (std::vector<std::string>{"Remotes paused and keys released (resume from tray menu)",
                                                "Remotes resumed"}));
}

// Pins that this toast keeps the same text under the English locale.
TEST_F(TrayActions, StopVoiceToastIsChineseInEnglish) {
  runtime_->ui_locale = kUiLocaleEnglish;
  handle_tray_menu_event(shell_, "tray_stop_voice");
  EXPECT_EQ(toasts(), (std::vector<std::string>{"已停止当前语音会话并释放快捷键"}));
}

TEST_F(TrayActions, SwitchesRemoteAndProfile) {
  RemoteLibrary library;
  library.remotes = {test_remote("a", "Living room", {{"p1", "Day"}, {"p2", "Night"}}),
                     test_remote("b", "Desk", {{"q1", "Work"}})};
  library.active = "a";
  set_library(library);
  handle_tray_menu_event(shell_, "tray_remote:b");
  handle_tray_menu_event(shell_, "tray_profile:q1");  // already active: nothing
  handle_tray_menu_event(shell_, "tray_profile:p2");  // a profile of another remote: nothing
  // Only the switch to "b" produced a toast; the two profile clicks emitted nothing.
  EXPECT_EQ(toasts(), (std::vector<std::string>{"已切换到遥控器「Desk」"}));
  EXPECT_EQ(runtime_->engine->with_lock([](EngineState& e) { return e.library.active; }), "b");
  // The switch is persisted to the fixture's config folder; TheMarkedRemoteOnlyRebuilds shows this
  // file is absent when no switch happens.
  EXPECT_TRUE(std::filesystem::exists(dir_ / "config" / "remotes.json"));
  wait_for_tray_refreshes(shell_);
  const auto menu = shell_.tray("zentravox-tray")->menu;
  // After the refresh the check mark follows the active remote: b is checked and a is not.
  EXPECT_TRUE(find_tray_entry(menu, "tray_remote:b")->checked);
  EXPECT_FALSE(find_tray_entry(menu, "tray_remote:a")->checked);
}

TEST_F(TrayActions, LibraryTextsReachThePagesOnlyAsJsonData) {
  // A name that would end a string, a script or a line if it were spliced into page code.
  const std::string name = "\"</script><script>alert(1)</script>\\\u2028\n`${x}`";
  RemoteLibrary library;
  library.remotes = {test_remote("a", "A", {{"p1", "Day"}}), test_remote("b", name, {{"q1", "Work"}})};
  library.active = "a";
  set_library(library);
  handle_tray_menu_event(shell_, "tray_remote:b");
  // Every payload is one JSON document that gives the text back unchanged (toasts() parses each).
  EXPECT_EQ(toasts(), (std::vector<std::string>{"已切换到遥控器「" + name + "」"}));
  // The tray shows the same text as a literal label.
  EXPECT_EQ(label_of("tray_remote:b"), name);
}

// Clicking the already-active remote or an unknown id changes no state: no payload and no
// remotes.json, yet each click still resets the tray menu.
TEST_F(TrayActions, TheMarkedRemoteOnlyRebuilds) {
  RemoteLibrary library;
  library.remotes = {test_remote("a", "Living room", {{"p1", "Day"}})};
  library.active = "a";
  set_library(library);
  // Each click puts the menu back (the shell has already moved the check mark); waiting after each,
  // because of two refreshes in flight the older is skipped when the newer lands first.
  handle_tray_menu_event(shell_, "tray_remote:a");
  wait_for_tray_refreshes(shell_);
  handle_tray_menu_event(shell_, "tray_remote:gone");
  wait_for_tray_refreshes(shell_);
  EXPECT_TRUE(event_payloads().empty());
  EXPECT_FALSE(std::filesystem::exists(dir_ / "config" / "remotes.json"));
  // Two set_tray_menu calls, one per click, show that each click rebuilds the menu even though
  // nothing changed.
  EXPECT_EQ(std::ranges::count(shell_.calls(), std::string("set_tray_menu zentravox-tray")), 2);
  EXPECT_TRUE(find_tray_entry(shell_.tray("zentravox-tray")->menu, "tray_remote:a")->checked);
}

TEST_F(TrayActions, NavigationShowsTheMainWindowAndEmits) {
  (void)shell_.hide_window("main");
  handle_tray_menu_event(shell_, "tray_settings_status");
  EXPECT_TRUE(shell_.window("main")->visible);
  // Navigation goes out on its own event name with the target as JSON, separate from the toast
  // channel.
  EXPECT_EQ(event_payloads("zentravox://navigate"), (std::vector<std::string>{R"({"target":"settings"})"}));
}

TEST_F(TrayActions, FailedPermissionPaneIsAnErrorToast) {
  // The backend call fails with this message, and the click turns the failure into one error toast
  // that carries the backend's text unchanged.
  backend_->fail("open_settings_pane", "无法打开系统设置");
  handle_tray_menu_event(shell_, "tray_perm_accessibility");
  EXPECT_EQ(event_payloads(),
            (std::vector<std::string>{R"({"type":"toast","message":"无法打开系统设置","is_error":true})"}));
}

TEST_F(TrayActions, QuitSetsTheFlagAndAsksForExitZero) {
  handle_tray_menu_event(shell_, "tray_quit");
  EXPECT_TRUE(runtime_->quit_requested->load());
  // requested_status records the exit status the shell was asked for.
  EXPECT_EQ(shell_.requested_status(), 0);
}

TEST_F(TrayActions, UiLocaleStoresEmitsAndRefreshesInEnglish) {
  // set_ui_locale returns the JSON text "null" on success; the mixed-case "ZH-cn" still maps to
  // the Chinese value, while the emitted event carries the text exactly as given.
  EXPECT_EQ(set_ui_locale(shell_, *runtime_, "ZH-cn"), "null");
  EXPECT_EQ(runtime_->ui_locale.load(), kUiLocaleChinese);
  EXPECT_EQ(event_payloads("zentravox://locale-changed"),
            (std::vector<std::string>{R"({"locale":"ZH-cn"})"}));
  // Switching to English retitles the main window and updates the tray tooltip and menu labels
  // once the refresh finishes.
  set_ui_locale(shell_, *runtime_, "en-US");
  wait_for_tray_refreshes(shell_);
  EXPECT_EQ(shell_.window("main")->title, "Zentravox · Remotes & Voice");
  EXPECT_EQ(shell_.tray("zentravox-tray")->tooltip, "Zentravox · Running in background");
  EXPECT_EQ(label_of("tray_quit"), "Quit");
}

// Uses the plain fixture, which has no tray icon: refresh_tray leaves the main window title at its
// default and never calls set_window_title.
TEST_F(DesktopFixture, WithoutATrayIconARefreshChangesNothing) {
  refresh_tray(shell_);
  EXPECT_EQ(shell_.window("main")->title, "Zentravox");
  EXPECT_EQ(std::ranges::count(shell_.calls(), std::string("set_window_title main")), 0);
}

}  // namespace
}  // namespace zx
