/*
 * Keeps the nine-key pad's state and turns each pad key into a state change plus an effect for the
 * caller. Raw key events enter through nine_key_take_key, which maps a button to a control name
 * and routes the opening key through the hold timer. handle_nine_key_control then rebuilds the
 * candidates and dispatches digits, selection moves, the symbol page, mode changes, confirm and
 * back. Every change of the current input goes through refresh_nine_key_candidates, which resets
 * selection and notice and, in pinyin mode, merges exact, shorter-prefix and longer dictionary
 * matches. Each mode keeps its own input string, indexed by the mode value.
 */
#include "ninekey/nine_key_state.hpp"

#include <algorithm>
#include <utility>

#include "ninekey/ninekey_messages.hpp"
#include "util/utf8.hpp"
#include "validation/action_validation.hpp"

namespace zx {
namespace {

constexpr std::size_t kExactFirst = 16;       // exact matches placed before every other kind
constexpr std::size_t kShorterPrefixMax = 4;  // entries taken from the longest matching prefix
constexpr std::size_t kLongerMax = 24;        // entries of longer keys kept

// Letter group of the digit keys '2'..'9'.
constexpr std::array<std::string_view, 8> kLetterGroups = {"abc", "def",  "ghi", "jkl",
                                                           "mno", "pqrs", "tuv", "wxyz"};

// Same slot as NineKeyState::input(), but writable; the mode value is the index into the three
// inputs.
std::string& current_input(NineKeyState& state) {
  return state.inputs[static_cast<std::size_t>(state.mode)];
}

// True for a UTF-8 continuation byte (10xxxxxx), which never starts a character.
bool is_continuation(char byte) {
  return (static_cast<unsigned char>(byte) & 0xC0u) == 0x80u;
}

// `text` without its first `count` characters.
std::string drop_front_chars(std::string_view text, std::size_t count) {
  // Steps over one lead byte and then its continuation bytes per character. For "你好ab" with count
  // 1, pos ends at 3, giving "好ab"; a count past the end gives an empty string.
  std::size_t pos = 0;
  for (std::size_t dropped = 0; dropped < count && pos < text.size(); ++dropped) {
    ++pos;
    while (pos < text.size() && is_continuation(text[pos])) ++pos;
  }
  return std::string(text.substr(pos));
}

void drop_last_char(std::string& text) {
  while (!text.empty() && is_continuation(text.back())) text.pop_back();
  // Trailing continuation bytes go first, so the byte removed here is the lead byte and a whole
  // multi-byte character disappears; an empty string stays empty.
  if (!text.empty()) text.pop_back();
}

std::uint64_t elapsed_ms(std::uint64_t now_ms, std::uint64_t since_ms) {
  return now_ms >= since_ms ? now_ms - since_ms : 0;  // a clock that went backwards counts as no time
}

// Moves index by delta around a ring of count items, in either direction and by any amount; count
// must be nonzero, which the callers ensure. Example: index 0, delta -1, count 5 gives (0 + -1) %
// 5 = -1, so the result is 4.
std::size_t wrap_index(std::size_t index, std::int64_t delta, std::size_t count) {
  const auto m = static_cast<std::int64_t>(count);
  const std::int64_t moved = (static_cast<std::int64_t>(index) + delta % m) % m;
  return static_cast<std::size_t>(moved < 0 ? moved + m : moved);
}

// One longer-key entry with the position it was gathered at, which breaks ties in the sort below.
struct Collected {
  const PinyinEntry* entry;
  std::size_t order;  // position of collection, so that equal frequencies keep key and file order
};

// Entries of every key that extends `digits`, most frequent first, at most kLongerMax.
std::vector<const PinyinEntry*> longer_matches(const PinyinDictionary& dictionary, std::string_view digits) {
  std::vector<Collected> collected;
  // Keys are sorted, so every key that starts with digits lies in one run beginning at the first
  // key not less than digits; the loop stops at the first key outside that run.
  auto it = std::lower_bound(dictionary.keys.begin(), dictionary.keys.end(), digits,
                             [](const std::string& key, std::string_view wanted) { return key < wanted; });
  for (; it != dictionary.keys.end() && it->starts_with(digits); ++it) {
    // The exact key is skipped because pinyin_candidates places its entries separately.
    if (*it == digits) continue;
    for (const PinyinEntry& entry : *dictionary.find(*it)) collected.push_back({&entry, collected.size()});
  }
  // Frequency then collection order is a total order: a partial sort keeps what a stable full sort would.
  const std::size_t kept = std::min(collected.size(), kLongerMax);
  std::partial_sort(collected.begin(), collected.begin() + static_cast<std::ptrdiff_t>(kept), collected.end(),
                    [](const Collected& a, const Collected& b) {
                      if (a.entry->frequency != b.entry->frequency)
                        return a.entry->frequency > b.entry->frequency;
                      return a.order < b.order;
                    });
  std::vector<const PinyinEntry*> out;
  out.reserve(kept);
  for (std::size_t i = 0; i < kept; ++i) out.push_back(collected[i].entry);
  return out;
}

// The first entries of the longest proper prefix of `digits` that the dictionary knows.
std::span<const PinyinEntry> shorter_matches(const PinyinDictionary& dictionary, std::string_view digits) {
  // Tries prefixes from length n-1 down to 1 and stops at the first one that has entries; for
  // "9466" that is "946", then "94", then "9". Callers pass at least two digits.
  for (std::size_t k = digits.size() - 1; k >= 1; --k) {
    const auto* list = dictionary.find(digits.substr(0, k));
    if (list != nullptr && !list->empty()) {
      // Each entry list is sorted by descending frequency when parsed, so these are its most
      // frequent words.
      return std::span<const PinyinEntry>(*list).first(std::min(kShorterPrefixMax, list->size()));
    }
  }
  return {};
}

// Builds at most kNineKeyMaxCandidates distinct words in four passes. The passes are the first
// kExactFirst exact matches, up to kShorterPrefixMax from the longest known shorter prefix, up to
// kLongerMax from longer keys, and then the remaining exact matches.
std::vector<NineKeyCandidate> pinyin_candidates(const PinyinDictionary& dictionary, std::string_view digits) {
  const std::size_t n = digits.size();
  std::span<const PinyinEntry> exact;
  if (const auto* list = dictionary.find(digits)) exact = *list;
  const std::span<const PinyinEntry> shorter =
      n > 1 ? shorter_matches(dictionary, digits) : std::span<const PinyinEntry>();
  const std::vector<const PinyinEntry*> longer = longer_matches(dictionary, digits);

  std::vector<NineKeyCandidate> out;
  out.reserve(kNineKeyMaxCandidates);
  auto add = [&](const PinyinEntry& entry) {
    if (out.size() >= kNineKeyMaxCandidates) return;
    const bool seen =
        std::any_of(out.begin(), out.end(), [&](const auto& c) { return c.word == entry.word; });
    if (seen) return;  // the earlier occurrence wins
    // consumed is the number of typed digits the word covers. For input "9466", a two-letter
    // shorter-prefix entry consumes 2 and leaves "66"; a longer entry is capped at the input
    // length, so it consumes all 4.
    out.push_back({entry.word, entry.pinyin, std::min(n, entry.letter_count), entry.frequency});
  };
  const std::size_t head = std::min(kExactFirst, exact.size());
  for (const auto& entry : exact.first(head)) add(entry);
  for (const auto& entry : shorter) add(entry);
  for (const auto* entry : longer) add(*entry);
  for (const auto& entry : exact.subspan(head)) add(entry);
  return out;
}

// Refuses only when the input already holds kNineKeyMaxInput characters; otherwise the whole text
// is appended, and callers pass a single character.
bool append_if_room(std::string& input, std::string_view text) {
  if (utf8_length(input) >= kNineKeyMaxInput) return false;
  input += text;
  return true;
}

void press_multi_tap(NineKeyState& state, const PinyinDictionary* dictionary, char digit,
                     std::uint64_t now_ms) {
  // digit is '2'..'9' here because press_nine_key_digit keeps '0' and '1' away in Letters mode, so
  // the index is 0..7.
  const std::string_view letters = kLetterGroups[static_cast<std::size_t>(digit - '2')];
  std::string input = state.input();
  // A tap counts as a repeat only for the same digit within kNineKeyMultiTapMs of the previous
  // tap; other controls reset last_digit, which ends a sequence.
  const bool same_key =
      state.last_digit == digit && elapsed_ms(now_ms, state.last_tap_at) < kNineKeyMultiTapMs;
  // A last character outside this key's group, such as a space or another key's letter, yields
  // npos and starts a new letter.
  const std::size_t position = input.empty() ? std::string_view::npos : letters.find(input.back());
  if (same_key && position != std::string_view::npos) {
    // Cycles within the group: on key 2, "a" becomes "b", then "c", then "a" again.
    input.back() = letters[(position + 1) % letters.size()];  // same length: works at the limit too
  } else {
    // A fresh tap appends the group's first letter, or nothing once the input is full.
    append_if_room(input, letters.substr(0, 1));
  }
  refresh_nine_key_candidates(state, dictionary, std::move(input));
}

void append_and_refresh(NineKeyState& state, const PinyinDictionary* dictionary, std::string_view text) {
  std::string input = state.input();
  append_if_room(input, text);  // a full input still refreshes, which resets the selection
  refresh_nine_key_candidates(state, dictionary, std::move(input));
}

// Consumes no input, so committing a symbol alone leaves the whole input in place.
NineKeyCandidate symbol_alone(std::string_view symbol) {
  return NineKeyCandidate{std::string(symbol), "", 0, 0};
}

enum class Control : std::uint8_t { Digit, Symbols, Mode, Left, Confirm, Right, Back };

std::optional<Control> parse_control(std::string_view name) {
  // Any single digit character is one control; the caller reads the digit back from the name.
  if (name.size() == 1 && name[0] >= '0' && name[0] <= '9') return Control::Digit;
  if (name == "symbols") return Control::Symbols;
  if (name == "mode") return Control::Mode;
  if (name == "left") return Control::Left;
  if (name == "confirm") return Control::Confirm;
  if (name == "right") return Control::Right;
  if (name == "back") return Control::Back;
  return std::nullopt;
}

}  // namespace

std::string_view nine_key_mode_label(NineKeyMode mode) {
  // The mode values 0..2 index the three labels.
  return ninekey_msg::kModeLabels[static_cast<std::size_t>(mode)];
}

NineKeyMode next_nine_key_mode(NineKeyMode mode) {
  switch (mode) {
    case NineKeyMode::Pinyin:
      return NineKeyMode::Letters;
    case NineKeyMode::Letters:
      return NineKeyMode::Digits;
    case NineKeyMode::Digits:
      break;
  }
  return NineKeyMode::Pinyin;
}

// Checks, in order, that non-empty bindings cover every pad control and that the pad can be left.
// It then builds the state with the key names the HUD shows.
std::expected<NineKeyState, std::string> open_nine_key(const NineKeySpec& spec,
                                                       std::span<const Button> profile_buttons,
                                                       std::string_view button_id, bool has_dictionary) {
  const KeyBindings& bindings = spec.bindings;
  if (!bindings.empty()) {
    const auto missing = missing_nine_key_labels(bindings);
    if (!missing.empty()) return std::unexpected(nine_key_incomplete_message(missing));
  }
  const auto trigger = std::find_if(profile_buttons.begin(), profile_buttons.end(),
                                    [&](const Button& b) { return b.id == button_id; });
  const bool has_trigger = trigger != profile_buttons.end();
  // With explicit bindings only a bound "back" counts; without bindings, any profile button whose
  // default control is back counts.
  const bool has_back = bindings.contains("back") ||
                        (bindings.empty() && std::any_of(profile_buttons.begin(), profile_buttons.end(),
                                                         [](const Button& b) { return is_back_button(b); }));
  // Without a back key the opening key is the only way out; a pad opened otherwise could not be left.
  if (!has_back && !has_trigger) return std::unexpected(std::string(ninekey_msg::kOpenFromRemote));

  NineKeyState state;
  state.bindings = bindings;
  state.key_names = build_pad_key_names(bindings, profile_buttons);
  // Reaching this point without a back key means the trigger was found, so dereferencing it is
  // valid. The opening key then becomes the exit: "hold" when it also plays a pad control, which
  // nine_key_take_key resolves by hold time, and "tap" otherwise.
  if (!has_back) {
    state.key_names.insert_or_assign("exit", trigger->name);
    state.key_names.insert_or_assign("exit_mode", button_is_pad_key(bindings, *trigger) ? "hold" : "tap");
    state.trigger_key = trigger->id;
  }
  // The pad still opens without a dictionary; Letters and Digits need none.
  if (!has_dictionary) state.notice = std::string(ninekey_msg::kDictionaryNotLoaded);
  return state;
}

// Every input change ends here, so the selection returns to 0 and any earlier notice is gone. Only
// a pinyin input without a dictionary sets a new notice.
void refresh_nine_key_candidates(NineKeyState& state, const PinyinDictionary* dictionary, std::string text) {
  current_input(state) = std::move(text);
  state.notice.clear();
  state.selection = 0;
  state.candidates.clear();
  const std::string& input = state.input();
  if (input.empty()) return;
  if (state.mode != NineKeyMode::Pinyin) {
    // Letters and Digits offer the input itself as the single candidate, consuming all of it.
    state.candidates.push_back(NineKeyCandidate{input, "", utf8_length(input), 0});
    return;
  }
  if (dictionary == nullptr) {
    state.notice = std::string(ninekey_msg::kNoDictionaryForPinyin);
    return;
  }
  state.candidates = pinyin_candidates(*dictionary, input);
}

void press_nine_key_digit(NineKeyState& state, const PinyinDictionary* dictionary, char digit,
                          std::uint64_t now_ms) {
  // '0' and '1' act per mode. In Pinyin, '1' steps the selection and '0' is ignored; in Letters,
  // '0' adds a space and '1' is ignored; in Digits, every digit is typed.
  if (digit < '0' || digit > '9') return;
  const char text[] = {digit, '\0'};
  switch (state.mode) {
    case NineKeyMode::Pinyin:
      if (digit == '1') {
        move_nine_key_selection(state, +1);
      } else if (digit != '0') {
        append_and_refresh(state, dictionary, text);
      }
      break;
    case NineKeyMode::Letters:
      if (digit == '0') {
        append_and_refresh(state, dictionary, " ");
      } else if (digit != '1') {
        press_multi_tap(state, dictionary, digit, now_ms);
      }
      break;
    case NineKeyMode::Digits:
      append_and_refresh(state, dictionary, text);
      break;
  }
  // Recorded after the action, so press_multi_tap compares against the previous tap and not this
  // one.
  state.last_digit = digit;
  state.last_tap_at = now_ms;
}

void move_nine_key_selection(NineKeyState& state, std::int64_t delta) {
  // The modulo before wrap_index brings a stale index back into range; with the page closed and no
  // candidates, nothing moves.
  if (state.symbols_open) {
    state.symbol_index =
        wrap_index(state.symbol_index % kNineKeySymbols.size(), delta, kNineKeySymbols.size());
  } else if (!state.candidates.empty()) {
    state.selection = wrap_index(state.selection % state.candidates.size(), delta, state.candidates.size());
  }
}

std::optional<NineKeyCandidate> nine_key_commit_text(const NineKeyState& state) {
  std::optional<std::string_view> symbol;
  if (state.symbols_open && state.symbol_index < kNineKeySymbols.size()) {
    symbol = kNineKeySymbols[state.symbol_index];
  }
  if (state.selection < state.candidates.size()) {
    NineKeyCandidate candidate = state.candidates[state.selection];
    if (!symbol) return candidate;
    // A word that completes the input takes the symbol after it; otherwise the symbol goes alone and the
    // rest of the input stays for the next word.
    if (candidate.consumed != utf8_length(state.input())) return symbol_alone(*symbol);
    // Example: for input "94664" a candidate consuming all 5 characters becomes word plus symbol
    // and still consumes 5, so the input empties; one consuming 2 yields the symbol alone.
    candidate.word += *symbol;
    return candidate;
  }
  // With no candidate selected, for instance on an empty input, only the symbol is typed, or
  // nothing.
  if (symbol) return symbol_alone(*symbol);
  return std::nullopt;
}

void consume_committed_input(NineKeyState& state, const PinyinDictionary* dictionary, std::size_t count) {
  state.symbols_open = false;
  state.last_digit.reset();
  // count comes from the committed candidate and is counted in characters; a symbol alone passes 0
  // and keeps the input.
  refresh_nine_key_candidates(state, dictionary, drop_front_chars(state.input(), count));
}

bool nine_key_backspace(NineKeyState& state, const PinyinDictionary* dictionary) {
  // An open symbol page is closed before any character is deleted.
  if (state.symbols_open) {
    state.symbols_open = false;
    return true;
  }
  // false tells handle_nine_key_control that back had nothing to undo, which closes the pad.
  if (state.input().empty()) return false;
  state.last_digit.reset();
  std::string input = state.input();
  drop_last_char(input);
  refresh_nine_key_candidates(state, dictionary, std::move(input));
  return true;
}

NineKeyEffect handle_nine_key_control(NineKeyState& state, const PinyinDictionary* dictionary,
                                      std::string_view control_name, std::uint64_t now_ms) {
  const auto control = parse_control(control_name);
  if (!control) return {};  // a key that is no control is swallowed

  // The dictionary may have arrived since the last key: rebuild, keeping the user's place.
  const std::size_t kept_selection = state.selection;
  refresh_nine_key_candidates(state, dictionary, state.input());
  // Clamps the old selection to the new list: selection 5 over 3 candidates becomes 2.
  state.selection = state.candidates.empty() ? 0 : std::min(kept_selection, state.candidates.size() - 1);

  if (*control == Control::Digit) {
    press_nine_key_digit(state, dictionary, control_name[0], now_ms);
    // Only a digit keeps a highlight; every other control clears it below.
    state.highlight = control_name[0];
    return {};
  }
  state.highlight.reset();
  state.last_digit.reset();  // every other control ends a multi-tap sequence
  switch (*control) {
    case Control::Left:
      move_nine_key_selection(state, -1);
      break;
    case Control::Right:
      move_nine_key_selection(state, +1);
      break;
    case Control::Symbols:
      // Opening the page starts at its first symbol; closing leaves symbol_index as it is.
      if (!state.symbols_open) state.symbol_index = 0;
      state.symbols_open = !state.symbols_open;
      break;
    case Control::Mode:
      state.mode = next_nine_key_mode(state.mode);
      state.symbols_open = false;
      // Each mode has its own input, so the candidates are rebuilt from the new mode's input.
      refresh_nine_key_candidates(state, dictionary, state.input());
      break;
    case Control::Confirm:
      if (auto committed = nine_key_commit_text(state)) {
        // The input is consumed before the effect is returned, so the state already reflects the
        // commit when the caller types the text.
        consume_committed_input(state, dictionary, committed->consumed);
        return NineKeyEffect{NineKeyEffect::Kind::TypeText, std::move(committed->word)};
      }
      break;
    case Control::Back:
      // Back with neither an open page nor any input closes the pad.
      if (!nine_key_backspace(state, dictionary)) return NineKeyEffect{NineKeyEffect::Kind::Close, {}};
      break;
    case Control::Digit:
      break;
  }
  return {};
}

void nine_key_trigger_pressed(NineKeyState& state, std::uint64_t now_ms) {
  state.trigger_held = true;
  state.trigger_pressed_at = now_ms;
}

NineKeyTriggerRelease nine_key_trigger_released(NineKeyState& state, std::uint64_t now_ms) {
  // A release with no press recorded since the last release, or since opening, is ignored.
  if (!state.trigger_held) return NineKeyTriggerRelease::Ignore;
  state.trigger_held = false;
  // Example: a release 300 ms after the press acts as the key's control; 550 ms or longer closes
  // the pad.
  return elapsed_ms(now_ms, state.trigger_pressed_at) < kNineKeyTriggerHoldMs
             ? NineKeyTriggerRelease::ActAsControl
             : NineKeyTriggerRelease::Close;
}

NineKeyEffect nine_key_take_key(NineKeyState& state, const PinyinDictionary* dictionary, const Button& button,
                                bool pressed, std::uint64_t now_ms) {
  const auto control = pad_control_of_button(state.bindings, button);
  // Only open_nine_key sets trigger_key, and only when the pad has no back key, so this key is
  // then the way out.
  if (state.trigger_key == button.id) {
    // An opening key with no pad control closes on press, and its release is swallowed.
    if (!control) {
      return pressed ? NineKeyEffect{NineKeyEffect::Kind::Close, {}} : NineKeyEffect{};
    }
    if (pressed) {
      nine_key_trigger_pressed(state, now_ms);
      return {};
    }
    switch (nine_key_trigger_released(state, now_ms)) {
      case NineKeyTriggerRelease::ActAsControl:
        return handle_nine_key_control(state, dictionary, *control, now_ms);
      case NineKeyTriggerRelease::Close:
        return NineKeyEffect{NineKeyEffect::Kind::Close, {}};
      case NineKeyTriggerRelease::Ignore:
        break;
    }
    return {};
  }
  // Releases of other keys, and keys without a control, do nothing.
  if (!pressed || !control) return {};
  return handle_nine_key_control(state, dictionary, *control, now_ms);
}

}  // namespace zx
