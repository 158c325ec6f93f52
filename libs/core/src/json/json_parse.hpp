#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace zx {

// Nesting deeper than this is refused when parsing, so that readers of nested records stay within a
// bounded stack.
inline constexpr int kJsonMaxDepth = 128;

// How deeply arrays and objects nest in well-formed JSON text (0 for a lone scalar), counted as the
// parsers count against kJsonMaxDepth.
int json_text_depth(std::string_view text);

// Parses JSON text into a value. A key given twice in one object keeps its last value. Never throws;
// the error is a readable text ("... at line L column C").
std::expected<nlohmann::json, std::string> parse_json(std::string_view text);

// Like parse_json, but every object that held a key more than once additionally carries a mark entry
// (kJsonDuplicateMarkKey -> the first repeated key). Readers of records that must refuse repeated keys
// ask json_duplicate_key(); every other reader ignores the mark. The mark key is not valid UTF-8, so
// it can never come from a parsed document. Values kept verbatim (settings, payloads) must be passed
// through strip_duplicate_marks() before they are stored or written.
std::expected<nlohmann::json, std::string> parse_json_marking_duplicates(std::string_view text);

inline constexpr std::string_view kJsonDuplicateMarkKey =
    "\xff\xfe"
    "duplicate";

// True for the mark key.
bool is_duplicate_mark(std::string_view key);

// The first key given twice in this object, when it was parsed by parse_json_marking_duplicates.
std::optional<std::string> json_duplicate_key(const nlohmann::json& object);

// The first repeated key found at any level, when the value was parsed by parse_json_marking_duplicates.
std::optional<std::string> first_duplicate_key(const nlohmann::json& value);

// Removes every mark at every level.
void strip_duplicate_marks(nlohmann::json& value);
nlohmann::json without_duplicate_marks(nlohmann::json value);

}  // namespace zx
