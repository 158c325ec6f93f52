// A drag's "text/uri-list" comes from whichever program the user drags from; reading it must never crash,
// and every path it yields is absolute and free of NUL, and its drop event is valid JSON.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include <nlohmann/json.hpp>

#include "bridge/uri_list.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto paths = zx::read_uri_list(std::string_view(reinterpret_cast<const char*>(data), size));
  for (const auto& path : paths) {
    if (path.empty() || path.front() != '/' || path.find('\0') != std::string::npos) __builtin_trap();
  }
  const auto event = nlohmann::json::parse(zx::drag_event_json("drop", paths), nullptr, false);
  if (event.is_discarded() || event["paths"].size() != paths.size()) __builtin_trap();
  return 0;
}
