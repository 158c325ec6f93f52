/*
 * Builds the `actions kinds` answer on top of offline_answer(). It adds one row per trait entry,
 * the common targets, the named keys, the modifiers, the fixed mouse targets and an example
 * action. Trait rows are sorted by catalogue_position before output, so the listed order follows
 * that field and not the traits table. Each row's gesture bits become an array of names in tap,
 * double, hold order.
 */
#include "cli/action_kinds_catalogue.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "catalog/action_catalogs.hpp"
#include "cli/config_access.hpp"
#include "model/action_kind_traits.hpp"
#include "validation/action_validation.hpp"

namespace zx {
namespace {

// Reported as max_steps on the Macro row only.
constexpr int kMacroMaxSteps = 8;

// Example: bits with tap and hold set give ["tap","hold"]; zero bits give an empty array.
nlohmann::json gestures(std::uint8_t bits) {
  nlohmann::json names = nlohmann::json::array();
  if (bits & kGestureTap) names.push_back("tap");
  if (bits & kGestureDouble) names.push_back("double");
  if (bits & kGestureHold) names.push_back("hold");
  return names;
}

// The kinds in the catalogue's order ("mouse_move" after "nine_key"), not the model's.
std::vector<const ActionKindTraits*> kinds_in_catalogue_order() {
  std::vector<const ActionKindTraits*> rows;
  for (const ActionKindTraits& row : all_action_kind_traits()) rows.push_back(&row);
  // Sorts by projecting catalogue_position. std::ranges::sort is not stable, so rows with equal
  // positions may come out in either order.
  std::ranges::sort(rows, {}, &ActionKindTraits::catalogue_position);
  return rows;
}

}  // namespace

nlohmann::json describe_action_kinds() {
  nlohmann::json kinds = nlohmann::json::array();
  for (const ActionKindTraits* row : kinds_in_catalogue_order()) {
    nlohmann::json item = {
        {"kind", row->name}, {"name", row->display_name}, {"gestures", gestures(row->gestures)}};
    // The note member appears only when the note is non-empty.
    if (!row->note.empty()) item["note"] = row->note;
    if (row->kind == ActionKind::Macro) item["max_steps"] = kMacroMaxSteps;
    kinds.push_back(std::move(item));
  }
  // The other catalogue members are assigned onto whatever offline_answer() returns, replacing any
  // member of the same name.
  nlohmann::json catalogue = offline_answer();
  catalogue["kinds"] = std::move(kinds);
  nlohmann::json targets = nlohmann::json::array();
  for (const CommonAction& entry : common_actions_catalog()) {
    targets.push_back({{"target", entry.target}, {"name", entry.name}});
  }
  catalogue["common_targets"] = std::move(targets);
  nlohmann::json keys = nlohmann::json::array();
  for (std::string_view key : named_key_names()) keys.push_back(key);
  catalogue["keys"] = std::move(keys);
  nlohmann::json modifiers = nlohmann::json::array();
  for (std::string_view modifier : modifier_key_names()) modifiers.push_back(modifier);
  catalogue["modifiers"] = std::move(modifiers);
  catalogue["mouse_targets"] = {"left", "right", "middle"};
  catalogue["example"] = {{"kind", "shortcut"}, {"keys", {"cmd", "s"}}};
  return catalogue;
}

}  // namespace zx
