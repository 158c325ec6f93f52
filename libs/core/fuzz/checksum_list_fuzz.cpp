// Checksum lists of any bytes: the lookup never crashes and only answers 64 lowercase hex digits.
#include "update/update_value_rules.hpp"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  // The first line is the asset name, the rest the list.
  const auto cut = input.find('\n');
  const auto name = input.substr(0, cut);
  const auto list = cut == std::string_view::npos ? std::string_view() : input.substr(cut + 1);
  for (const auto& found :
       {zx::find_checksum_for_asset(list, name), zx::find_checksum_for_asset(input, "a.pkg")}) {
    if (!found) continue;
    if (found->size() != 64 || found->find_first_not_of("0123456789abcdef") != std::string::npos)
      std::abort();
  }
  return 0;
}
