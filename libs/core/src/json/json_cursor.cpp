/*
 * A pull-style JSON reader over one text. Callers walk objects with begin_object/next_member and
 * arrays with begin_array/next_element, read scalars with the read_* calls, and pass whole
 * subtrees to read_value (into nlohmann::json) or skip_value. finish then requires nothing but
 * white space to the end. All calls share the position, the nesting depth, a per-depth "first
 * item" flag and the failure flag. peek, open, separator and finish check that flag first and
 * consume nothing once it is set. Strings are checked for well-formed UTF-8 and unescaped in one
 * pass, and an unescaped string can come back as a view into the text.
 */
#include "json/json_cursor.hpp"

#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <limits>

#include "util/utf8.hpp"

namespace zx {

namespace {

// Bytes a string holds as they are: printable ASCII but the quote and the backslash.
constexpr std::array<bool, 256> kPlainStringByte = [] {
  std::array<bool, 256> table{};
  for (int c = 0x20; c < 0x80; ++c) table[static_cast<std::size_t>(c)] = c != '"' && c != '\\';
  return table;
}();

constexpr bool is_white_space(unsigned char c) {
  return c == ' ' || c == '\n' || c == '\r' || c == '\t';
}

constexpr bool is_digit(unsigned char c) {
  return c >= '0' && c <= '9';
}

int hex_value(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void append_utf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

}  // namespace

void JsonCursor::skip_white_space_run() {
  const char* const begin = text_.data();
  const char* const end = begin + text_.size();
  const char* p = begin + pos_;
  for (;;) {
    // Indentation comes in long runs of spaces: eight bytes are looked at together, and the spaces at
    // their start are skipped in one step.
    if (end - p >= 8) {
      // On little-endian targets the first byte in memory is the lowest, so countr_zero finds the
      // first non-space byte. Example: "  \n" makes the third byte 0x20^0x0A=0x2A, and countr_zero
      // = 17 skips 17/8 = 2 spaces.
      constexpr std::uint64_t kEightSpaces = 0x2020202020202020ULL;
      std::uint64_t word = 0;
      std::memcpy(&word, p, 8);
      const std::uint64_t differing = word ^ kEightSpaces;
      if (differing == 0) {
        p += 8;
        continue;
      }
      const int leading_bits = std::endian::native == std::endian::little ? std::countr_zero(differing)
                                                                          : std::countl_zero(differing);
      p += leading_bits / 8;
    }
    // After the word step, the byte at p is tested alone, so tabs, newlines and carriage returns
    // advance one byte per turn.
    if (p == end || !is_white_space(static_cast<unsigned char>(*p))) break;
    ++p;
  }
  pos_ = static_cast<std::size_t>(p - begin);
}

char JsonCursor::peek() {
  if (failed_) return '\0';
  skip_white_space();
  return pos_ < text_.size() ? text_[pos_] : '\0';
}

bool JsonCursor::expect(char c) {
  skip_white_space();
  if (pos_ >= text_.size() || text_[pos_] != c) return fail();
  ++pos_;
  return true;
}

bool JsonCursor::open(char c) {
  if (failed_) return false;
  // The depth limit is tested before the bracket is consumed. first_[depth] then marks that no
  // item has been read yet at the new level.
  if (depth_ >= kJsonMaxDepth) return fail();
  if (!expect(c)) return false;
  first_[static_cast<std::size_t>(++depth_)] = true;
  return true;
}

// Consumes the closing bracket (false) or, unless first, the comma before the next item (true).
bool JsonCursor::separator(char close) {
  if (failed_) return false;
  skip_white_space();
  if (pos_ >= text_.size()) return fail();
  bool& first = first_[static_cast<std::size_t>(depth_)];
  // A closing bracket ends the level whether or not an item came. After a comma, the next value or
  // key read fails on it, so "[1,]" is refused.
  if (text_[pos_] == close) {
    ++pos_;
    --depth_;
    return false;
  }
  // The first item needs no comma, and every later one does, so "[1 2]" fails at the 2.
  if (first) {
    first = false;
    return true;
  }
  if (text_[pos_] != ',') return fail();
  ++pos_;
  return true;
}

bool JsonCursor::begin_object() {
  return open('{');
}

bool JsonCursor::next_member(std::string_view& key) {
  if (!separator('}')) return false;
  skip_white_space();
  if (pos_ >= text_.size() || text_[pos_] != '"') return fail();
  std::string_view view;
  key_buffer_.clear();
  if (!scan_string(&key_buffer_, &view)) return false;
  // An unescaped key is a view straight into the text. An escaped key lives in key_buffer_ and is
  // valid only until the next next_member.
  key = view.data() != nullptr ? view : std::string_view(key_buffer_);
  return expect(':');
}

bool JsonCursor::begin_array() {
  return open('[');
}

bool JsonCursor::next_element() {
  return separator(']');
}

bool JsonCursor::scan_string(std::string* out, std::string_view* view) {
  const auto* const begin = reinterpret_cast<const unsigned char*>(text_.data());
  const auto* const end = begin + text_.size();
  // Callers have pos_ on the opening quote.
  const unsigned char* p = begin + pos_ + 1;  // after the opening quote
  const unsigned char* run = p;
  bool escaped = false;
  for (;;) {
    while (p < end && kPlainStringByte[*p]) ++p;
    if (p >= end) return fail();
    const unsigned char c = *p;
    if (c == '"') break;
    // Non-ASCII bytes must start a well-formed sequence as utf8_sequence_length judges it. Length
    // 0 fails the whole read.
    if (c >= 0x80) {
      const std::size_t length = utf8_sequence_length(text_, static_cast<std::size_t>(p - begin));
      if (length == 0) return fail();
      p += length;
      continue;
    }
    // Bytes below 0x20 are not plain, so a raw control character inside a string ends here.
    if (c != '\\') return fail();  // a raw control character
    // Copy the run before the escape in one piece, then the escaped character.
    if (out != nullptr) out->append(reinterpret_cast<const char*>(run), static_cast<std::size_t>(p - run));
    escaped = true;
    if (end - p < 2) return fail();
    const unsigned char e = p[1];
    p += 2;
    char simple = 0;
    switch (e) {
      case '"':
        simple = '"';
        break;
      case '\\':
        simple = '\\';
        break;
      case '/':
        simple = '/';
        break;
      case 'b':
        simple = '\b';
        break;
      case 'f':
        simple = '\f';
        break;
      case 'n':
        simple = '\n';
        break;
      case 'r':
        simple = '\r';
        break;
      case 't':
        simple = '\t';
        break;
      case 'u': {
        auto read_hex4 = [&](std::uint32_t& value) {
          if (end - p < 4) return false;
          value = 0;
          for (int i = 0; i < 4; ++i) {
            const int digit = hex_value(p[i]);
            if (digit < 0) return false;
            value = (value << 4) | static_cast<std::uint32_t>(digit);
          }
          p += 4;
          return true;
        };
        std::uint32_t cp = 0;
        if (!read_hex4(cp)) return fail();
        if (cp >= 0xDC00 && cp <= 0xDFFF) return fail();  // a low surrogate alone
        if (cp >= 0xD800 && cp <= 0xDBFF) {
          if (end - p < 2 || p[0] != '\\' || p[1] != 'u') return fail();
          p += 2;
          std::uint32_t low = 0;
          if (!read_hex4(low) || low < 0xDC00 || low > 0xDFFF) return fail();
          cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        }
        if (out != nullptr) append_utf8(*out, cp);
        run = p;
        continue;
      }
      default:
        return fail();
    }
    if (out != nullptr) out->push_back(simple);
    run = p;
  }
  if (out != nullptr) out->append(reinterpret_cast<const char*>(run), static_cast<std::size_t>(p - run));
  if (view != nullptr) {
    *view = escaped ? std::string_view()
                    : std::string_view(reinterpret_cast<const char*>(run), static_cast<std::size_t>(p - run));
  }
  // The position moves past the closing quote.
  pos_ = static_cast<std::size_t>(p - begin) + 1;
  return true;
}

bool JsonCursor::read_string(std::string& out) {
  if (peek() != '"') return fail();
  out.clear();
  return scan_string(&out, nullptr);
}

bool JsonCursor::scan_literal(std::string_view word) {
  // substr clamps at the end of the text, so a truncated "tru" compares unequal and fails.
  if (text_.substr(pos_, word.size()) != word) return fail();
  pos_ += word.size();
  return true;
}

bool JsonCursor::read_bool(bool& out) {
  const char c = peek();
  if (c == 't' && scan_literal("true")) {
    out = true;
    return true;
  }
  if (c == 'f' && scan_literal("false")) {
    out = false;
    return true;
  }
  return fail();
}

bool JsonCursor::read_null() {
  return peek() == 'n' ? scan_literal("null") : fail();
}

bool JsonCursor::scan_number(nlohmann::json* out) {
  const std::size_t start = pos_;
  const auto at = [&](std::size_t i) -> unsigned char {
    return i < text_.size() ? static_cast<unsigned char>(text_[i]) : 0;
  };
  std::size_t p = pos_;
  const bool negative = at(p) == '-';
  if (negative) ++p;
  // A leading zero ends the integer part. "012" reads 0 and leaves "12", which the next separator
  // or finish then refuses.
  if (at(p) == '0') {
    ++p;
  } else if (at(p) >= '1' && at(p) <= '9') {
    while (is_digit(at(p))) ++p;
  } else {
    return fail();
  }
  bool integer = true;
  if (at(p) == '.') {
    integer = false;
    ++p;
    if (!is_digit(at(p))) return fail();
    while (is_digit(at(p))) ++p;
  }
  if (at(p) == 'e' || at(p) == 'E') {
    integer = false;
    ++p;
    if (at(p) == '+' || at(p) == '-') ++p;
    if (!is_digit(at(p))) return fail();
    while (is_digit(at(p))) ++p;
  }
  pos_ = p;
  // With no output, the number's syntax is checked and skipped but not converted.
  if (out == nullptr) return true;
  const char* first = text_.data() + start;
  const char* last = text_.data() + p;
  // Non-negative integers become uint64 and negative ones int64, and anything else becomes a
  // double. A value outside the chosen type, such as "18446744073709551616" or "1e400", fails
  // instead of changing type.
  if (integer && !negative) {
    std::uint64_t value = 0;
    const auto [ptr, ec] = std::from_chars(first, last, value);
    if (ec != std::errc() || ptr != last) return fail();
    *out = value;
    return true;
  }
  if (integer) {
    std::int64_t value = 0;
    const auto [ptr, ec] = std::from_chars(first, last, value);
    if (ec != std::errc() || ptr != last) return fail();
    *out = value;
    return true;
  }
  double value = 0;
  const auto [ptr, ec] = std::from_chars(first, last, value);
  if (ec != std::errc() || ptr != last) return fail();
  *out = value;
  return true;
}

bool JsonCursor::read_number(nlohmann::json& out) {
  const char c = peek();
  if (c != '-' && !is_digit(static_cast<unsigned char>(c))) return fail();
  return scan_number(&out);
}

// A null out reads in skip mode: the syntax is checked fully but nothing is built.
bool JsonCursor::read_value_at(nlohmann::json* out, bool refuse_repeated_keys) {
  switch (peek()) {
    case '{': {
      if (!begin_object()) return false;
      if (out != nullptr) *out = nlohmann::json::object();
      std::string_view key;
      while (next_member(key)) {
        if (out == nullptr) {
          if (!read_value_at(nullptr, refuse_repeated_keys)) return false;
          continue;
        }
        auto& members = out->get_ref<nlohmann::json::object_t&>();
        auto [it, inserted] = members.try_emplace(std::string(key));
        if (!inserted) {
          // read_value refuses a repeated key. When repeats are allowed, the later value replaces
          // the earlier one.
          if (refuse_repeated_keys) return fail();
          it->second = nullptr;
        }
        if (!read_value_at(&it->second, refuse_repeated_keys)) return false;
      }
      return ok();
    }
    case '[': {
      if (!begin_array()) return false;
      if (out != nullptr) *out = nlohmann::json::array();
      while (next_element()) {
        nlohmann::json* item = nullptr;
        // The element is created before its value is read, and the pointer is used only until the
        // next emplace_back.
        if (out != nullptr) item = &out->get_ref<nlohmann::json::array_t&>().emplace_back();
        if (!read_value_at(item, refuse_repeated_keys)) return false;
      }
      return ok();
    }
    case '"': {
      if (out == nullptr) return scan_string(nullptr, nullptr);
      std::string text;
      if (!scan_string(&text, nullptr)) return false;
      *out = std::move(text);
      return true;
    }
    case 't':
      if (!scan_literal("true")) return false;
      if (out != nullptr) *out = true;
      return true;
    case 'f':
      if (!scan_literal("false")) return false;
      if (out != nullptr) *out = false;
      return true;
    case 'n':
      if (!scan_literal("null")) return false;
      if (out != nullptr) *out = nullptr;
      return true;
    default: {
      const char c = peek();
      // Anything that cannot start a number fails here, including '\0' at the end of the text.
      if (c != '-' && !is_digit(static_cast<unsigned char>(c))) return fail();
      return scan_number(out);
    }
  }
}

bool JsonCursor::read_value(nlohmann::json& out) {
  return read_value_at(&out, true);
}

bool JsonCursor::skip_value() {
  return read_value_at(nullptr, false);
}

bool JsonCursor::finish() {
  if (failed_) return false;
  skip_white_space();
  // Trailing white space is allowed, but any other byte after the value fails.
  return pos_ == text_.size() ? true : fail();
}

}  // namespace zx
