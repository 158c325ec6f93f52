/*
 * Builds the overlay's nine-key snapshot from the pad state and writes it as JSON fields. While
 * the symbol page is open, the snapshot lists the fixed symbols with the symbol cursor. Otherwise
 * it lists the mode's label, the candidate words, the selection and the selected word's pinyin.
 */
#include "ninekey/nine_key_hud.hpp"

#include "ninekey/ninekey_messages.hpp"

namespace zx {

NineKeyHud build_nine_key_hud(const NineKeyState& state) {
  NineKeyHud hud;
  hud.draft = state.input();
  hud.symbol_mode = state.symbols_open;
  hud.notice = state.notice;
  hud.key_names = state.key_names;
  if (state.highlight) hud.highlight = std::string(1, *state.highlight);
  if (state.symbols_open) {
    hud.mode_label = std::string(ninekey_msg::kSymbolsLabel);
    hud.candidates.assign(kNineKeySymbols.begin(), kNineKeySymbols.end());
    hud.selected = state.symbol_index;
    // Returning early leaves `pinyin` empty while the symbol page is shown.
    return hud;
  }
  hud.mode_label = std::string(nine_key_mode_label(state.mode));
  hud.candidates.reserve(state.candidates.size());
  for (const auto& candidate : state.candidates) hud.candidates.push_back(candidate.word);
  hud.selected = state.selection;
  // A selection past the end, such as 0 with no candidates, leaves `pinyin` empty instead of
  // indexing out of range.
  if (state.selection < state.candidates.size()) hud.pinyin = state.candidates[state.selection].pinyin;
  return hud;
}

// Writes the fields in this fixed order into an object the caller has already opened.
void write_nine_key_hud_fields(const NineKeyHud& hud, JsonWriter& out) {
  out.entry_string("mode_label", hud.mode_label);
  out.entry_string("draft", hud.draft);
  out.key("candidates");
  out.begin_array();
  for (const auto& word : hud.candidates) out.value_string(word);
  out.end_array();
  out.entry_uint("selected", hud.selected);
  out.entry_bool("symbol_mode", hud.symbol_mode);
  out.entry_string("notice", hud.notice);
  out.entry_string("pinyin", hud.pinyin);
  out.entry_string("highlight", hud.highlight);
  write_key_names_entry(hud.key_names, out);
}

void write_key_names_entry(const NineKeyNames& key_names, JsonWriter& out) {
  out.key("key_names");
  out.begin_object();
  // Entries appear in the iteration order of `NineKeyNames`.
  for (const auto& [name, label] : key_names) out.entry_string(name, label);
  out.end_object();
}

}  // namespace zx
