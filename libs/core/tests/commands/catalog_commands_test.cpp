/*
 * Checks the two catalog commands. The common-action list must come back whole, in a fixed order
 * and with no repeated target. The Mac shortcut list must be the backend's answer passed through
 * unchanged as a JSON array, one backend call per request.
 */
#include "commands/catalog_commands.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "support/fake_backend.hpp"

namespace {

// Pins the size at 58 and both ends, so any change to the catalog must update the count, the first
// and last entries and the tail table together.
TEST(CommonActions, AnswersTheWholeCatalogInOrder) {
  const auto list = zx::list_common_actions(nlohmann::json::object());
  ASSERT_TRUE(list.is_array());
  ASSERT_EQ(list.size(), 58u);
  EXPECT_EQ(list.front().dump(), R"({"target":"copy","name":"复制"})");
  EXPECT_EQ(list.back().dump(), R"({"target":"task_manager","name":"打开任务管理器"})");
  // Entries 50 to 58 (the end of the first table and the whole second one).
  const char* tail[] = {"file_explorer",    "clipboard_history", "win_input_switch",
                        "win_desktop_left", "win_desktop_right", "snap_left",
                        "snap_right",       "maximize_window",   "task_manager"};
  // The index 49 + i is zero-based, so i = 0 checks the 50th entry and i = 8 the 58th, the last.
  for (std::size_t i = 0; i < 9; ++i) EXPECT_EQ(list[49 + i]["target"], tail[i]);
  std::set<std::string> targets;
  // set::insert returns false for a value already present, so any duplicated target fails here.
  for (const auto& entry : list) EXPECT_TRUE(targets.insert(entry["target"].get<std::string>()).second);
}

TEST(MacShortcuts, AnswersTheBackendListUnchanged) {
  zx::testing::FakeBackend backend;
  backend.answers().shortcut_names = {"Zeta", "Alpha", "晚安"};
  EXPECT_EQ(zx::list_mac_shortcuts(nlohmann::json::object(), backend).dump(), R"(["Zeta","Alpha","晚安"])");
  backend.answers().shortcut_names.clear();
  // An empty backend answer still gives an empty array, not null.
  EXPECT_EQ(zx::list_mac_shortcuts(nlohmann::json::object(), backend).dump(), "[]");
  // Each request reaches the backend; nothing is cached between the two calls.
  EXPECT_EQ(backend.calls_of("shortcut_names").size(), 2u);
}

}  // namespace
