/*
 * Checks the fixed action vocabulary: how a named action translates for one host kind or the
 * other, chosen by the boolean (true gives the cmd and macOS settings forms), and how many and
 * which action names each platform offers.
 */
#include "input/action_vocabulary.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace zx {
namespace {

using Kind = CommonAction::Kind;

TEST(ActionVocabularyTest, TranslationsByHost) {
  // Media actions carry a media code, and scroll actions a signed line count of three per step.
  EXPECT_EQ(action_for_name("volume_up", true)->media_code, 0);
  EXPECT_EQ(action_for_name("previous_track", false)->media_code, 5);
  EXPECT_EQ(action_for_name("scroll_up", true)->scroll_lines, 3);
  EXPECT_EQ(action_for_name("scroll_down", false)->scroll_lines, -3);
  EXPECT_EQ(action_for_name("lock_screen", true)->kind, Kind::Lock);
  EXPECT_EQ(action_for_name("copy", true)->keys, (std::vector<std::string>{"cmd", "c"}));
  EXPECT_EQ(action_for_name("copy", false)->keys, (std::vector<std::string>{"ctrl", "c"}));
  const auto full = action_for_name("screenshot_full", true);
  EXPECT_EQ(full->kind, Kind::SystemShortcut);
  EXPECT_EQ(full->name, "screenshot_full");
  EXPECT_EQ(full->keys, (std::vector<std::string>{"cmd", "shift", "3"}));
  EXPECT_EQ(action_for_name("next_window", true)->keys, (std::vector<std::string>{"cmd", "`"}));
  EXPECT_EQ(action_for_name("system_settings", true)->name, "x-apple.systempreferences:");
  EXPECT_EQ(action_for_name("system_settings", false)->name, "ms-settings:");
  // An action missing for a host translates to nothing, and names match case-sensitively, so
  // "Copy" is unknown.
  EXPECT_FALSE(action_for_name("task_manager", true));
  EXPECT_FALSE(action_for_name("app_overview", false));
  EXPECT_FALSE(action_for_name("Copy", true));
}

TEST(ActionVocabularyTest, CommonActionsOfferedPerPlatform) {
  // macOS offers 49 of the 58 names and Linux 37; windows gets task_manager but not app_overview.
  const auto mac = common_actions_for("macos");
  EXPECT_EQ(mac.size(), 49u);
  EXPECT_EQ(mac.front(), "copy");
  EXPECT_EQ(std::count(mac.begin(), mac.end(), "snap_left"), 0);
  const auto linux_names = common_actions_for("linux");
  EXPECT_EQ(linux_names.size(), 37u);
  EXPECT_EQ(std::count(linux_names.begin(), linux_names.end(), "task_manager"), 0);
  const auto other = common_actions_for("windows");
  EXPECT_EQ(std::count(other.begin(), other.end(), "task_manager"), 1);
  EXPECT_EQ(std::count(other.begin(), other.end(), "app_overview"), 0);
  EXPECT_EQ(all_common_action_names().size(), 58u);
}

}  // namespace
}  // namespace zx
