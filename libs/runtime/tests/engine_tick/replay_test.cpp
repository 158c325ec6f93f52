/*
 * Runs each named replay scenario's script through run_replay_script and compares the transcript
 * with the golden file next to it in ZX_REPLAY_DIR.
 */
#include <cstdlib>
#include <fstream>

#include <gtest/gtest.h>

#include "replay_harness.hpp"

namespace zx::replay {
namespace {

class ReplayTest : public ::testing::TestWithParam<std::string> {};

// Each script's transcript equals its golden file. ZX_UPDATE_GOLDEN=1 rewrites the golden files instead.
TEST_P(ReplayTest, TranscriptMatchesTheGoldenFile) {
  const std::filesystem::path dir = ZX_REPLAY_DIR;
  const std::string script = read_text_file(dir / (GetParam() + ".jsonl"));
  // read_text_file returns an empty string for a missing file, so this stops the test before any
  // transcript is compared.
  ASSERT_FALSE(script.empty()) << "missing script " << GetParam();
  const std::string transcript = run_replay_script(script);
  const std::filesystem::path golden = dir / (GetParam() + ".golden");
  // Any value of the variable, not just 1, overwrites the golden file and skips the comparison.
  if (std::getenv("ZX_UPDATE_GOLDEN") != nullptr) {
    std::ofstream(golden, std::ios::binary) << transcript;
    GTEST_SKIP() << "golden file written";
  }
  EXPECT_EQ(transcript, read_text_file(golden));
}

// Each value is both the base name of the script and golden files and the test's name.
INSTANTIATE_TEST_SUITE_P(Scenarios, ReplayTest,
                         ::testing::Values("gestures", "grid", "nine_key_typing", "app_switcher",
                                           "mouse_move", "macro", "voice_take"),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace zx::replay
