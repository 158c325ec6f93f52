#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace zx {

// Layout of the text a JsonWriter produces.
//  Pretty: two-space indent, "key": value, one entry per line, "{}" / "[]" when empty, no final newline.
//  Compact: no white space at all.
enum class JsonStyle { Pretty, Compact };

// Our own JSON text writer. Records are written field by field in the order the caller emits them;
// free JSON values (value_json) are written with their object keys in ascending byte order at every
// level. Commas, line breaks and indentation are placed automatically. Strings are written as UTF-8
// without escaping anything but '"', '\\' and control characters below U+0020. Writing cannot fail.
class JsonWriter {
 public:
  explicit JsonWriter(JsonStyle style = JsonStyle::Pretty);

  JsonStyle style() const { return style_; }

  // Room for `bytes` of text, so that a large document is not copied while it grows.
  void reserve(std::size_t bytes) { out_.reserve(bytes); }

  void begin_object();
  void end_object();
  void begin_array();
  void end_array();

  // The key of the next object entry; the value call that follows completes the entry.
  void key(std::string_view name);

  void value_string(std::string_view text);
  void value_bool(bool value);
  void value_null();
  void value_uint(std::uint64_t value);
  void value_int(std::int64_t value);
  // Shortest round-trip decimal form, ".0" on whole numbers, null when not finite.
  void value_double(double value);
  // Printed from the float's own shortest form (12.1f gives 12.1, not 12.100000381469727).
  void value_float(float value);
  // Any JSON value, object keys in ascending byte order at every level.
  void value_json(const nlohmann::json& value);

  // Convenience: key(name) followed by the value.
  void entry_string(std::string_view name, std::string_view text);
  void entry_bool(std::string_view name, bool value);
  void entry_uint(std::string_view name, std::uint64_t value);
  void entry_json(std::string_view name, const nlohmann::json& value);

  // The text written so far.
  const std::string& text() const { return out_; }
  std::string take() { return std::move(out_); }

 private:
  struct Level {
    bool is_object = false;
    bool empty = true;
  };
  void before_value();
  void newline_indent(std::size_t depth);

  JsonStyle style_;
  std::string out_;
  std::vector<Level> stack_;
  bool after_key_ = false;
};

// Appends `text` as a JSON string literal (with quotes) in the escaping described above.
void append_json_string(std::string& out, std::string_view text);

// Shortest round-trip decimal text of a double: "12.0", "0.35", "1e21", "1.5e-7"; "null" when not finite.
std::string format_json_double(double value);
// The same for a 32-bit float, from the float's own shortest digits.
std::string format_json_float(float value);

// A whole JSON value as text in the given style (keys in ascending byte order).
std::string json_to_text(const nlohmann::json& value, JsonStyle style);
inline std::string json_to_pretty(const nlohmann::json& value) {
  return json_to_text(value, JsonStyle::Pretty);
}
inline std::string json_to_compact(const nlohmann::json& value) {
  return json_to_text(value, JsonStyle::Compact);
}

}  // namespace zx
