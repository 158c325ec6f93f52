/*
 * Parses library records straight from a JsonCursor, field by field, without first building an
 * nlohmann::json tree. read_members drives each object: it matches each member name against a
 * fixed key array, records the key's bit in a seen mask so a repeated key fails, and calls the
 * record's switch to read the value. Readers nest, profile into buttons and app layers, buttons
 * into actions and raw packets, and any false return ends the whole read. Actions holding nested
 * data are the exception: the cursor is rewound and the object is read again as a tree by
 * read_action.
 */
#include "model/direct_read.hpp"

#include <array>
#include <cstdint>

#include "json/json_fields.hpp"
#include "model/key_ids.hpp"

namespace zx {

namespace {

// The index of `key` in `keys`, or -1.
template <std::size_t N>
int key_index(std::string_view key, const std::array<std::string_view, N>& keys) {
  for (std::size_t i = 0; i < N; ++i) {
    if (keys[i] == key) return static_cast<int>(i);
  }
  return -1;
}

// Marks key `index` as seen; false when it was seen before in the same object.
bool first_time(std::uint32_t& seen, int index) {
  // Every key array here has at most ten names, so the shift stays within 32 bits; bit i set means
  // key i was already read in this object.
  const std::uint32_t bit = std::uint32_t{1} << index;
  if (seen & bit) return false;
  seen |= bit;
  return true;
}

template <typename T>
bool read_unsigned_field(JsonCursor& in, T& out) {
  nlohmann::json number;
  if (!in.read_number(number)) return false;
  // The number goes through a json value so jsonf::read_unsigned decides whether it fits T; when
  // it gives no value the field fails.
  auto value = jsonf::read_unsigned<T>(number);
  if (!value) return false;
  out = *value;
  return true;
}

template <typename T>
bool read_nullable_unsigned_field(JsonCursor& in, std::optional<T>& out) {
  // Only a leading 'n' is taken as null, which leaves the optional empty; any other token must
  // read as an unsigned T.
  if (in.peek() == 'n') {
    out.reset();
    return in.read_null();
  }
  T value{};
  if (!read_unsigned_field(in, value)) return false;
  out = value;
  return true;
}

bool read_double_field(JsonCursor& in, double& out) {
  nlohmann::json number;
  if (!in.read_number(number)) return false;
  out = number.get<double>();
  return true;
}

bool read_rect(JsonCursor& in, std::array<double, 4>& out) {
  if (in.peek() != '[' || !in.begin_array()) return false;
  for (double& x : out) {
    // Exactly four numbers: each of the four elements must exist, and after the fourth
    // next_element must report the end, so [1,2,3] and [1,2,3,4,5] both fail.
    if (!in.next_element() || !read_double_field(in, x)) return false;
  }
  return !in.next_element() && in.ok();
}

// Reads the whole value as a tree and gives it to the general reader.
template <typename T, typename Read>
bool read_through_tree(JsonCursor& in, T& out, Read&& read) {
  nlohmann::json value;
  if (!in.read_value(value)) return false;
  auto record = read(value);
  if (!record) return false;
  out = std::move(*record);
  return true;
}

constexpr std::array<std::string_view, 9> kActionKeys = {"kind",  "keys",  "target", "application", "text",
                                                         "cells", "steps", "enter",  "spec"};
// The switch in direct_read_action depends on these positions; the assertion keeps this list the
// same length as kRawActionKeys.
static_assert(std::size(kRawActionKeys) == kActionKeys.size());

constexpr std::array<std::string_view, 10> kPacketKeys = {"source",    "transport",  "vendor",     "product",
                                                          "interface", "report_id",  "usage_page", "usage",
                                                          "press_hex", "release_hex"};

constexpr std::array<std::string_view, 10> kButtonKeys = {
    "id",          "name", "trigger", "extra_triggers", "action", "double_action",
    "long_action", "rect", "role",    "raw_packet"};

constexpr std::array<std::string_view, 5> kLayerKeys = {"id", "app_id", "name", "enabled", "overrides"};

constexpr std::array<std::string_view, 8> kProfileKeys = {"id",    "name",    "vendor",     "product",
                                                          "image", "buttons", "app_layers", "version"};

enum class UnknownKeys { Skip, Refuse };

// Reads each member of an object into a field of the record with `field(index of the key)`; unknown
// keys are checked and dropped, or refused. False on a repeated known key or a value the field's reader
// refuses.
template <std::size_t N, typename Field>
bool read_members(JsonCursor& in, const std::array<std::string_view, N>& keys, std::uint32_t& seen,
                  UnknownKeys unknown, Field&& field) {
  // Under Refuse any unknown key fails the read; under Skip its value is stepped over unread.
  // next_member returns false both at the closing brace and on an error, so in.ok() tells the two
  // apart.
  if (in.peek() != '{' || !in.begin_object()) return false;
  std::string_view key;
  while (in.next_member(key)) {
    const int index = key_index(key, keys);
    if (index < 0) {
      if (unknown == UnknownKeys::Refuse || !in.skip_value()) return false;
      continue;
    }
    if (!first_time(seen, index) || !field(index)) return false;
  }
  return in.ok();
}

}  // namespace

bool direct_read_string_list(JsonCursor& in, std::vector<std::string>& out) {
  return direct_read_list(in, out, [](JsonCursor& c, std::string& s) { return c.read_string(s); });
}

bool direct_read_action(JsonCursor& in, Action& out) {
  // Position and depth are saved before anything is consumed, so the object can be read again from
  // its start if it holds nested data.
  const std::size_t start = in.position();
  const int depth = in.depth();
  // A value that is not an object goes straight to the general reader, which decides whether it is
  // an action at all.
  if (in.peek() != '{')
    return read_through_tree(in, out, [](const nlohmann::json& v) { return read_action(v); });
  RawAction raw;
  bool nested = false;  // cells, steps or spec: rare, read through the general reader
  std::uint32_t seen = 0;
  const bool read = read_members(in, kActionKeys, seen, UnknownKeys::Refuse, [&](int index) {
    switch (index) {
      case 0:
        return in.read_string(raw.kind);
      case 1:
        return direct_read_string_list(in, raw.keys);
      case 2:
        return in.read_string(raw.target);
      case 3:
        return in.read_string(raw.application);
      case 4:
        return in.read_string(raw.text);
      case 7:
        return in.read_bool(raw.enter);
      // Indexes 5, 6 and 8 (cells, steps, spec) are only skipped here; seeing any of them marks
      // the action for a second, tree-based read.
      default:
        nested = true;
        return in.skip_value();
    }
  });
  if (!read) return false;
  if (nested) {
    // The first pass has already refused unknown and repeated keys; the whole object is then read
    // again through read_action, so nested and flat fields are all interpreted by the general
    // reader.
    in.rewind(start, depth);
    return read_through_tree(in, out, [](const nlohmann::json& v) { return read_action(v); });
  }
  // action_from_raw turns the flat fields into an Action; a refused combination makes the read
  // fail.
  auto action = action_from_raw(std::move(raw));
  if (!action) return false;
  out = std::move(*action);
  return true;
}

bool direct_read_raw_key_packet(JsonCursor& in, std::optional<RawKeyPacket>& out) {
  if (in.peek() == 'n') {
    out.reset();
    return in.read_null();
  }
  RawKeyPacket p;
  std::uint32_t seen = 0;
  const bool read = read_members(in, kPacketKeys, seen, UnknownKeys::Skip, [&](int index) {
    switch (index) {
      case 0:
        return in.read_string(p.source);
      case 1:
        return in.read_string(p.transport);
      case 2:
        return read_unsigned_field(in, p.vendor);
      case 3:
        return read_unsigned_field(in, p.product);
      case 4:
        return read_nullable_unsigned_field(in, p.interface);
      case 5:
        return read_nullable_unsigned_field(in, p.report_id);
      case 6:
        return read_nullable_unsigned_field(in, p.usage_page);
      case 7:
        return read_nullable_unsigned_field(in, p.usage);
      case 8:
        return in.read_string(p.press_hex);
      // Index 9, release_hex, is the only key left for the default branch.
      default:
        return in.read_string(p.release_hex);
    }
  });
  if (!read) return false;
  // An object whose fields all stay at their defaults, {} included, is stored as no packet, the
  // same as null.
  if (raw_key_packet_is_empty(p)) {
    out.reset();
  } else {
    out = std::move(p);
  }
  return true;
}

bool direct_read_button(JsonCursor& in, Button& out) {
  Button b;
  std::uint32_t seen = 0;
  const bool read = read_members(in, kButtonKeys, seen, UnknownKeys::Skip, [&](int index) {
    switch (index) {
      case 0:
        return in.read_string(b.id);
      case 1:
        return in.read_string(b.name);
      case 2:
        return in.read_string(b.trigger);
      case 3:
        return direct_read_string_list(in, b.extra_triggers);
      case 4:
        return direct_read_action(in, b.action);
      case 5:
        return direct_read_action(in, b.double_action);
      case 6:
        return direct_read_action(in, b.long_action);
      case 7:
        return read_rect(in, b.rect);
      case 8:
        return in.read_string(b.role);
      default:
        return direct_read_raw_key_packet(in, b.raw_packet);
    }
  });
  if (!read) return false;
  // Bit 0 is the id key: a button without one gets a fresh id, while an explicit empty id is kept
  // as read.
  if (!(seen & 1u)) b.id = new_uuid_id();
  out = std::move(b);
  return true;
}

bool direct_read_layer_overrides(JsonCursor& in, LayerOverrides& out) {
  if (in.peek() != '{' || !in.begin_object()) return false;
  out.clear();
  std::string_view button_id;
  while (in.next_member(button_id)) {
    // A button id seen twice in this object fails the read, as does a value that is not an object.
    auto [entry, inserted] = out.try_emplace(std::string(button_id));
    if (!inserted || in.peek() != '{' || !in.begin_object()) return false;
    std::string_view gesture_name;
    while (in.next_member(gesture_name)) {
      // Gesture names go through read_override_gesture; an unknown name, or the same gesture twice
      // for one button, fails.
      auto gesture = read_override_gesture(gesture_name);
      if (!gesture) return false;
      auto [slot, fresh] = entry->second.try_emplace(*gesture);
      if (!fresh || !direct_read_action(in, slot->second)) return false;
    }
    // The inner loop also ends on a cursor error, so the state is checked before the next button
    // id.
    if (!in.ok()) return false;
  }
  return in.ok();
}

bool direct_read_app_layer(JsonCursor& in, AppLayer& out) {
  AppLayer layer;
  std::uint32_t seen = 0;
  const bool read = read_members(in, kLayerKeys, seen, UnknownKeys::Skip, [&](int index) {
    switch (index) {
      case 0:
        return in.read_string(layer.id);
      case 1:
        return in.read_string(layer.app_id);
      case 2:
        return in.read_string(layer.name);
      case 3:
        return in.read_bool(layer.enabled);
      default:
        return direct_read_layer_overrides(in, layer.overrides);
    }
  });
  // Bits 1 and 2 are app_id and name, both required; the id is generated when absent, as for
  // buttons.
  constexpr std::uint32_t kRequired = (1u << 1) | (1u << 2);  // app_id, name
  if (!read || (seen & kRequired) != kRequired) return false;
  if (!(seen & 1u)) layer.id = new_uuid_id();
  out = std::move(layer);
  return true;
}

bool direct_read_profile(JsonCursor& in, Profile& out) {
  Profile p;
  std::uint32_t seen = 0;
  const bool read = read_members(in, kProfileKeys, seen, UnknownKeys::Skip, [&](int index) {
    switch (index) {
      case 0:
        return in.read_string(p.id);
      case 1:
        return in.read_string(p.name);
      case 2:
        return read_unsigned_field(in, p.vendor);
      case 3:
        return read_unsigned_field(in, p.product);
      case 4:
        return in.read_string(p.image);
      case 5:
        // The list helper clears the vector first and fails on the first element its reader
        // refuses.
        return direct_read_list(in, p.buttons, direct_read_button);
      case 6:
        return direct_read_list(in, p.app_layers, direct_read_app_layer);
      default:
        return read_unsigned_field(in, p.version);
    }
  });
  if (!read) return false;
  if (!(seen & 1u)) p.id = new_uuid_id();
  out = std::move(p);
  return true;
}

}  // namespace zx
