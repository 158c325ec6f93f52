/*
 * Builds the error texts used when reading typed fields, and the readers that return them. Each
 * reader checks the JSON type first and then the range. It returns either the value or a text from
 * invalid_type or invalid_value, and both of those name the found value through describe. one_of
 * and backticked shape the lists of expected names. find, expect_object and refuse_duplicates do
 * the object-level checks; refuse_duplicates relies on the mark that parse_json_marking_duplicates
 * leaves in objects.
 */
#include "json/json_fields.hpp"

#include "json/json_parse.hpp"
#include "json/json_writer.hpp"

namespace zx::jsonf {

namespace {

std::string backticked(std::string_view text) {
  std::string out = "`";
  out += text;
  out += "`";
  return out;
}

// "`a`", "`a` or `b`", "one of `a`, `b`, `c`".
std::string one_of(std::span<const std::string_view> names) {
  // An empty span would fall through to the loop and give a bare "one of ", but the callers in
  // this file test for empty lists before calling.
  if (names.size() == 1) return backticked(names[0]);
  if (names.size() == 2) return backticked(names[0]) + " or " + backticked(names[1]);
  std::string out = "one of ";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i) out += ", ";
    out += backticked(names[i]);
  }
  return out;
}

}  // namespace

std::string describe(const Json& value) {
  using T = Json::value_t;
  switch (value.type()) {
    case T::string: {
      std::string out = "string ";
      // The found string is written as an escaped JSON literal, so control characters or
      // ill-formed UTF-8 in the input cannot break the message.
      append_json_string(out, value.get_ref<const std::string&>());
      return out;
    }
    case T::number_integer:
      // Signed and unsigned integers are separate value_t cases, and each is read through its own
      // type. This keeps values above INT64_MAX and negative values exact.
      return "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
    case T::number_unsigned:
      return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
    case T::number_float:
      // Uses the writer's own number text: 2.5 gives `2.5`, 2.0 gives `2.0`, and a non-finite
      // value gives `null`.
      return "floating point `" + format_json_double(value.get<double>()) + "`";
    case T::boolean:
      return value.get<bool>() ? "boolean `true`" : "boolean `false`";
    case T::array:
      return "sequence";
    case T::object:
      return "map";
    case T::null:
    case T::binary:
    case T::discarded:
      // Null and the kinds that parsing does not produce all fall through to the "null" below.
      break;
  }
  return "null";
}

std::string missing_field(std::string_view key) {
  return "missing field " + backticked(key);
}

std::string duplicate_field(std::string_view key) {
  return "duplicate field " + backticked(key);
}

std::string unknown_field(std::string_view key, std::span<const std::string_view> expected) {
  std::string out = "unknown field " + backticked(key);
  if (expected.empty()) return out + ", there are no fields";
  return out + ", expected " + one_of(expected);
}

std::string unknown_variant(std::string_view text, std::span<const std::string_view> expected) {
  std::string out = "unknown variant " + backticked(text);
  if (expected.empty()) return out + ", there are no variants";
  return out + ", expected " + one_of(expected);
}

std::string invalid_type(const Json& found, std::string_view expected) {
  std::string out = "invalid type: " + describe(found) + ", expected ";
  out += expected;
  return out;
}

std::string invalid_value(const Json& found, std::string_view expected) {
  std::string out = "invalid value: " + describe(found) + ", expected ";
  out += expected;
  return out;
}

std::string invalid_length(std::size_t length, std::string_view expected) {
  std::string out = "invalid length " + std::to_string(length) + ", expected ";
  out += expected;
  return out;
}

const Json* find(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(key);
  // The pointer points into `object`, so it is usable only while that object and its entry live.
  return it == object.end() ? nullptr : &*it;
}

std::expected<void, std::string> expect_object(const Json& value, std::string_view what) {
  if (!value.is_object()) return std::unexpected(invalid_type(value, what));
  return {};
}

std::expected<void, std::string> refuse_duplicates(const Json& object) {
  // Only the mark in this object is checked, not marks in nested objects; first_duplicate_key is
  // the one that searches every level.
  if (auto key = json_duplicate_key(object)) return std::unexpected(duplicate_field(*key));
  return {};
}

std::expected<std::string, std::string> read_string(const Json& value) {
  if (!value.is_string()) return std::unexpected(invalid_type(value, "a string"));
  return value.get<std::string>();
}

std::expected<bool, std::string> read_bool(const Json& value) {
  if (!value.is_boolean()) return std::unexpected(invalid_type(value, "a boolean"));
  return value.get<bool>();
}

std::expected<double, std::string> read_f64(const Json& value) {
  // Any JSON number is accepted, integers included, so 5 reads as 5.0.
  if (!value.is_number()) return std::unexpected(invalid_type(value, "f64"));
  return value.get<double>();
}

std::expected<float, std::string> read_f32(const Json& value) {
  if (!value.is_number()) return std::unexpected(invalid_type(value, "f32"));
  // The value is read as a double and then narrowed, so precision beyond float's is rounded away.
  return static_cast<float>(value.get<double>());
}

std::expected<std::vector<std::string>, std::string> read_string_list(const Json& value) {
  if (!value.is_array()) return std::unexpected(invalid_type(value, "a sequence"));
  std::vector<std::string> out;
  out.reserve(value.size());
  // The first item that is not a string fails the whole list, and its error is passed on
  // unchanged, without the item's index.
  for (const auto& item : value) {
    auto text = read_string(item);
    if (!text) return std::unexpected(std::move(text.error()));
    out.push_back(std::move(*text));
  }
  return out;
}

std::expected<std::uint64_t, std::string> read_unsigned_bits(const Json& value, int bits) {
  const std::string name = "u" + std::to_string(bits);
  // For fewer than 64 bits the maximum is 2^bits - 1, so 16 gives 65535. For 64 bits that shift
  // would be out of range, so all ones is used instead.
  const std::uint64_t max = bits >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << bits) - 1;
  // The parser stores non-negative integers as unsigned, so most inputs take this branch. For
  // example, 70000 read as u16 fails with "invalid value: integer `70000`, expected u16".
  if (value.is_number_unsigned()) {
    const auto v = value.get<std::uint64_t>();
    if (v > max) return std::unexpected(invalid_value(value, name));
    return v;
  }
  if (value.is_number_integer()) {
    const auto v = value.get<std::int64_t>();
    // A negative value is out of range for every width.
    if (v < 0 || static_cast<std::uint64_t>(v) > max) return std::unexpected(invalid_value(value, name));
    return static_cast<std::uint64_t>(v);
  }
  // Floats, 2.0 included, and every non-number get "invalid type".
  return std::unexpected(invalid_type(value, name));
}

}  // namespace zx::jsonf
