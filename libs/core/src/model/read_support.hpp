#pragma once

// Small helpers shared by the model's readers (not part of the public interface).

#include <expected>
#include <string>
#include <string_view>
#include <utility>

#include "base/try.hpp"
#include "json/json_fields.hpp"

namespace zx::detail {

// Reads `key` into `out` with `read` when present; leaves `out` alone when missing.
template <typename T, typename Read>
std::expected<void, std::string> optional_field(const nlohmann::json& object, std::string_view key, T& out,
                                                Read&& read) {
  if (const nlohmann::json* v = jsonf::find(object, key)) {
    auto r = read(*v);
    if (!r) return std::unexpected(std::move(r.error()));
    out = std::move(*r);
  }
  return {};
}

// Reads `key` into `out` with `read`; a missing key is the reader's missing-field error.
template <typename T, typename Read>
std::expected<void, std::string> required_field(const nlohmann::json& object, std::string_view key, T& out,
                                                Read&& read) {
  const nlohmann::json* v = jsonf::find(object, key);
  if (!v) return std::unexpected(jsonf::missing_field(key));
  auto r = read(*v);
  if (!r) return std::unexpected(std::move(r.error()));
  out = std::move(*r);
  return {};
}

// A JSON array read element by element.
template <typename Read>
auto read_list(const nlohmann::json& value, Read&& read)
    -> std::expected<std::vector<typename std::invoke_result_t<Read, const nlohmann::json&>::value_type>,
                     std::string> {
  using Item = typename std::invoke_result_t<Read, const nlohmann::json&>::value_type;
  if (!value.is_array()) return std::unexpected(jsonf::invalid_type(value, "a sequence"));
  std::vector<Item> out;
  out.reserve(value.size());
  for (const auto& item : value) {
    auto r = read(item);
    if (!r) return std::unexpected(std::move(r.error()));
    out.push_back(std::move(*r));
  }
  return out;
}

inline auto string_reader() {
  return [](const nlohmann::json& v) { return jsonf::read_string(v); };
}
inline auto bool_reader() {
  return [](const nlohmann::json& v) { return jsonf::read_bool(v); };
}
inline auto string_list_reader() {
  return [](const nlohmann::json& v) { return jsonf::read_string_list(v); };
}
template <typename T>
auto unsigned_reader() {
  return [](const nlohmann::json& v) { return jsonf::read_unsigned<T>(v); };
}
// Null means none.
template <typename T>
auto nullable_unsigned_reader() {
  return [](const nlohmann::json& v) -> std::expected<std::optional<T>, std::string> {
    if (v.is_null()) return std::optional<T>{};
    auto r = jsonf::read_unsigned<T>(v);
    if (!r) return std::unexpected(std::move(r.error()));
    return std::optional<T>{*r};
  };
}

}  // namespace zx::detail
