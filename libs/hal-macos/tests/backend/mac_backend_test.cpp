/*
 * Checks that the Mac backend built by the shared fixture passes key presses, holds and repeats on
 * to its key and event layers, and answers the interface's optional queries with fixed values. It
 * also checks that new_platform_backend, given only a FakeClock, returns a working backend that
 * refuses key names it cannot map.
 */
#include "backend/mac_backend.hpp"

#include <gtest/gtest.h>

#include "mac_backend_fixture.hpp"

namespace zx::testing {
namespace {

TEST_F(MacBackendTest, ForwardsKeyOperationsAndKeepsTheInterfaceDefaults) {
  EXPECT_EQ(backend->platform_name(), "darwin");
  ASSERT_TRUE(backend->press_key_combo({"cmd", "c"}).has_value());
  ASSERT_TRUE(backend->hold_key_combo({"shift"}, true).has_value());
  EXPECT_EQ(keys.held(), 1u);
  ASSERT_TRUE(backend->repeat_keys({"a"}).has_value());
  ASSERT_TRUE(backend->hold_key_combo({"shift"}, false).has_value());
  EXPECT_EQ(keys.held(), 0u);
  // The count covers every posting call above it, so adding a key call to this test changes the
  // expected total.
  EXPECT_EQ(events->posted().size(), 5u);
  EXPECT_EQ(backend->app_switcher_modifier_held(), std::nullopt);
  EXPECT_EQ(backend->install_virtual_mic_driver().error(), "当前系统安装包已内置虚拟麦克风，无需单独安装。");
  EXPECT_EQ(backend->exclusive_keys_notice().value(), "macOS 专属按键屏蔽已自动启用，无需额外驱动切换。");
  EXPECT_EQ(backend->takeover_exclusive_keys(std::nullopt, std::nullopt, std::nullopt, true).value(),
            "macOS 专属按键屏蔽已自动启用，无需额外驱动切换。");
  EXPECT_TRUE(backend->confirm_exclusive_keys(false).has_value());
}

TEST(NewPlatformBackend, WorksOnTheStandIns) {
  FakeClock clock;
  const SharedBackend backend = new_platform_backend(clock);
  EXPECT_EQ(backend->platform_name(), "darwin");
  EXPECT_TRUE(backend->press_key_combo({"cmd", "c"}).has_value());
  EXPECT_TRUE(backend->post_media_key("mute").has_value());
  // Lower-case c is accepted but upper-case Q is refused, and the error repeats the name as it was
  // passed, so key names are case sensitive.
  EXPECT_EQ(backend->press_key_combo({"cmd", "Q"}).error(), "macOS 不支持此按键：Q");
}

}  // namespace
}  // namespace zx::testing
