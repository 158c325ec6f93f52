#pragma once

// The nine-key pad as the overlay window shows it: the "nine_key" HUD snapshot's fields and their JSON.

#include <cstddef>
#include <string>
#include <vector>

#include "json/json_writer.hpp"
#include "ninekey/nine_key_state.hpp"
#include "ninekey/pad_controls.hpp"

namespace zx {

struct NineKeyHud {
  std::string mode_label;               // "标点" while the page is open, else the mode's label
  std::string draft;                    // the current mode's input
  std::vector<std::string> candidates;  // the 22 symbols while the page is open, else the words
  std::size_t selected = 0;
  bool symbol_mode = false;
  std::string notice;
  std::string pinyin;     // the selected candidate's pinyin, or empty
  std::string highlight;  // the last digit control as a one-character text, or empty
  NineKeyNames key_names;
  bool operator==(const NineKeyHud&) const = default;
};

NineKeyHud build_nine_key_hud(const NineKeyState& state);

// The snapshot's entries after "kind", in their fixed order ("mode_label" ... "key_names"), into an open
// object; the caller writes "kind" (or "type" and "kind") first.
void write_nine_key_hud_fields(const NineKeyHud& hud, JsonWriter& out);

// The "key_names" entry: key and compact object of text values in byte order of the names.
void write_key_names_entry(const NineKeyNames& key_names, JsonWriter& out);

}  // namespace zx
