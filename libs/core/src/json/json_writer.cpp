/*
 * Writes JSON text, either compact or indented by two spaces per level, and formats numbers and
 * strings for it. Doubles and floats are printed by to_chars in shortest scientific form, split
 * into digits and an exponent, and then laid out in decimal or exponent notation. Strings are
 * copied in runs and escaped byte by byte; when the text is ill-formed UTF-8 they are rewritten
 * through a lossy decoding. JsonWriter keeps a stack of open levels and a flag set after a key.
 * before_value and key insert the commas and line breaks, so callers only pair each begin with its
 * end and write a key before each object member.
 */
#include "json/json_writer.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <system_error>

#include "json/json_parse.hpp"
#include "util/utf8.hpp"

namespace zx {

namespace {

// Splits a shortest scientific text "d.ddde±x" into its digits and the decimal exponent.
struct Decimal {
  bool negative = false;
  // The significant digits only, with no sign and no point.
  std::string digits;
  int exponent = 0;  // value = d.ddd * 10^exponent
};

// Reads to_chars output such as "-1.25e+03", which gives negative, digits "125" and exponent 3.
Decimal split_scientific(const char* first, const char* last) {
  Decimal d;
  const char* p = first;
  if (p != last && *p == '-') {
    d.negative = true;
    ++p;
  }
  for (; p != last && *p != 'e'; ++p) {
    if (*p != '.') d.digits.push_back(*p);
  }
  if (p != last) {
    ++p;
    int exponent = 0;
    // from_chars does not accept a leading '+', so it is stepped over; a '-' is read as part of
    // the number.
    std::from_chars(*p == '+' ? p + 1 : p, last, exponent);
    d.exponent = exponent;
  }
  while (d.digits.size() > 1 && d.digits.back() == '0') d.digits.pop_back();
  return d;
}

// Decimal notation for moderate magnitudes, exponent notation beyond; `max_int_digits` and
// `min_frac_exp` bound the decimal notation.
std::string layout_decimal(const Decimal& d, int max_int_digits, int min_frac_exp) {
  std::string out;
  if (d.negative) out.push_back('-');
  const int n = static_cast<int>(d.digits.size());
  // For 1234.5 the digits are "12345" and the exponent is 3. So kk is 4 and k is -1, and the point
  // goes after four digits: "1234.5".
  const int kk = d.exponent + 1;  // position of the decimal point relative to the digits
  const int k = kk - n;
  // Whole numbers: 1e15 gives kk 16 and k 15, written "1000000000000000.0". 1e16 has kk 17 and
  // falls through to "1e16".
  if (k >= 0 && kk <= max_int_digits) {
    out += d.digits;
    out.append(static_cast<std::size_t>(k), '0');
    out += ".0";
  } else if (kk > 0 && kk <= max_int_digits) {
    out.append(d.digits, 0, static_cast<std::size_t>(kk));
    out.push_back('.');
    out.append(d.digits, static_cast<std::size_t>(kk));
  } else if (kk > min_frac_exp && kk <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-kk), '0');
    out += d.digits;
  } else {
    out.push_back(d.digits[0]);
    if (n > 1) {
      out.push_back('.');
      out.append(d.digits, 1);
    }
    out.push_back('e');
    // The exponent has no '+' and no leading zeros, so 1.5e-7 gives "1.5e-7".
    out += std::to_string(kk - 1);
  }
  return out;
}

}  // namespace

std::string format_json_double(double value) {
  // NaN and the infinities have no JSON form, so they are written as null.
  if (!std::isfinite(value)) return "null";
  char buf[64];
  // Scientific format with no precision gives the shortest text that reads back to the same
  // double.
  auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  return layout_decimal(split_scientific(buf, res.ptr), 16, -5);
}

