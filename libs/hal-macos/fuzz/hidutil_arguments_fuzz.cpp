// Any key ids give five arguments whose two JSON texts parse, hold only accepted sources in ascending
// order, each mapped to no key.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "backend/hidutil_mapping.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> ids(1);
  for (size_t i = 4; i < size; ++i) {
    if (data[i] == '\n') {
      ids.emplace_back();
    } else {
      ids.back().push_back(static_cast<char>(data[i]));
    }
  }
  // Bias toward the accepted form so the interesting paths are reached.
  for (auto& id : ids) {
    if (!id.empty() && id[0] == 'h') id = "hid:" + id.substr(1);
  }
  const uint16_t vendor = static_cast<uint16_t>(size > 1 ? data[0] | (data[1] << 8) : 0);
  const uint16_t product = static_cast<uint16_t>(size > 3 ? data[2] | (data[3] << 8) : 0);
  const auto args = zx::hidutil_arguments(vendor, product, ids);
  if (args.size() != 5 || args[0] != "property" || args[1] != "--matching" || args[3] != "--set")
    std::abort();
  const auto filter = nlohmann::json::parse(args[2], nullptr, false);
  const auto mapping = nlohmann::json::parse(args[4], nullptr, false);
  if (filter.is_discarded() || mapping.is_discarded()) std::abort();
  if (filter["VendorID"] != vendor || filter["ProductID"] != product) std::abort();
  uint64_t last = 0;
  for (const auto& entry : mapping["UserKeyMapping"]) {
    const uint64_t src = entry["HIDKeyboardModifierMappingSrc"];
    const uint64_t page = src >> 32;
    const uint64_t usage = src & 0xFFFFFFFFu;
    if (src <= last || (page != 7 && page != 9 && page != 12) || usage < 1 || usage > 0xFFFF) std::abort();
    if (entry["HIDKeyboardModifierMappingDst"] != zx::kHidutilNoKey) std::abort();
    last = src;
  }
  return 0;
}
