/*
 * Tests setup_desktop_app in two ways: through whole in-process runs with RunningDesktop, and
 * through one direct call on the test thread with SetupOnThisThread. The cases are single-instance
 * hand-off, a failed start, the order in which source threads start and stop, the tray built from
 * hooks, main-window close behaviour and resource lookup. Sources and tray behaviour are injected
 * through DesktopExtensions. HeadlessShell records windows, activation policies, trays and events
 * so the tests can inspect them. Passing true as RunningDesktop's third argument asks for a hidden
 * start.
 */
#include "app/desktop_setup.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>

#include "channel/control_client.hpp"
#include "desktop_test_support.hpp"
#include "engine/engine_state.hpp"
#include "shell/data_dir.hpp"
#include "shell/main_window.hpp"
#include "support/test_phone_server.hpp"

namespace zx {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

TEST(SingleInstance, ASecondStartShowsTheRunningWindowAndQuits) {
  test::ScratchDir dir;
  test::RunningDesktop first(dir.path());
  // While no quit has been requested, closing the main window is refused (false) and the window is
  // only hidden.
  ASSERT_TRUE(first.shell().request_close(kMainWindow) == false);  // hidden to the menu bar
  ASSERT_FALSE(first.shell().window_visible(kMainWindow));

  // The second run finds the first one holding the directory. It gets the first to show its window
  // and then requests its own exit.
  test::RunningDesktop second(dir.path());
  EXPECT_TRUE(test::eventually([&] { return second.shell().exit_requested(); }));
  // stop(7) still returns 0, because the exit the run had already requested, with status 0, took
  // precedence.
  EXPECT_EQ(second.stop(7), 0);  // its own exit request came first
  EXPECT_TRUE(second.runtime().quit_requested->load());
  // An instance that is quitting creates no tray icon.
  EXPECT_EQ(second.shell().tray_count(), 0u);
  EXPECT_TRUE(test::eventually([&] { return first.shell().window_visible(kMainWindow); }));
  // The first instance shows its window again but is never asked to quit.
  EXPECT_FALSE(first.runtime().quit_requested->load());
}

// A hidden second start exits 0 and sets only the Accessory policy. It does not bring up the first
// instance's window.
TEST(SingleInstance, AHiddenSecondStartQuitsSilently) {
  test::ScratchDir dir;
  test::RunningDesktop first(dir.path());
  first.shell().request_close(kMainWindow);
  test::RunningDesktop second(dir.path(), {}, true);
  EXPECT_EQ(second.stop(7), 0);
  EXPECT_THAT(second.shell().policies(), ElementsAre(AppActivationPolicy::Accessory));
  // pump lets the first shell process anything queued for it, so a show request, had one been
  // sent, would have taken effect before the check.
  first.shell().pump();
  EXPECT_FALSE(first.shell().window_visible(kMainWindow));
}

// A lock file holding arbitrary text does not block a start. The run still serves status, and the
// file's content is left exactly as written.
TEST(SingleInstance, AStaleLockFileDoesNotBlock) {
  test::ScratchDir dir;
  test::write_bytes(dir / ".zentravox-instance.lock", "left by a crashed run");
  test::RunningDesktop desktop(dir.path());
  EXPECT_FALSE(desktop.shell().exit_requested());
  const auto reply = send_control_request(dir.path(), "status", nlohmann::json::object());
  ASSERT_TRUE(reply.has_value() && reply->has_value());
  EXPECT_TRUE((**reply).ok);
  EXPECT_EQ(test::read_bytes(dir / ".zentravox-instance.lock"), "left by a crashed run");
}

// The configuration directory lies under a regular file, so it cannot be created. Setup stores the
// error as library_load_error, emits one toast event with is_error set, shows the main window
// despite the hidden start, and does not exit.
TEST(FailedStart, ShowsTheErrorAndStartsNothing) {
  test::ScratchDir dir;
  test::write_bytes(dir / "file", "");
  test::RunningDesktop desktop(dir / "file" / "config", {}, true);
  const std::string prefix = "无法获取单实例锁或发布本地控制通道（已停止启动后台采集以避免多开冲突）：";
  const auto error = desktop.runtime().engine->lock()->library_load_error;
  ASSERT_TRUE(error.has_value());
  EXPECT_THAT(*error, StartsWith(prefix));
  const auto events = desktop.shell().events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_THAT(events[0].payload_json, StartsWith(R"({"type":"toast","message":")" + prefix));
  EXPECT_THAT(events[0].payload_json, HasSubstr(R"("is_error":true)"));
  EXPECT_TRUE(desktop.shell().window_visible(kMainWindow));  // a hidden start shows the message
  EXPECT_FALSE(desktop.shell().exit_requested());
  // Stopping after the failed start still returns 0.
  EXPECT_EQ(desktop.stop(0), 0);  // the stop sequence runs through empty slots
}

// Source threads that record when they start, when they are asked to stop and whether the engine lock
// was held then; each locks the engine once more when it ends.
struct SourceRecorder {
  // Guards the three fields below, which the source threads and the stopping thread both write.
  std::mutex mutex;
  std::vector<std::string> started;
  std::vector<std::string> stopped;
  bool stopped_under_engine_lock = false;

  // Returns a factory for the chosen Handle type; the dongle source uses DongleHostHandle, and the
  // rest use the default. Each call records the start, builds a handle whose stop callback records
  // the name and whether the calling thread holds the engine lock, and starts a thread that waits
  // for context.stop and then locks the engine once.
  template <class Handle = SourceThreadHandle>
  std::function<std::shared_ptr<Handle>(SourceThreadContext&)> starter(std::string name) {
    return [this, name](SourceThreadContext& context) {
      {
        std::lock_guard lock(mutex);
        started.push_back(name);
      }
      // The runtime is copied into the lambdas so they do not rely on context, which is a
      // reference, after this call returns.
      auto runtime = context.runtime;
      auto handle = std::make_shared<Handle>(name, context.stop, [this, name, runtime] {
        std::lock_guard lock(mutex);
        stopped.push_back(name);
        stopped_under_engine_lock = stopped_under_engine_lock || runtime->engine->held_by_this_thread();
      });
      handle->start([stop = context.stop, runtime] {
        while (!stop->load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        auto engine = runtime->engine->lock();  // would wait for ever if the exit held it while joining
      });
      return handle;
    };
  }
};

// Five sources are supplied. Setup must start them in a fixed order, stop them in a different
// fixed order, and never hold the engine lock while stopping them. After stop, the runtime's
// helper_client and hid_reader slots are empty.
TEST(SourceThreads, StartInTableOrderAndStopInExitOrderOutsideTheEngineLock) {
  test::ScratchDir dir;
  SourceRecorder recorder;
  DesktopExtensions extensions;
  extensions.sources.ble_dongle = recorder.starter<DongleHostHandle>("zentravox-ble-dongle");
  extensions.sources.btle_log = recorder.starter("btle-log-keys");
  extensions.sources.ble_voice = recorder.starter("ble-system-voice");
  extensions.sources.helper_client = recorder.starter("zentravox-mac-helper-client");
  extensions.sources.hid_reader = recorder.starter("zentravox-mac-iohid");
  {
    test::RunningDesktop desktop(dir.path(), extensions);
    EXPECT_TRUE(desktop.runtime().hid_reader.get() != nullptr);
    EXPECT_EQ(desktop.stop(0), 0);
    EXPECT_EQ(desktop.runtime().helper_client.get(), nullptr);
    EXPECT_EQ(desktop.runtime().hid_reader.get(), nullptr);
  }
  EXPECT_THAT(recorder.started, ElementsAre("zentravox-ble-dongle", "btle-log-keys", "ble-system-voice",
                                            "zentravox-mac-helper-client", "zentravox-mac-iohid"));
  // If a stop ran under the engine lock, each thread's last engine lock would wait on the stopping
  // thread, so stopped_under_engine_lock must stay false.
  EXPECT_THAT(recorder.stopped, ElementsAre("zentravox-mac-helper-client", "zentravox-ble-dongle",
                                            "ble-system-voice", "btle-log-keys", "zentravox-mac-iohid"));
  EXPECT_FALSE(recorder.stopped_under_engine_lock);
}

// The three tray hooks supply a one-item menu, a tooltip and a click handler. The tray is
// registered as "zentravox-tray", and clicking an item passes that item's id to on_tray_event.
TEST(Tray, IsCreatedFromTheHookWithItsIdAndHandler) {
  test::ScratchDir dir;
  std::vector<std::string> clicked;
  DesktopExtensions extensions;
  extensions.tray.build_tray_menu = [](Shell&, LiveRuntime&) -> std::expected<Menu, std::string> {
    MenuEntry quit;
    quit.id = "quit";
    quit.text = "退出";
    return Menu{{quit}};
  };
  extensions.tray.tooltip = [](Shell&, LiveRuntime&) { return std::string("Zentravox"); };
  extensions.tray.on_tray_event = [&clicked](Shell&, std::string_view item) { clicked.emplace_back(item); };
  test::RunningDesktop desktop(dir.path(), extensions);
  const auto tray = desktop.shell().tray("zentravox-tray");
  ASSERT_TRUE(tray.has_value());
  EXPECT_EQ(tray->tooltip, "Zentravox");
  desktop.shell().click_tray_item("quit");
  EXPECT_THAT(clicked, ElementsAre("quit"));
}

TEST(Tray, AMenuThatCannotBeBuiltLeavesNoIcon) {
  test::ScratchDir dir;
  DesktopExtensions extensions;
  extensions.tray.build_tray_menu = [](Shell&, LiveRuntime&) -> std::expected<Menu, std::string> {
    return std::unexpected(std::string("no language"));
  };
  test::RunningDesktop desktop(dir.path(), extensions);
  // When the menu hook returns an error, setup creates no tray at all.
  EXPECT_EQ(desktop.shell().tray_count(), 0u);
}

TEST(MainWindow, ClosingHidesItUntilAQuitWasRequested) {
  test::ScratchDir dir;
  test::RunningDesktop desktop(dir.path());
  HeadlessShell& shell = desktop.shell();
  // Closing the main window hides it and switches the app to the Accessory policy.
  EXPECT_FALSE(shell.request_close(kMainWindow));
  EXPECT_FALSE(shell.window_visible(kMainWindow));
  EXPECT_EQ(shell.policies().back(), AppActivationPolicy::Accessory);

  // reopen shows and focuses the main window and restores the Regular policy.
  shell.reopen();
  EXPECT_TRUE(shell.window_visible(kMainWindow));
  EXPECT_TRUE(shell.window(kMainWindow)->focused);
  EXPECT_EQ(shell.policies().back(), AppActivationPolicy::Regular);

  // The HUD window closes normally; only the main window is held back.
  EXPECT_TRUE(shell.request_close(kHudWindow));  // only "main" stays
  desktop.runtime().quit_requested->store(true);
  // Once quit_requested is set, closing the main window is allowed.
  EXPECT_TRUE(shell.request_close(kMainWindow));
}

// Setup on the test's own thread over a fresh runtime whose configuration directory is `dir`, with no
// source threads; `finish` ends the threads it started.
struct SetupOnThisThread {
  // Builds a runtime over a fake backend, a phone server that records to phone-remote.json in dir,
  // and the system clock, with config_dir set to dir. It registers that runtime and an
  // UnjoinedThreads tracker with the shell, starts the shell, and calls setup with no extensions,
  // so no source threads start.
  explicit SetupOnThisThread(const test::ScratchDir& dir,
                             std::optional<std::filesystem::path> resources = {}) {
    if (resources) shell.set_resource_dir(*resources);
    runtime = make_live_runtime(EngineState{}, std::make_shared<testing::FakeBackend>(),
                                testing::recording_phone_server(dir / "phone-remote.json"), system_clock());
    runtime->engine->lock()->config_dir = dir.path();
    shell.manage(runtime);
    shell.manage(std::make_shared<UnjoinedThreads>());
    shell.start(AppContext{}, {});
    report = setup_desktop_app(shell, SetupOptions{false, true}, DesktopExtensions{});
  }
  // Sets shutting_down, then waits up to ten seconds for the threads setup started. The test fails
  // if they do not finish in time.
  ~SetupOnThisThread() {
    runtime->shutting_down->store(true);
    EXPECT_TRUE(shell.state<UnjoinedThreads>()->wait_idle(std::chrono::seconds(10)));
  }
  HeadlessShell shell;
  std::shared_ptr<LiveRuntime> runtime;
  SetupReport report;
};

// A dictionary file placed directly in the resource directory is loaded. Only the control channel
// thread starts, because no sources were given.
TEST(PinyinDictionary, IsFoundAtTheTopOfTheResourceDirectoryToo) {
  test::ScratchDir dir;
  test::ScratchDir resources;
  test::write_bytes(resources / "pinyin-simp-dictionary.txt", "你好\tni hao\t100\n");
  SetupOnThisThread setup(dir, resources.path());
  EXPECT_EQ(setup.report.outcome, SetupReport::Outcome::Started);
  EXPECT_THAT(setup.report.started_threads, ElementsAre("zentravox-cli-ipc"));
  EXPECT_NE(setup.runtime->engine->lock()->pinyin_dictionary, nullptr);
}

TEST(SourceThreads, TheSourcesLearnLogLinesGoToTheDesktopsLearnLog) {
  test::ScratchDir dir;
  SetupOnThisThread setup(dir);
  ASSERT_EQ(setup.report.outcome, SetupReport::Outcome::Started);
  ASSERT_TRUE(setup.runtime->sources->learn_log);
  // The sources' learn log writes to logs/learn.log under default_data_dir(), not under the
  // configuration directory. Text comes before the message, hence the leading space in the match.
  setup.runtime->sources->learn_log("learned atv:voice (built-in Bluetooth)");
  std::ifstream in(default_data_dir() / "logs" / "learn.log");
  const std::string log{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  EXPECT_THAT(log, HasSubstr(" learned atv:voice (built-in Bluetooth)\n"));
}

// A hidden start creates the main window hidden with Accessory as its first policy. The HUD
// ignores cursor events and appears on all workspaces.
TEST(MainWindow, AHiddenStartCreatesItHidden) {
  test::ScratchDir dir;
  test::RunningDesktop desktop(dir.path(), {}, true);
  ASSERT_TRUE(desktop.shell().window(kMainWindow).has_value());
  EXPECT_FALSE(desktop.shell().window_visible(kMainWindow));
  EXPECT_EQ(desktop.shell().policies().front(), AppActivationPolicy::Accessory);
  EXPECT_TRUE(desktop.shell().window(kHudWindow)->ignore_cursor_events);
  EXPECT_TRUE(desktop.shell().window(kHudWindow)->visible_on_all_workspaces);
}

}  // namespace
}  // namespace zx