std::string format_json_float(float value) {
  if (!std::isfinite(value)) return "null";
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  // The float overload gives the shortest text for the float, so 0.1f prints "0.1". Its bounds
  // differ from the double ones: 1e-6f gives "0.000001" and 1e-7f gives "1e-7".
  return layout_decimal(split_scientific(buf, res.ptr), 13, -6);
}

namespace {

// Bytes written as they are: printable ASCII but the quote and the backslash.
constexpr std::array<bool, 256> kVerbatimByte = [] {
  std::array<bool, 256> table{};
  // Bytes below 0x20, the quote, the backslash and every byte from 0x80 are false here. They go to
  // the escape path or the UTF-8 path instead.
  for (int c = 0x20; c < 0x80; ++c) table[static_cast<std::size_t>(c)] = c != '"' && c != '\\';
  return table;
}();

void append_escaped(std::string& out, unsigned char c) {
  static constexpr char kHex[] = "0123456789abcdef";
  switch (c) {
    case '"':
      out += "\\\"";
      break;
    case '\\':
      out += "\\\\";
      break;
    case '\b':
      out += "\\b";
      break;
    case '\f':
      out += "\\f";
      break;
    case '\n':
      out += "\\n";
      break;
    case '\r':
      out += "\\r";
      break;
    case '\t':
      out += "\\t";
      break;
    default:
      out += "\\u00";
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0xf]);
  }
}

// Appends the literal of well-formed UTF-8 `text`; false (with `out` partly written) at the first
// ill-formed sequence. Runs of bytes that need no escape are copied in one piece.
bool append_valid_json_string(std::string& out, std::string_view text) {
  out.push_back('"');
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t run = i;
    while (run < text.size() && kVerbatimByte[static_cast<unsigned char>(text[run])]) ++run;
    // Each non-ASCII byte must start a sequence that utf8_sequence_length accepts. The run then
    // continues over plain bytes, so mixed text is copied in a single append.
    while (run < text.size() && static_cast<unsigned char>(text[run]) >= 0x80) {
      const std::size_t length = utf8_sequence_length(text, run);
      // A zero length marks an ill-formed sequence. `out` keeps the partial literal, and
      // append_json_string cuts it off.
      if (length == 0) return false;
      run += length;
      while (run < text.size() && kVerbatimByte[static_cast<unsigned char>(text[run])]) ++run;
    }
    out.append(text.data() + i, run - i);
    i = run;
    // The run stopped at an ASCII byte that needs escaping, or at the end. That byte is escaped
    // and stepped over, and a new run starts.
    if (i < text.size() && static_cast<unsigned char>(text[i]) < 0x80)
      append_escaped(out, static_cast<unsigned char>(text[i++]));
  }
  out.push_back('"');
  return true;
}

}  // namespace

void append_json_string(std::string& out, std::string_view text) {
  // Saved so that the partial output of a failed first pass can be cut off.
  const std::size_t before = out.size();
  if (append_valid_json_string(out, text)) return;
  // Text from outside (file names, tool output, error texts quoting input) may be ill-formed; the
  // output stays valid UTF-8 with U+FFFD in its place.
  out.resize(before);
  append_valid_json_string(out, decode_utf8_lossy(text));
}

JsonWriter::JsonWriter(JsonStyle style) : style_(style) {}

void JsonWriter::newline_indent(std::size_t depth) {
  out_.push_back('\n');
  out_.append(depth * 2, ' ');
}

// After a key, the value follows the colon directly. At an open level, every value except the
// first gets a leading comma, and pretty output puts each value on its own indented line. At top
// level nothing is added.
void JsonWriter::before_value() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (stack_.empty()) return;
  Level& top = stack_.back();
  if (!top.empty) out_.push_back(',');
  // The indent is two spaces per open level, so the members of a top-level object start after two
  // spaces.
  if (style_ == JsonStyle::Pretty) newline_indent(stack_.size());
  top.empty = false;
}

