// Any text given to the dictionary loader, then any control sequence on a pad using what it loaded: nothing
// may crash, the index must keep its order, and the pad must stay within its bounds.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "ninekey/nine_key_state.hpp"

namespace {

constexpr std::string_view kControls[] = {"0", "1", "2",       "3",    "4",    "5",       "6",     "7",
                                          "8", "9", "symbols", "mode", "left", "confirm", "right", "back"};

void check_index(const zx::PinyinDictionary& dictionary) {
  if (!std::is_sorted(dictionary.keys.begin(), dictionary.keys.end())) std::abort();
  if (dictionary.keys.size() != dictionary.entries.size()) std::abort();
  for (const auto& [digits, list] : dictionary.entries) {
    if (digits.empty() || digits.find_first_not_of("23456789") != digits.npos) std::abort();
    for (std::size_t i = 1; i < list.size(); ++i) {
      if (list[i - 1].frequency < list[i].frequency) std::abort();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto dictionary = zx::parse_pinyin_dictionary(text);
  const zx::PinyinDictionary* loaded = dictionary ? &*dictionary : nullptr;
  if (loaded != nullptr) check_index(*loaded);

  zx::NineKeyState state;
  std::uint64_t now = 0;
  for (std::size_t i = 0; i < std::min<std::size_t>(size, 256); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    now += byte;
    zx::handle_nine_key_control(state, loaded, kControls[byte % std::size(kControls)], now);
    for (const auto& input : state.inputs) {
      if (input.size() > zx::kNineKeyMaxInput) std::abort();
    }
    if (state.candidates.size() > zx::kNineKeyMaxCandidates) std::abort();
    if (!state.candidates.empty() && state.selection >= state.candidates.size()) std::abort();
    if (state.symbol_index >= zx::kNineKeySymbols.size()) std::abort();
  }
  return 0;
}
