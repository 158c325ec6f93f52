#pragma once

// Reading typed fields out of parsed JSON values, with the error texts of our JSON reader:
//   missing field `name`
//   duplicate field `kind`
//   unknown field `Kind`, expected one of `kind`, `keys`
//   unknown variant `Bluetooth`, expected one of `USB`, `usb`
//   invalid type: string "x", expected u16
//   invalid value: integer `70000`, expected u16
//   invalid length 5, expected an array of 4 numbers
// Every function returns an error value; none throws.

#include <cstdint>
#include <expected>
#include <initializer_list>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

namespace zx::jsonf {

using Json = nlohmann::json;

// How a value is named in "invalid type" errors: string "x", integer `5`, floating point `2.5`,
// boolean `true`, null, sequence, map.
std::string describe(const Json& value);

std::string missing_field(std::string_view key);
std::string duplicate_field(std::string_view key);
std::string unknown_field(std::string_view key, std::span<const std::string_view> expected);
std::string unknown_variant(std::string_view text, std::span<const std::string_view> expected);
std::string invalid_type(const Json& found, std::string_view expected);
std::string invalid_value(const Json& found, std::string_view expected);
std::string invalid_length(std::size_t length, std::string_view expected);

// The object's value for `key`, or nullptr (also when `object` is not an object).
const Json* find(const Json& object, std::string_view key);

// The value must be an object; `what` names it in the error ("struct Button").
std::expected<void, std::string> expect_object(const Json& value, std::string_view what);
// Fails with "duplicate field" when the object carries a duplicate mark (see json_parse.hpp).
std::expected<void, std::string> refuse_duplicates(const Json& object);

std::expected<std::string, std::string> read_string(const Json& value);
std::expected<bool, std::string> read_bool(const Json& value);
std::expected<double, std::string> read_f64(const Json& value);
std::expected<float, std::string> read_f32(const Json& value);
std::expected<std::vector<std::string>, std::string> read_string_list(const Json& value);

// Unsigned integer of `bits` bits (8, 16, 32 or 64): only JSON integers in range; 2.0 is refused.
std::expected<std::uint64_t, std::string> read_unsigned_bits(const Json& value, int bits);

template <typename T>
std::expected<T, std::string> read_unsigned(const Json& value) {
  static_assert(std::is_unsigned_v<T>);
  auto v = read_unsigned_bits(value, std::numeric_limits<T>::digits);
  if (!v) return std::unexpected(std::move(v.error()));
  return static_cast<T>(*v);
}

// An enumeration text: `accepted` lists every accepted text, `values` the value of each (same length).
// Errors list the accepted texts in their order.
template <typename E>
std::expected<E, std::string> read_enum(const Json& value, std::span<const std::string_view> accepted,
                                        std::span<const E> values) {
  if (!value.is_string()) return std::unexpected(invalid_type(value, "a string"));
  const auto& text = value.get_ref<const std::string&>();
  for (std::size_t i = 0; i < accepted.size() && i < values.size(); ++i) {
    if (accepted[i] == text) return values[i];
  }
  return std::unexpected(unknown_variant(text, accepted));
}

}  // namespace zx::jsonf
