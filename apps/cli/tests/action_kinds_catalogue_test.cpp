/*
 * Checks that the action-kinds catalogue only offers what the model accepts, and pins its per-kind
 * details. Every listed key and modifier must already be in canonical form. The kind count must
 * equal kActionKindCount, with each kind parsing back. Each common target must be recognised by
 * is_common_action_target. The second test fixes each kind's gesture list, which kinds carry
 * max_steps or a note, and two entries by their position.
 */
#include "cli/action_kinds_catalogue.hpp"

#include <gtest/gtest.h>

#include "catalog/action_catalogs.hpp"
#include "model/action.hpp"
#include "validation/action_validation.hpp"

namespace zx {
namespace {

TEST(ActionKindsCatalogue, ListsWhatTheModelAccepts) {
  const nlohmann::json catalogue = describe_action_kinds();
  // Every listed key and modifier is a key name the model's shortcut check knows, as written.
  for (const char* list : {"keys", "modifiers"}) {
    for (const auto& key : catalogue[list]) {
      EXPECT_EQ(canonical_key_name(key.get<std::string>()), key.get<std::string>()) << key;
    }
  }
  // ASSERT rather than EXPECT: a count mismatch stops the test before the loop reports each kind
  // one by one.
  ASSERT_EQ(catalogue["kinds"].size(), kActionKindCount);
  for (const auto& entry : catalogue["kinds"]) {
    EXPECT_TRUE(parse_action_kind(entry["kind"].get<std::string>()).has_value()) << entry;
  }
  for (const auto& target : catalogue["common_targets"]) {
    EXPECT_TRUE(is_common_action_target(target["target"].get<std::string>())) << target;
  }
}

TEST(ActionKindsCatalogue, GesturesNotesAndMaxSteps) {
  const nlohmann::json catalogue = describe_action_kinds();
  for (const auto& entry : catalogue["kinds"]) {
    const std::string kind = entry["kind"];
    if (kind == "voice" || kind == "mouse") {
      EXPECT_EQ(entry["gestures"], nlohmann::json({"tap"}));
    } else if (kind == "repeat_single" || kind == "hold_single") {
      EXPECT_EQ(entry["gestures"], nlohmann::json({"hold"}));
    } else {
      EXPECT_EQ(entry["gestures"], nlohmann::json({"tap", "double", "hold"})) << kind;
    }
    EXPECT_EQ(entry.contains("max_steps"), kind == "macro") << kind;
    EXPECT_EQ(entry.contains("note"),
              kind == "mac_shortcut" || kind == "repeat_single" || kind == "hold_single");
  }
  EXPECT_EQ(catalogue["kinds"][13]["kind"], "mouse_move");
  EXPECT_EQ(catalogue["kinds"][15]["max_steps"], 8);
}

}  // namespace
}  // namespace zx
