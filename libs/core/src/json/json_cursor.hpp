#pragma once

// A forward reader over JSON bytes, for readers that fill records straight from a document instead of
// building a generic tree first. It accepts exactly the grammar parse_json accepts (white space is
// space, tab, CR and LF; strings must be valid UTF-8 without raw control characters; the same number
// forms and nesting limit), except that it is stricter in three ways: a key given twice in one object
// read with read_value, a number that does not fit its type exactly (an integer beyond 64 bits, a float
// beyond double) and a byte order mark all count as failures. A failure is sticky: every later call
// returns false, and `ok()` tells it apart from the end of an object or array. Callers that meet a
// failure hand the document to the general parser, which gives the error its text.

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "json/json_parse.hpp"

namespace zx {

class JsonCursor {
 public:
  explicit JsonCursor(std::string_view text) : text_(text) {}

  bool ok() const { return !failed_; }
  std::size_t position() const { return pos_; }
  // Back to an earlier position of the same nesting level (from position(), taken before a value).
  void rewind(std::size_t position, int depth) {
    pos_ = position;
    depth_ = depth;
  }
  int depth() const { return depth_; }

  // The first byte of the next value after white space ('{', '[', '"', 't', 'f', 'n', '-' or a digit),
  // or '\0' at the end or after a failure.
  char peek();

  // Objects: begin_object() consumes '{'; each next_member() consumes the separator, the key and ':' and
  // returns true with the key, or consumes '}' and returns false. The key's view stays valid until the
  // next call that reads a key.
  bool begin_object();
  bool next_member(std::string_view& key);

  // Arrays: begin_array() consumes '['; each next_element() consumes the separator and returns true
  // when an element follows, or consumes ']' and returns false.
  bool begin_array();
  bool next_element();

  // Scalars. A value of another type is a failure.
  bool read_string(std::string& out);
  bool read_bool(bool& out);
  bool read_null();
  // A number as parse_json types it: unsigned integer, negative integer or float.
  bool read_number(nlohmann::json& out);

  // Any value as a tree. A key repeated in one of its objects is a failure.
  bool read_value(nlohmann::json& out);
  // Any value, checked and dropped (repeated keys allowed).
  bool skip_value();

  // True when only white space is left.
  bool finish();

 private:
  bool fail() {
    failed_ = true;
    return false;
  }
  // Most calls stand on a token already: only a white-space byte leads to the run skipper.
  void skip_white_space() {
    if (pos_ < text_.size() && static_cast<unsigned char>(text_[pos_]) > ' ') return;
    skip_white_space_run();
  }
  void skip_white_space_run();
  bool expect(char c);
  // At the opening quote: the string's bytes, decoded into `out` (or only checked when `out` is null).
  // Sets `view` to the bytes inside the quotes when they hold no escape.
  bool scan_string(std::string* out, std::string_view* view);
  bool scan_number(nlohmann::json* out);
  bool scan_literal(std::string_view word);
  bool read_value_at(nlohmann::json* out, bool refuse_repeated_keys);
  bool open(char c);
  bool separator(char close);

  std::string_view text_;
  std::size_t pos_ = 0;
  bool failed_ = false;
  int depth_ = 0;
  // Per nesting level: no member or element has been read yet.
  std::array<bool, kJsonMaxDepth + 1> first_{};
  std::string key_buffer_;
};

}  // namespace zx