// Writes the same separator that before_value would, then sets after_key_ so the next value adds
// nothing.
void JsonWriter::key(std::string_view name) {
  if (!stack_.empty()) {
    Level& top = stack_.back();
    if (!top.empty) out_.push_back(',');
    if (style_ == JsonStyle::Pretty) newline_indent(stack_.size());
    top.empty = false;
  }
  append_json_string(out_, name);
  out_ += style_ == JsonStyle::Pretty ? ": " : ":";
  after_key_ = true;
}

void JsonWriter::begin_object() {
  before_value();
  out_.push_back('{');
  stack_.push_back({true, true});
}

void JsonWriter::end_object() {
  // An end with no open level is ignored.
  if (stack_.empty()) return;
  const bool empty = stack_.back().empty;
  stack_.pop_back();
  // The closing bracket goes on a line at the parent's depth. An empty container stays "{}" with
  // no line break.
  if (!empty && style_ == JsonStyle::Pretty) newline_indent(stack_.size());
  out_.push_back('}');
}

void JsonWriter::begin_array() {
  before_value();
  out_.push_back('[');
  stack_.push_back({false, true});
}

void JsonWriter::end_array() {
  if (stack_.empty()) return;
  const bool empty = stack_.back().empty;
  stack_.pop_back();
  if (!empty && style_ == JsonStyle::Pretty) newline_indent(stack_.size());
  out_.push_back(']');
}

void JsonWriter::value_string(std::string_view text) {
  before_value();
  append_json_string(out_, text);
}

void JsonWriter::value_bool(bool value) {
  before_value();
  out_ += value ? "true" : "false";
}

void JsonWriter::value_null() {
  before_value();
  out_ += "null";
}

void JsonWriter::value_uint(std::uint64_t value) {
  before_value();
  out_ += std::to_string(value);
}

void JsonWriter::value_int(std::int64_t value) {
  before_value();
  out_ += std::to_string(value);
}

void JsonWriter::value_double(double value) {
  before_value();
  out_ += format_json_double(value);
}

void JsonWriter::value_float(float value) {
  before_value();
  out_ += format_json_float(value);
}

void JsonWriter::value_json(const nlohmann::json& value) {
  using T = nlohmann::json::value_t;
  switch (value.type()) {
    case T::object:
      begin_object();
      // The object's map is ordered by std::string comparison, which is byte order.
      for (auto it = value.begin(); it != value.end(); ++it) {
        // The duplicate mark is skipped, so text written from a marked value never contains the
        // mark key.
        if (is_duplicate_mark(it.key())) continue;
        key(it.key());
        value_json(it.value());
      }
      end_object();
      break;
    case T::array:
      begin_array();
      for (const auto& v : value) value_json(v);
      end_array();
      break;
    case T::string:
      value_string(value.get_ref<const std::string&>());
      break;
    case T::boolean:
      value_bool(value.get<bool>());
      break;
    case T::number_integer:
      value_int(value.get<std::int64_t>());
      break;
    case T::number_unsigned:
      value_uint(value.get<std::uint64_t>());
      break;
    case T::number_float:
      value_double(value.get<double>());
      break;
    // Null, binary and discarded values are all written as null.
    case T::null:
    case T::binary:
    case T::discarded:
      value_null();
      break;
  }
}

void JsonWriter::entry_string(std::string_view name, std::string_view text) {
  key(name);
  value_string(text);
}

void JsonWriter::entry_bool(std::string_view name, bool value) {
  key(name);
  value_bool(value);
}

void JsonWriter::entry_uint(std::string_view name, std::uint64_t value) {
  key(name);
  value_uint(value);
}

void JsonWriter::entry_json(std::string_view name, const nlohmann::json& value) {
  key(name);
  value_json(value);
}

// Writes one whole value into a fresh writer and returns the text it built.
std::string json_to_text(const nlohmann::json& value, JsonStyle style) {
  JsonWriter writer(style);
  writer.value_json(value);
  return writer.take();
}

}  // namespace zx
