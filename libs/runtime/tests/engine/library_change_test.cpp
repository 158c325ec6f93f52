/*
 * Tests how the engine changes and saves its remote library: cycling profiles, refusing writes
 * over a stale revision or an unreadable library, keeping captured packets and running settings
 * across a save, blocking keys through hidutil mappings, and taking over a library read from
 * elsewhere. Most tests start from one remote on the receiver connection with profiles a, b and c,
 * where a and b each have an ok button. Results are checked in the engine, in the notifications
 * and by reloading the scratch directory.
 */
#include "engine/library_change.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/release.hpp"
#include "engine_fixture.hpp"

namespace zx {
namespace {

using engine_test::button;
using engine_test::EngineFixture;
using engine_test::library_of;
using engine_test::profile;
using engine_test::remote;
using engine_test::shortcut;
using engine_test::usb;
using testing::FakeCall;

RemoteLibrary three_profiles() {
  return library_of(
      {remote("r", "客厅", {usb(kReceiverVendor, kReceiverProduct)},
              {profile("a", "A", {button("ok", "hid:7:40", shortcut({"a"}))}),
               profile("b", "B", {button("ok", "hid:7:41", shortcut({"b"}))}), profile("c", "C")})});
}

// Reads the first remote's active profile, which is the one these tests switch.
std::string active_profile_id(const EngineState& engine) {
  return engine.library.remotes[0].active_profile_id;
}

TEST(SwitchProfile, CyclesThroughTheProfilesAndSavesEachStep) {
  EngineFixture f(three_profiles());
  // Starting at a, switching goes to b, then c, then wraps to a. Each step is reloaded from disk
  // to prove it was saved.
  for (const char* expected : {"b", "c", "a"}) {
    f.engine.overlay = IdleOverlay{};  // the previous switch's toast
    UiNotifications notes;
    ASSERT_TRUE(switch_profile(f.engine, 1000, f.backend, notes).has_value());
    EXPECT_EQ(active_profile_id(f.engine), expected);
    EXPECT_EQ(active_profile_id(load_engine_state(f.dir.path())), expected) << "saved";
    // Profile names are the upper-cased ids (b gives B), and the toast text uses the name.
    const std::string name(1, static_cast<char>(std::toupper(expected[0])));
    EXPECT_THAT(engine_test::notification_json(notes),
                ::testing::ElementsAre(
                    R"({"type":"library_changed"})",
                    R"({"type":"toast","message":"已切换配置方案：)" + name + R"(","is_error":false})",
                    R"({"type":"hud_changed","kind":"toast","message":"已切换配置方案：)" + name +
                        R"(","is_error":false})"));
  }
}

TEST(SwitchProfile, UnknownActiveProfileGoesToTheSecondAndFailuresChangeNothing) {
  EngineFixture f(three_profiles());
  f.engine.library.remotes[0].active_profile_id = "gone";
  UiNotifications notes;
  // An active id that names no profile still switches, landing on b, the second profile.
  ASSERT_TRUE(switch_profile(f.engine, 0, f.backend, notes).has_value());
  EXPECT_EQ(active_profile_id(f.engine), "b");

  // This revision cannot match the file, so the switch is refused with the external-change message
  // and b stays active.
  f.engine.revisions.remotes = "0000";  // someone else wrote the file
  notes.clear();
  auto failed = switch_profile(f.engine, 0, f.backend, notes);
  ASSERT_FALSE(failed);
  EXPECT_THAT(failed.error(), ::testing::StartsWith("切换配置方案失败（配置已被外部修改）："));
  EXPECT_EQ(active_profile_id(f.engine), "b");
  // The program takes the file over once the engine lock is released, headless or not; the windows
  // hear of it from the take-over.
  EXPECT_EQ(notes, (UiNotifications{TakeOverFiles{}}));

  // A load error is checked too: the message embeds the error text, and the tray variant reports
  // the same text as an error toast.
  f.engine.library_load_error = "坏了";
  EXPECT_EQ(switch_profile(f.engine, 0, f.backend, notes).error(),
            "切换配置方案失败（原配置文件存在读取错误，请先修复或备份恢复）：坏了");
  EXPECT_EQ(cycle_profile_from_tray(f.engine, 0, f.backend),
            (UiNotifications{
                ToastNote{"切换配置方案失败（原配置文件存在读取错误，请先修复或备份恢复）：坏了", true}}));
}

TEST(SwitchProfile, APendingSinglePressNeverFiresAfterTheSwitch) {
  EngineFixture f(three_profiles());
  // ok has both a single and a double action, so after the press at 0 and the release at 100 the
  // single press is still pending.
  insert_key_state(f.engine.key_states, "ok", shortcut({"a"}), shortcut({"b"}), Action::none());
  UiNotifications notes;
  feed_and_run_gesture(f.engine, "ok", true, 0, f.backend, notes);
  feed_and_run_gesture(f.engine, "ok", false, 100, f.backend, notes);
  ASSERT_TRUE(switch_profile(f.engine, 150, f.backend, notes).has_value());
  // Ticking at 1000, well past the wait, must fire nothing, because the switch at 150 dropped the
  // pending press.
  tick_key_states(f.engine, 1000, f.backend, notes);
  EXPECT_TRUE(f.actions->performed.empty());
}

TEST(SaveLibrary, RefusesAStaleRevisionAndAnUnreadableLibrary) {
  EngineFixture f(three_profiles());
  RemoteLibrary edited = f.engine.library;
  edited.remotes[0].name = "书房";
  // Naming a remotes revision other than the file's is refused as Stale, and the name stays
  // unchanged.
  const auto stale = save_library_and_apply(f.engine, edited, SeenRevisions{"old", {}}, f.backend);
  ASSERT_FALSE(stale);
  EXPECT_EQ(stale.error().kind, WriteRefusal::Kind::Stale);
  EXPECT_EQ(f.engine.library.remotes[0].name, "客厅");

  // Naming no revision, a writer may create the file but never replace it.
  const auto unseen = save_library_and_apply(f.engine, edited, SeenRevisions{}, f.backend);
  ASSERT_FALSE(unseen);
  EXPECT_EQ(unseen.error().kind, WriteRefusal::Kind::Changed);
  EXPECT_EQ(f.engine.library.remotes[0].name, "客厅");

  // A load error blocks library saves and settings saves with LibraryUnreadable; the refusal
  // carries the load error as its text.
  f.engine.library_load_error = "读取失败";
  const auto unreadable = save_library_and_apply(f.engine, edited, engine_seen(f.engine), f.backend);
  ASSERT_FALSE(unreadable);
  EXPECT_EQ(unreadable.error().kind, WriteRefusal::Kind::LibraryUnreadable);
  EXPECT_EQ(unreadable.error().text, "读取失败");
  EXPECT_EQ(save_library_settings(f.engine, "darwin").error().kind, WriteRefusal::Kind::LibraryUnreadable);
}

TEST(SaveLibrary, KeepsCapturedPacketsAndRunningSettings) {
  RemoteLibrary library = three_profiles();
  RawKeyPacket captured;
  captured.source = "captured";
  captured.press_hex = "0a";
  library.remotes[0].profiles[0].buttons[0].raw_packet = captured;
  library.settings["show_voice_hud"] = false;
  library.settings["theme"] = "dark";
  EngineFixture f(library);
  // A held key, which the save has to release.
  f.engine.held_keys["ok"] = HeldKeys{{"cmd"}, 1};

  RemoteLibrary edited = f.engine.library;
  // The edit drops the captured packet and replaces all settings. The save keeps the packet, keeps
  // show_voice_hud, and takes theme from the edit.
  edited.remotes[0].profiles[0].buttons[0].raw_packet.reset();
  edited.remotes[0].profiles[1].buttons[0].trigger = "hid:7:42";
  edited.settings = nlohmann::json{{"theme", "light"}};
  auto applied = save_library_and_apply(f.engine, edited, engine_seen(f.engine), f.backend);
  ASSERT_TRUE(applied) << applied.error().text;
  EXPECT_EQ(f.engine.library.remotes[0].profiles[0].buttons[0].raw_packet, captured);
  EXPECT_EQ(f.engine.library.settings, (nlohmann::json{{"show_voice_hud", false}, {"theme", "light"}}));
  EXPECT_TRUE(f.engine.held_keys.empty()) << "input is released before the new mapping applies";
  ASSERT_FALSE(applied->empty());
  EXPECT_EQ(applied->back(), (UiNotification{LibraryChanged{}}));
  EXPECT_EQ(load_engine_state(f.dir.path()).library, f.engine.library);
}

// Keeps only the hidutil calls, so other backend traffic does not affect the comparisons.
std::vector<FakeCall> hidutil_calls(const testing::FakeBackend& backend) {
  return backend.calls_of("apply_hidutil_mapping");
}

TEST(KeyBlocking, FollowsTheActiveRemoteAndLearnMode) {
  EngineFixture f(three_profiles());
  // Out of learn mode, the active remote's device blocks its mapped triggers, here profile a's
  // hid:7:40. Vendor and product are recorded in decimal.
  sync_key_blocking(f.engine, f.backend);
  EXPECT_EQ(hidutil_calls(f.backend),
            (std::vector<FakeCall>{{"apply_hidutil_mapping", {"1046", "1538", "hid:7:40"}}}));

  f.backend.clear_calls();
  f.engine.learning = true;
  f.engine.learn_target = LearnTarget{std::nullopt, std::nullopt, std::nullopt, 0x18D1, 0x9450};
  sync_key_blocking(f.engine, f.backend);
  // Learning for another device first empties the receiver's mapping, then blocks a fixed trigger
  // list on the learned device. Its ids 0x18D1 and 0x9450 appear in decimal as 6353 and 37968.
  EXPECT_EQ(
      hidutil_calls(f.backend),
      (std::vector<FakeCall>{{"apply_hidutil_mapping", {"1046", "1538", ""}},
                             {"apply_hidutil_mapping",
                              {"6353", "37968",
                               "hid:12:65,hid:12:66,hid:12:67,hid:12:68,hid:12:69,hid:12:119,hid:12:120,"
                               "hid:12:121,hid:12:137,hid:12:205,hid:12:226,hid:12:233,hid:12:234,"
                               "hid:12:414,hid:12:545,hid:12:547,hid:12:548"}}}));

  f.backend.clear_calls();
  f.engine.learning = false;
  f.engine.learn_target.reset();
  sync_key_blocking(f.engine, f.backend);
  // Leaving learn mode unblocks the learned device before blocking the receiver again, and
  // afterwards only the receiver is in blocked_devices.
  EXPECT_EQ(hidutil_calls(f.backend),
            (std::vector<FakeCall>{{"apply_hidutil_mapping", {"6353", "37968", ""}},
                                   {"apply_hidutil_mapping", {"1046", "1538", "hid:7:40"}}}));
  EXPECT_EQ(f.engine.blocked_devices, (std::set<DeviceId>{{kReceiverVendor, kReceiverProduct}}));
}

TEST(KeyBlocking, ADeviceWhoseUnblockingFailedIsRetried) {
  EngineFixture f(three_profiles());
  f.engine.blocked_devices = {{0x1111, 0x2222}};
  // The first unblocking attempt for this unused device fails, so the device stays in
  // blocked_devices and the next sync tries again.
  f.backend.fail_once("apply_hidutil_mapping", "hidutil invocation failed: busy");
  sync_key_blocking(f.engine, f.backend);
  EXPECT_TRUE(f.engine.blocked_devices.contains({0x1111, 0x2222}));
  f.backend.clear_calls();
  sync_key_blocking(f.engine, f.backend);
  // 4369 and 8738 are 0x1111 and 0x2222 in decimal; this time the unblocking succeeds and the
  // device is dropped.
  EXPECT_EQ(hidutil_calls(f.backend).front(), (FakeCall{"apply_hidutil_mapping", {"4369", "8738", ""}}));
  EXPECT_FALSE(f.engine.blocked_devices.contains({0x1111, 0x2222}));
}

TEST(ApplyLibraryChange, TakesOverTheLibraryAndReadsTheRevisionFromDisk) {
  EngineFixture f(three_profiles());
  f.engine.library_load_error = "old error";
  const auto on_disk = f.engine.revisions.remotes;
  // With no revision held and none passed, apply_library_change has to read the revision back from
  // the file.
  f.engine.revisions.remotes.reset();
  RemoteLibrary other = f.engine.library;
  other.remotes[0].name = "新";
  const UiNotifications notes =
      apply_library_change(f.engine, other, std::nullopt, std::nullopt, std::nullopt, f.backend);
  // The library is replaced, the old load error cleared and the disk revision restored, with
  // LibraryChanged as the last notification.
  EXPECT_EQ(f.engine.library, other);
  EXPECT_FALSE(f.engine.library_load_error);
  EXPECT_EQ(f.engine.revisions.remotes, on_disk);
  EXPECT_EQ(notes.back(), (UiNotification{LibraryChanged{}}));
}

}  // namespace
}  // namespace zx
