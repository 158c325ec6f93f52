#include "ninekey/pinyin_dictionary.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <system_error>

#include "base/unique_fd.hpp"
#include "ninekey/ninekey_messages.hpp"
#include "util/utf8.hpp"

namespace zx {
namespace {

// Keypad digit of each lower-case letter a..z (phone letter groups: abc 2, def 3, ... wxyz 9).
constexpr std::string_view kLetterDigits = "22233344455566677778889999";

constexpr char32_t kUUmlautUpper = U'\u00DC';
constexpr char32_t kUUmlautLower = U'\u00FC';
constexpr char32_t kKelvinSign = U'\u212A';  // lower-cases to an ASCII k

// The next scalar value of well-formed UTF-8 at `pos`, advancing `pos`.
char32_t next_scalar(std::string_view text, std::size_t& pos) {
  const auto lead = static_cast<unsigned char>(text[pos]);
  std::size_t length = 1;
  char32_t value = lead;
  if (lead >= 0xF0) {
    length = 4;
    value = lead & 0x07u;
  } else if (lead >= 0xE0) {
    length = 3;
    value = lead & 0x0Fu;
  } else if (lead >= 0xC0) {
    length = 2;
    value = lead & 0x1Fu;
  }
  for (std::size_t i = 1; i < length && pos + i < text.size(); ++i) {
    value = (value << 6) | (static_cast<unsigned char>(text[pos + i]) & 0x3Fu);
  }
  pos += length;
  return value;
}

// Lower-casing restricted to what can end up in a pinyin: every other character is refused afterwards
// whatever its lower case is, and no other upper-case character lower-cases into a..z or ü.
char32_t to_lower_for_pinyin(char32_t c) {
  if (c >= U'A' && c <= U'Z') return c - U'A' + U'a';
  if (c == kUUmlautUpper) return kUUmlautLower;
  if (c == kKelvinSign) return U'k';
  return c;
}

std::optional<std::uint64_t> parse_frequency(std::string_view field) {
  if (field.empty()) return std::nullopt;
  if (!std::all_of(field.begin(), field.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), value);
  if (ec != std::errc() || end != field.data() + field.size()) return std::nullopt;  // beyond 64 bits
  return value;
}

// Splits one line at every TAB; only lines of exactly three fields are entries.
bool split_three(std::string_view line, std::array<std::string_view, 3>& fields) {
  std::size_t count = 0;
  std::size_t start = 0;
  while (true) {
    const std::size_t tab = line.find('\t', start);
    const std::string_view field =
        line.substr(start, tab == std::string_view::npos ? line.npos : tab - start);
    if (count == fields.size()) return false;
    fields[count++] = field;
    if (tab == std::string_view::npos) break;
    start = tab + 1;
  }
  return count == fields.size();
}

std::expected<std::string, std::string> read_whole_file(const std::filesystem::path& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return std::unexpected(std::generic_category().message(errno));
  std::string text;
  char buffer[64 * 1024];
  while (true) {
    const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(std::generic_category().message(errno));
    }
    if (got == 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
  }
  return text;
}

}  // namespace

const std::vector<PinyinEntry>* PinyinDictionary::find(std::string_view digits) const {
  const auto it = entries.find(digits);
  return it == entries.end() ? nullptr : &it->second;
}

std::optional<std::string> pinyin_keypad_digits(std::string_view pinyin) {
  std::string digits;
  std::size_t pos = 0;
  while (pos < pinyin.size()) {
    const char32_t c = to_lower_for_pinyin(next_scalar(pinyin, pos));
    if (c == U' ') continue;
    if (c >= U'a' && c <= U'z') {
      digits += kLetterDigits[c - U'a'];
    } else if (c == kUUmlautLower) {
      digits += '8';  // ü sits with u on the "tuv" key
    } else {
      return std::nullopt;
    }
  }
  return digits;
}

std::expected<PinyinDictionary, std::string> parse_pinyin_dictionary(std::string_view text) {
  if (!is_valid_utf8(text)) return std::unexpected(std::string(ninekey_msg::kDictionaryNotValidUtf8));
  PinyinDictionary dictionary;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t newline = text.find('\n', start);
    std::string_view line = text.substr(start, newline == text.npos ? text.npos : newline - start);
    start = newline == text.npos ? text.size() : newline + 1;
    if (newline != text.npos && line.ends_with('\r')) line.remove_suffix(1);

    std::array<std::string_view, 3> fields;
    if (!split_three(line, fields)) continue;
    const auto frequency = parse_frequency(fields[2]);
    if (!frequency) continue;
    auto digits = pinyin_keypad_digits(fields[1]);
    if (!digits || digits->empty()) continue;
    const std::size_t letter_count = digits->size();
    dictionary.entries[std::move(*digits)].push_back(
        PinyinEntry{std::string(fields[0]), std::string(fields[1]), letter_count, *frequency});
  }
  if (dictionary.entries.empty()) return std::unexpected(std::string(ninekey_msg::kDictionaryEmpty));

  dictionary.keys.reserve(dictionary.entries.size());
  for (auto& [digits, list] : dictionary.entries) {
    std::stable_sort(list.begin(), list.end(),
                     [](const PinyinEntry& a, const PinyinEntry& b) { return a.frequency > b.frequency; });
    dictionary.keys.push_back(digits);
  }
  std::sort(dictionary.keys.begin(), dictionary.keys.end());
  return dictionary;
}

std::expected<PinyinDictionary, std::string> load_pinyin_dictionary(const std::filesystem::path& path) {
  auto text = read_whole_file(path);
  if (!text) return std::unexpected(std::move(text.error()));
  return parse_pinyin_dictionary(*text);
}

// GCC 12 at -O3 reports a false free-nonheap-object on the error string of the std::expected below once
// everything is inlined; the object is a plain local that owns its string.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wfree-nonheap-object"
#endif
std::shared_ptr<const PinyinDictionary> load_pinyin_dictionary_from_resources(
    const std::filesystem::path& resource_dir) {
  if (resource_dir.empty()) return nullptr;
  const std::array<std::filesystem::path, 2> candidates = {
      resource_dir / "resources" / kPinyinDictionaryFileName, resource_dir / kPinyinDictionaryFileName};
  for (const auto& path : candidates) {
    auto loaded = load_pinyin_dictionary(path);
    if (loaded.has_value()) return std::make_shared<const PinyinDictionary>(std::move(*loaded));
  }
  return nullptr;  // no dictionary: letters and digits still work, pinyin says so
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

}  // namespace zx
