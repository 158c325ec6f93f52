// Any bytes written as a JSON string (as a key, a value and inside a free value): the output is valid
// UTF-8 that a strict parser reads back, and well-formed input comes back unchanged.

#include "json/json_parse.hpp"
#include "json/json_writer.hpp"
#include "util/utf8.hpp"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  zx::JsonWriter record(zx::JsonStyle::Compact);
  record.begin_object();
  record.entry_string(text, text);
  record.end_object();
  const std::string free = zx::json_to_pretty(nlohmann::json::array({text}));
  const std::string expected = zx::decode_utf8_lossy(text);
  for (const std::string& out : {record.text(), free}) {
    if (!zx::is_valid_utf8(out)) std::abort();
    if (!zx::parse_json(out)) std::abort();
  }
  auto parsed = zx::parse_json(record.text());
  if (parsed->size() != 1 || parsed->begin().key() != expected || *parsed->begin() != expected) std::abort();
  if ((*zx::parse_json(free))[0] != expected) std::abort();
  return 0;
}
