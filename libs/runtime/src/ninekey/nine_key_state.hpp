#pragma once

// Nine-key text entry: the state of the open pad (three modes with their own input, candidates from the
// pinyin dictionary, multi-tap letters, a punctuation page) and the operations the engine performs on it
// under the engine lock. Nothing here types, closes overlays or publishes: the operations return what the
// engine must do (`NineKeyEffect`).

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "model/action.hpp"
#include "model/library.hpp"
#include "ninekey/pad_controls.hpp"
#include "ninekey/pinyin_dictionary.hpp"

namespace zx {

enum class NineKeyMode : std::uint8_t { Pinyin = 0, Letters = 1, Digits = 2 };

// "拼音", "ABC", "123".
std::string_view nine_key_mode_label(NineKeyMode mode);
// Pinyin -> Letters -> Digits -> Pinyin.
NineKeyMode next_nine_key_mode(NineKeyMode mode);

inline constexpr std::size_t kNineKeyMaxInput = 48;  // characters per mode's input
inline constexpr std::size_t kNineKeyMaxCandidates = 24;
inline constexpr std::uint64_t kNineKeyMultiTapMs = 700;     // same key again within this: next letter
inline constexpr std::uint64_t kNineKeyTriggerHoldMs = 550;  // holding the opening key this long closes

// The punctuation page, index 0..21.
inline constexpr std::array<std::string_view, 22> kNineKeySymbols = {
    "，", "。", "？", "！", "、", "：", "；", "…", "（", "）", "「",
    "」", ",",  ".",  "?",  "!",  ":",  "/",  "-", "@",  "#",  "*"};

struct NineKeyCandidate {
  std::string word;
  std::string pinyin;           // empty for Letters and Digits input
  std::size_t consumed = 0;     // characters of the input that committing it replaces
  std::uint64_t frequency = 0;  // 0 for Letters and Digits input
  bool operator==(const NineKeyCandidate&) const = default;
};

struct NineKeyState {
  bool symbols_open = false;
  std::size_t symbol_index = 0;
  bool trigger_held = false;
  std::uint64_t trigger_pressed_at = 0;
  std::array<std::string, 3> inputs;  // by NineKeyMode
  std::vector<NineKeyCandidate> candidates;
  std::string notice;
  std::optional<std::string> trigger_key;  // button id; only when the pad has no back key
  KeyBindings bindings;
  std::size_t selection = 0;
  std::uint64_t last_tap_at = 0;
  NineKeyNames key_names;
  std::optional<char> last_digit;
  std::optional<char> highlight;
  NineKeyMode mode = NineKeyMode::Pinyin;

  const std::string& input() const { return inputs[static_cast<std::size_t>(mode)]; }
  bool operator==(const NineKeyState&) const = default;
};

// What the engine does after a pad control.
struct NineKeyEffect {
  enum class Kind : std::uint8_t {
    Nothing = 0,   // state changed (or not); refresh the HUD
    TypeText = 1,  // type `text` into the focused application (the overlay's TypeText command)
    Close = 2,     // the nine-key overlay closes (becomes idle)
  };
  Kind kind = Kind::Nothing;
  std::string text;
  bool operator==(const NineKeyEffect&) const = default;
};

// Opens the pad for a nine_key action fired by `button_id` ("overlay" and other pseudo ids match no
// button). `profile_buttons` are the active profile's buttons (empty without one). Fails with the
// incomplete-bindings sentence, or "请从实体遥控器上唤起九键输入" when the pad could never be left.
std::expected<NineKeyState, std::string> open_nine_key(const NineKeySpec& spec,
                                                       std::span<const Button> profile_buttons,
                                                       std::string_view button_id, bool has_dictionary);

// Makes `text` the current mode's input and rebuilds the candidates; selection 0, notice emptied first.
// `dictionary` may be null (no dictionary loaded).
void refresh_nine_key_candidates(NineKeyState& state, const PinyinDictionary* dictionary, std::string text);

// One digit control in the current mode (append, multi-tap letter, space, or selection step); records
// the digit and `now_ms` for multi-tap. A character outside '0'..'9' does nothing.
void press_nine_key_digit(NineKeyState& state, const PinyinDictionary* dictionary, char digit,
                          std::uint64_t now_ms);

// Steps the symbol highlight (page open) or the candidate selection, wrapping both ways.
void move_nine_key_selection(NineKeyState& state, std::int64_t delta);

// What "confirm" would type now.
std::optional<NineKeyCandidate> nine_key_commit_text(const NineKeyState& state);

// Closes the page, ends multi-tap, drops `count` characters from the front of the input and refreshes.
void consume_committed_input(NineKeyState& state, const PinyinDictionary* dictionary, std::size_t count);

// Closes the page, or deletes the input's last character; false (nothing changed) when there was neither.
bool nine_key_backspace(NineKeyState& state, const PinyinDictionary* dictionary);

// One press of pad control `control` ("0".."9", "symbols", "mode", "left", "confirm", "right", "back");
// an unknown name is swallowed. The HUD is to be refreshed afterwards whatever the effect.
NineKeyEffect handle_nine_key_control(NineKeyState& state, const PinyinDictionary* dictionary,
                                      std::string_view control, std::uint64_t now_ms);

// The opening key when it is also a pad key ("hold" exit): a press marks it held; its release acts as
// its pad control when held shorter than 550 ms, else closes the pad. Returns what the release means.
enum class NineKeyTriggerRelease : std::uint8_t { Ignore = 0, ActAsControl = 1, Close = 2 };
void nine_key_trigger_pressed(NineKeyState& state, std::uint64_t now_ms);
NineKeyTriggerRelease nine_key_trigger_released(NineKeyState& state, std::uint64_t now_ms);

// A key press or release of `button` (of the active profile) while the pad is open; the pad takes every
// key. The opening key closes the pad on a press ("tap" exit), or when it is itself a pad key, acts on
// release as its control if held shorter than 550 ms and closes the pad otherwise ("hold" exit). Other
// presses play the button's pad control; a key that is no control, and other releases, are swallowed.
NineKeyEffect nine_key_take_key(NineKeyState& state, const PinyinDictionary* dictionary, const Button& button,
                                bool pressed, std::uint64_t now_ms);

}  // namespace zx
