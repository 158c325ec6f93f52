/*
 * Tests the common actions catalog. Display names are compared byte for byte, and lookup by target
 * key is exact, with no case folding or trimming. The catalog holds exactly kCommonActionCount
 * entries.
 */
#include "catalog/action_catalogs.hpp"

#include <gtest/gtest.h>

namespace {

TEST(CommonActions, NamesKeepTheirExactCharacters) {
  EXPECT_EQ(zx::common_action_name("volume_down"), "音量 \xE2\x88\x92");  // U+2212
  EXPECT_EQ(zx::common_action_name("play_pause"), "播放 / 暂停");
  EXPECT_EQ(zx::common_action_name("toggle_dock"), "显示 / 隐藏 Dock");
  EXPECT_EQ(zx::common_action_name("app_switcher"), "显示所有应用并选择");
}

TEST(CommonActions, LookupIsExact) {
  EXPECT_TRUE(zx::is_common_action_target("copy"));
  EXPECT_TRUE(zx::is_common_action_target("task_manager"));
  // Case and trailing spaces are not normalized, so these near misses and the empty key are
  // unknown.
  EXPECT_FALSE(zx::is_common_action_target("Copy"));
  EXPECT_FALSE(zx::is_common_action_target("copy "));
  EXPECT_FALSE(zx::is_common_action_target(""));
  EXPECT_EQ(zx::common_action_name("COPY"), std::nullopt);
  EXPECT_EQ(zx::common_actions_catalog().size(), zx::kCommonActionCount);
}

}  // namespace
