#include "model/action.hpp"

#include <gtest/gtest.h>

namespace zx {
namespace {

TEST(ActionKind, NamesInOrder) {
  EXPECT_EQ(action_kind_name(ActionKind::ToggleApp), "toggle_app");
  EXPECT_EQ(action_kind_name(ActionKind::HoldSingle), "hold_single");
  EXPECT_EQ(parse_action_kind("app"), ActionKind::ToggleApp);
  EXPECT_EQ(parse_action_kind("Shortcut"), std::nullopt);
}

}  // namespace
}  // namespace zx
