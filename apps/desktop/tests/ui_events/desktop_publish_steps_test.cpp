/*
 * Exercises publish_ui_events with desktop_publish_steps on the fixture's shell: how each
 * notification becomes window changes, log lines, tray rebuilds and page events, and in what
 * order. HUD changes move the "hud" window before their event goes out, learned keys are appended
 * to learn.log under the fixture's HOME, and library changes rebuild the tray. The last test
 * follows one of the program's own writes, refused because remotes.json changed on disk, until the
 * program takes the file over. LearnLog checks log rotation alone in a folder of its own.
 */
#include "ui_events/desktop_publish_steps.hpp"

#include "store/config_load.hpp"
#include "store/config_store.hpp"
#include "store/revision.hpp"
#include "support/desktop_fixture.hpp"
#include "tray/tray_actions.hpp"
#include "ui_events/learn_log.hpp"

namespace zx {
namespace {

// Adds nothing to DesktopFixture; it only groups these tests under one name.
class PublishSteps : public DesktopFixture {};

TEST_F(PublishSteps, HudChangeIsPlacedBeforeItAndTheToastAreEmitted) {
  publish_ui_events(shell_, UiNotifications{HudChanged{HudAppSwitcher{}}, ToastNote{"saved", false}});
  // The default monitor is 1440 × 900 points; the switcher goes to the top right corner.
  const auto hud = shell_.window("hud");
  ASSERT_TRUE(hud);
  EXPECT_TRUE(hud->visible);
  EXPECT_EQ(hud->size, (LogicalSize{460, 120}));
  // x = 1440 − 8 − 460 = 972, which leaves an 8-point margin at both the right edge and the top
  // edge.
  EXPECT_EQ(hud->position, (LogicalPoint{1440 - 8 - 460, 8}));
  // The switcher lets clicks pass through to the windows below it and stays above other windows.
  EXPECT_TRUE(hud->ignore_cursor_events);
  EXPECT_TRUE(hud->always_on_top);
  // Both notifications become page events in the order they were given.
  EXPECT_EQ(event_payloads(),
            (std::vector<std::string>{R"({"type":"hud_changed","kind":"app_switcher"})",
                                      R"({"type":"toast","message":"saved","is_error":false})"}));
}

TEST_F(PublishSteps, EachNotificationsStepRunsBeforeItIsEmitted) {
  // What the page had heard when each step finished: the HUD was placed before "hud_changed" went out.
  UiPublishSteps steps = desktop_publish_steps();
  std::vector<std::pair<std::size_t, bool>> seen;
  // Wraps the default hook: runs its work, then records how many events had been emitted so far
  // and whether the HUD was visible.
  steps.before_emit = [&, inner = steps.before_emit](Shell& shell, const UiNotification& notification) {
    inner(shell, notification);
    seen.emplace_back(shell_.events().size(), shell_.window("hud")->visible);
  };
  publish_ui_events(shell_, UiNotifications{HudChanged{NineKeyHud{}}, ToastNote{"saved", false}}, steps);
  // {0, true}: the HUD was already shown before any event went out; {1, true}: the toast's step
  // ran after only the hud_changed event had been emitted.
  EXPECT_EQ(seen, (std::vector<std::pair<std::size_t, bool>>{{0, true}, {1, true}}));
  ASSERT_EQ(event_payloads().size(), 2u);
  EXPECT_NE(event_payloads()[0].find("hud_changed"), std::string::npos);
}

TEST_F(PublishSteps, SameKindPlacesOnceAndHiddenHides) {
  const auto calls_with = [&](const std::string& call) { return std::ranges::count(shell_.calls(), call); };
  publish_ui_events(shell_, UiNotifications{HudChanged{NineKeyHud{}}, HudChanged{NineKeyHud{}}});
  // Two identical NineKeyHud changes in a row position the window only once.
  EXPECT_EQ(calls_with("set_window_position hud"), 1);
  publish_ui_events(shell_, UiNotifications{HudChanged{HudHidden{}}});
  EXPECT_FALSE(shell_.window("hud")->visible);
  publish_ui_events(shell_, UiNotifications{HudChanged{NineKeyHud{}}});
  // After a hide, the same kind is positioned again, so the skip holds only while the HUD stays
  // shown with an unchanged kind.
  EXPECT_EQ(calls_with("set_window_position hud"), 2);
  // Every HUD change still emits its own event: 2 + 1 + 1 = 4.
  EXPECT_EQ(event_payloads().size(), 4u);
}

TEST_F(PublishSteps, GridTakesClicks) {
  publish_ui_events(shell_, UiNotifications{HudChanged{HudGrid{}}});
  // Unlike the switcher, the grid receives mouse input.
  EXPECT_FALSE(shell_.window("hud")->ignore_cursor_events);
}

TEST_F(PublishSteps, LearnedKeysAreLogged) {
  RawKeyPacket packet;
  packet.transport = "usb_direct";
  packet.vendor = 0x18D1;
  packet.product = 0x0602;
  // The first key is an up (false) with no packet; the second is a down (true) with a packet from
  // a direct USB connection.
  publish_ui_events(shell_, UiNotifications{LearnedKey{"hid:7:4", false, std::nullopt},
                                            LearnedKey{"hid:12:233", true, packet}});
  const std::string log = learn_log();
  const auto first_end = log.find('\n');
  ASSERT_NE(first_end, std::string::npos);
  // A key without a packet logs its source as "-", and one with a packet logs
  // transport:VENDOR:PRODUCT as four uppercase hex digits each, e.g. 0x18D1 → 18D1, 0x0602 → 0602.
  EXPECT_TRUE(log.substr(0, first_end).ends_with(" key hid:7:4 up from -")) << log;
  EXPECT_TRUE(log.ends_with(" key hid:12:233 down from usb_direct:18D1:0602\n")) << log;
  const auto payloads = event_payloads();
  ASSERT_EQ(payloads.size(), 2u);
  // The page event carries raw_packet only when the key has a packet.
  EXPECT_EQ(payloads[0].find("raw_packet"), std::string::npos);
  EXPECT_NE(payloads[1].find(R"("raw_packet":{)"), std::string::npos);
}

TEST_F(PublishSteps, LibraryChangeRebuildsTheTray) {
  create_tray();
  publish_ui_events(shell_, UiNotifications{LibraryChanged{}});
  wait_for_tray_refreshes(shell_);
  EXPECT_EQ(event_payloads(), (std::vector<std::string>{R"({"type":"library_changed"})"}));
  EXPECT_EQ(std::ranges::count(shell_.calls(), std::string("set_tray_menu zentravox-tray")), 1);
  // The pushed menu is a full model; even an empty library yields 14 top-level entries in
  // tray_menu_test.
  EXPECT_TRUE(shell_.tray("zentravox-tray")->menu.entries.size() > 5);
}

TEST(LearnLog, RotatesAtTheLimit) {
  const auto dir = std::filesystem::temp_directory_path() / ("zx-learnlog-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  // Checks one byte under and exactly at kLearnLogLimitBytes: learn.log.1 is created only when the
  // existing file has already reached the limit before the append.
  for (const std::uintmax_t size : {kLearnLogLimitBytes - 1, kLearnLogLimitBytes}) {
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "learn.log") << std::string(size, 'x');
    // 1.5 is the time value; it is written with three decimals as "1.500".
    append_learn_log_to(dir, "key a down from -", 1.5);
    EXPECT_EQ(std::filesystem::exists(dir / "learn.log.1"), size == kLearnLogLimitBytes) << size;
  }
  // After the second round, learn.log holds only the new line, so the full file was moved aside
  // and not appended to.
  std::ifstream in(dir / "learn.log");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "1.500 key a down from -\n");
  std::filesystem::remove_all(dir);
}

// One of the program's own writes (the next profile, asked for from the tray here; a remote's key, learn
// capture and the Bluetooth sinks ask the same way) is refused because another program rewrote
// "remotes.json": with no window to reload, the program takes the file over by itself, once, and the next
// switch lands on the other program's change. Nothing of that reaches the pages but what it changed.
TEST_F(PublishSteps, ARefusedWriteOfTheProgramsOwnTakesTheChangedFileOver) {
  const auto config = dir_ / "config";
  RemoteLibrary library;
  library.remotes = {test_remote("r", "客厅", {{"p1", "白天"}, {"p2", "夜间"}})};
  library.active = "r";
  // Writes remotes.json with no expected revision and returns the revision written; giving it to
  // the engine makes the engine's copy current.
  auto revision = save_library_checked(config, library, "darwin", std::nullopt);
  ASSERT_TRUE(revision.has_value());
  runtime_->engine->with_lock([&](EngineState& engine) {
    engine.library = library;
    engine.revisions.remotes = *revision;
  });
  RemoteLibrary outside = library;
  outside.remotes[0].name = "书房";  // a hand edit
  // A second save from outside moves the file to a new revision, which leaves the engine's stored
  // revision stale.
  ASSERT_TRUE(save_library_checked(config, outside, "darwin", std::nullopt).has_value());
  // Reads the first remote's name and active profile back from disk, or "unreadable" when the file
  // does not load.
  const auto on_disk = [&] {
    auto loaded = load_config_state(config);
    return loaded.library
               ? std::pair{loaded.library->remotes[0].name, loaded.library->remotes[0].active_profile_id}
               : std::pair{std::string("unreadable"), std::string()};
  };

  handle_tray_menu_event(shell_, "tray_cycle_profile");
  // The refused cycle did not land: the file still holds the outside edit with p1 active.
  EXPECT_EQ(on_disk(), (std::pair<std::string, std::string>{"书房", "p1"}));
  runtime_->engine->with_lock([&](EngineState& engine) {
    EXPECT_EQ(engine.library.remotes[0].name, "书房");
    // The engine adopted the file, taking both the outside name and the file's current revision.
    EXPECT_EQ(engine.revisions.remotes, remotes_revision(config).value_or(""));
  });
  const auto events = event_payloads();
  // The pages get no take-over prompt, only one library_changed telling them the library was
  // reloaded.
  EXPECT_EQ(std::ranges::count_if(
                events, [](const std::string& e) { return e.find("take_over_files") != std::string::npos; }),
            0);
  EXPECT_EQ(std::ranges::count_if(
                events, [](const std::string& e) { return e.find("library_changed") != std::string::npos; }),
            1);
  const auto refusal = std::ranges::find_if(
      events, [](const std::string& e) { return e.find("切换配置方案失败") != std::string::npos; });
  ASSERT_NE(refusal, events.end());
  // The refusal toast leaves out the 请刷新 wording, because no reload is left for the user to do.
  EXPECT_EQ(refusal->find("请刷新"), std::string::npos) << *refusal;

  // The next cycle is checked against the adopted revision, so it succeeds and moves p1 to p2.
  handle_tray_menu_event(shell_, "tray_cycle_profile");
  EXPECT_EQ(on_disk(), (std::pair<std::string, std::string>{"书房", "p2"}));
}

}  // namespace
}  // namespace zx
