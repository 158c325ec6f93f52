/*
 * Tests set_onboarding_completed and set_voice_hud_enabled against a live runtime loaded from a
 * scratch config directory, with a HeadlessShell recording every emitted event. A successful
 * setter writes remotes.json and emits library_changed. Turning the voice HUD off also clears the
 * overlay and emits hud_changed. A save that fails, or that is refused because the library is
 * damaged, leaves the settings and the file unchanged and emits nothing. load() can be called
 * again to rebuild the runtime over a different directory.
 */
#include "commands/interface_settings_commands.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/engine_state.hpp"
#include "shell/headless_shell.hpp"
#include "store/store_test_support.hpp"
#include "support/fake_backend.hpp"
#include "support/test_phone_server.hpp"

namespace zx {
namespace {

using ::testing::ElementsAre;

class InterfaceSettings : public ::testing::Test {
 protected:
  void SetUp() override { load(dir_.path()); }

  void load(const std::filesystem::path& config_dir) {
    // This replaces any earlier runtime, using a FakeBackend and a recording phone server.
    runtime_ = make_live_runtime(load_engine_state(config_dir), std::make_shared<testing::FakeBackend>(),
                                 testing::recording_phone_server("phone-remote.json"), system_clock());
  }

  std::vector<std::string> event_payloads() const {
    std::vector<std::string> out;
    for (const auto& event : shell_.events()) out.push_back(event.payload_json);
    return out;
  }

  // Returns a copy of the settings, taken while the engine lock is held.
  nlohmann::json settings() { return runtime_->engine->lock()->library.settings; }

  test::ScratchDir dir_;
  HeadlessShell shell_;
  std::shared_ptr<LiveRuntime> runtime_;
};

TEST_F(InterfaceSettings, SavesTheSettingAndAnnouncesTheLibraryChange) {
  ASSERT_TRUE(set_onboarding_completed(shell_, *runtime_, false).has_value());
  ASSERT_TRUE(set_voice_hud_enabled(shell_, *runtime_, true).has_value());
  // Both setters write into the same settings object, so each key survives the other's save.
  EXPECT_EQ(settings(), nlohmann::json({{"onboarding_completed", false}, {"show_voice_hud", true}}));
  const auto saved = test::read_bytes(dir_ / "remotes.json").value_or("");
  EXPECT_THAT(saved, ::testing::HasSubstr("\"onboarding_completed\": false"));
  EXPECT_THAT(event_payloads(),
              ElementsAre(R"({"type":"library_changed"})", R"({"type":"library_changed"})"));
}

TEST_F(InterfaceSettings, SwitchingTheVoiceHudOffClosesItsOverlay) {
  // A visible overlay is placed directly so that the setter has something to hide.
  runtime_->engine->lock()->overlay = VoiceStatusOverlay{"正在收音 · 遥控器麦克风", true, 40};
  ASSERT_TRUE(set_voice_hud_enabled(shell_, *runtime_, false).has_value());
  EXPECT_TRUE(std::holds_alternative<IdleOverlay>(runtime_->engine->lock()->overlay));
  EXPECT_THAT(event_payloads(),
              ElementsAre(R"({"type":"library_changed"})", R"({"type":"hud_changed","kind":"hidden"})"));
}

TEST_F(InterfaceSettings, AFailedSaveLeavesTheSettingsAsTheyWere) {
  test::write_bytes(dir_ / "file", "");
  load(dir_ / "file" / "config");  // "remotes.json" cannot be written below a file
  // Clearing the load error means the save is actually attempted, so its failure, and not a
  // load-error refusal, is what this test exercises.
  runtime_->engine->lock()->library_load_error.reset();
  runtime_->engine->lock()->library.settings = nlohmann::json{{"show_voice_hud", false}};
  EXPECT_FALSE(set_onboarding_completed(shell_, *runtime_, true).has_value());
  EXPECT_FALSE(set_voice_hud_enabled(shell_, *runtime_, true).has_value());
  EXPECT_EQ(settings(), nlohmann::json({{"show_voice_hud", false}}));
  EXPECT_TRUE(shell_.events().empty());
}

TEST_F(InterfaceSettings, ADamagedLibraryIsNeverOverwritten) {
  // Unparseable contents make the loaded library carry a load error, so both setters refuse to
  // write.
  test::write_bytes(dir_ / "remotes.json", "{ damaged");
  load(dir_.path());
  const auto hud = set_voice_hud_enabled(shell_, *runtime_, true);
  const auto onboarding = set_onboarding_completed(shell_, *runtime_, true);
  ASSERT_FALSE(hud.has_value());
  ASSERT_FALSE(onboarding.has_value());
  EXPECT_THAT(
      hud.error(),
      ::testing::EndsWith("。为避免覆盖损坏的原配置，已阻止写入界面设置；请先备份或修复原 remotes.json。"));
  EXPECT_THAT(
      onboarding.error(),
      ::testing::EndsWith("。为避免覆盖损坏的原配置，已阻止写入引导状态；请先备份或修复原 remotes.json。"));
  // The damaged bytes are still on disk, unchanged.
  EXPECT_EQ(test::read_bytes(dir_ / "remotes.json"), "{ damaged");
}

TEST(OnboardingFlag, RemovalGivesBackTheOldValue) {
  nlohmann::json settings = {{"onboarding_completed", true}, {"x", 1}};
  // The old value is returned and the key is erased. A second call finds nothing and returns
  // nullopt.
  EXPECT_EQ(remove_onboarding_flag(settings), nlohmann::json(true));
  EXPECT_EQ(settings, nlohmann::json({{"x", 1}}));
  EXPECT_EQ(remove_onboarding_flag(settings), std::nullopt);
}

}  // namespace
}  // namespace zx
