#pragma once

// Records read straight from JSON bytes, without a generic tree in between: the readers a library load
// spends its time in (profiles, buttons, actions, app layers, raw packets). Each gives exactly what its
// read_X counterpart in library.hpp gives for the same value, or returns false when the value is not
// one it reads the same way (a repeated key, a wrong type, anything the general reader would refuse or
// read differently); the caller then hands the whole document to the general reader, which decides and
// words the error. Large documents thus cost one pass over their bytes.

#include <optional>

#include "json/json_cursor.hpp"
#include "model/library.hpp"

namespace zx {

bool direct_read_action(JsonCursor& in, Action& out);
bool direct_read_raw_key_packet(JsonCursor& in, std::optional<RawKeyPacket>& out);
bool direct_read_button(JsonCursor& in, Button& out);
bool direct_read_layer_overrides(JsonCursor& in, LayerOverrides& out);
bool direct_read_app_layer(JsonCursor& in, AppLayer& out);
bool direct_read_profile(JsonCursor& in, Profile& out);

// Helpers for readers of enclosing records.
bool direct_read_string_list(JsonCursor& in, std::vector<std::string>& out);
template <typename Item, typename Read>
bool direct_read_list(JsonCursor& in, std::vector<Item>& out, Read&& read) {
  if (in.peek() != '[' || !in.begin_array()) return false;
  out.clear();
  while (in.next_element()) {
    if (!read(in, out.emplace_back())) return false;
  }
  return in.ok();
}

}  // namespace zx
