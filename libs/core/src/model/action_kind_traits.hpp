#pragma once

// One row per action kind: everything the reader, validation and the command-line client (catalogue and
// gesture rules) need to know about a kind without a switch of their own. A new kind is a new row here
// first.

#include <array>
#include <cstdint>
#include <string_view>

#include "model/action.hpp"

namespace zx {

// Fields of the stored action form, as a set of bits.
enum ActionField : std::uint8_t {
  kFieldKeys = 1 << 0,
  kFieldTarget = 1 << 1,
  kFieldApplication = 1 << 2,
  kFieldText = 1 << 3,
};

// The press gestures a kind may be bound to, as a set of bits.
enum GestureBits : std::uint8_t {
  kGestureTap = 1 << 0,
  kGestureDouble = 1 << 1,
  kGestureHold = 1 << 2,
  kAllGestures = kGestureTap | kGestureDouble | kGestureHold,
};

struct ActionKindTraits {
  ActionKind kind;
  std::string_view name;          // the stored name
  std::string_view display_name;  // the catalogue's name
  int catalogue_position;         // place in the catalogue's list (0 first)
  std::uint8_t gestures;          // GestureBits
  std::string_view note;          // the catalogue's note; empty for none
  // Stored fields the reader refuses for this kind, and its text when one is set (empty: not checked).
  std::uint8_t refused_fields;
  std::string_view refused_fields_text;
  bool has_payload;      // false: nothing to read beyond the kind, nothing for validation to check
  bool allowed_in_grid;  // may be a grid cell's action
  bool allowed_in_macro;
  bool repeatable;  // a single-press action the long-press repeat can repeat
};

// The row of a kind; a value outside the enumeration gives the row of ActionKind::None.
const ActionKindTraits& action_kind_traits(ActionKind kind);

// Every row, in the enumeration's order.
const std::array<ActionKindTraits, kActionKindCount>& all_action_kind_traits();

}  // namespace zx
