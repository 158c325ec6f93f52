#pragma once

// The nine-key pinyin dictionary: "word TAB pinyin TAB frequency" lines indexed by the keypad digits of
// their pinyin ("zhong guo" -> "94664486"). Read-only once loaded, shared by the engine.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace zx {

// The dictionary's file name among the application's resources.
inline constexpr std::string_view kPinyinDictionaryFileName = "pinyin-simp-dictionary.txt";

struct PinyinEntry {
  std::string word;              // what is typed; may be empty
  std::string pinyin;            // as written in the file
  std::size_t letter_count = 0;  // keypad digits the pinyin produced
  std::uint64_t frequency = 0;   // larger is more common
  bool operator==(const PinyinEntry&) const = default;
};

// Lets the index be searched by a string_view without building a string per key press.
struct DigitKeyHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view key) const noexcept { return std::hash<std::string_view>{}(key); }
};

struct PinyinDictionary {
  // Digit string ("2".."9") -> its entries, most frequent first, equal frequencies in file order.
  std::unordered_map<std::string, std::vector<PinyinEntry>, DigitKeyHash, std::equal_to<>> entries;
  // Every key of `entries`, ascending byte order, for prefix searches.
  std::vector<std::string> keys;

  // The entries of exactly `digits`, or nullptr.
  const std::vector<PinyinEntry>* find(std::string_view digits) const;
};

// The keypad digits of a pinyin text (lower-cased first; spaces skipped; ü -> "8"); none when any other
// character appears.
std::optional<std::string> pinyin_keypad_digits(std::string_view pinyin);

// Builds the dictionary from the file's text. Malformed lines are skipped; no usable line at all gives
// "九键词库为空".
std::expected<PinyinDictionary, std::string> parse_pinyin_dictionary(std::string_view text);

// Reads and parses the file; a read failure gives the system's error text.
std::expected<PinyinDictionary, std::string> load_pinyin_dictionary(const std::filesystem::path& path);

// Start-up loading: "resources/pinyin-simp-dictionary.txt" under the resource directory, else the file
// directly in it. Failures give nullptr (the engine then runs without a dictionary).
std::shared_ptr<const PinyinDictionary> load_pinyin_dictionary_from_resources(
    const std::filesystem::path& resource_dir);

}  // namespace zx
