/*
 * Builds the arguments for the HID remapping tool and runs it. Each key id becomes a 64-bit source
 * (page in the high 32 bits, usage in the low 32). A set drops repeats and sorts the sources. Each
 * source then becomes one mapping entry whose destination is the no-key value. The device filter
 * and the mapping are compact JSON strings passed after "--matching" and "--set".
 * apply_hidutil_mapping runs the tool under the backend's tool root and reports a start failure or
 * a failed exit through one message template.
 */
#include "backend/hidutil_mapping.hpp"

#include <set>

#include "backend/mac_backend_messages.hpp"
#include "json/json_writer.hpp"
#include "model/key_ids.hpp"
#include "process/process_runner.hpp"
#include "util/message_template.hpp"

namespace zx {
namespace {

constexpr std::uint32_t kKeyboardPage = 7;
constexpr std::uint32_t kButtonPage = 9;
constexpr std::uint32_t kConsumerPage = 12;

// Page 7 with usage 4 packs to (7 << 32) + 4 = 30064771076. Only usages 1..65535 pass, so the
// usage never spills into the page bits.
std::optional<std::uint64_t> mapping_source(std::string_view key_id) {
  const auto parsed = parse_hid_key_id(key_id);
  if (!parsed) return std::nullopt;
  const auto [page, usage] = *parsed;
  if (page != kKeyboardPage && page != kButtonPage && page != kConsumerPage) return std::nullopt;
  if (usage < 1 || usage > 0xFFFF) return std::nullopt;
  return (static_cast<std::uint64_t>(page) << 32) + usage;
}

}  // namespace

std::vector<std::string> hidutil_arguments(std::uint16_t vendor, std::uint16_t product,
                                           std::span<const std::string> key_ids) {
  JsonWriter filter(JsonStyle::Compact);
  filter.begin_object();
  filter.entry_uint("ProductID", product);
  filter.entry_uint("VendorID", vendor);
  filter.end_object();

  // Besides dropping repeats, the set makes the output text the same for any order of the same key
  // ids.
  std::set<std::uint64_t> sources;
  for (const std::string& id : key_ids) {
    if (const auto source = mapping_source(id)) sources.insert(*source);
  }
  JsonWriter mapping(JsonStyle::Compact);
  mapping.begin_object();
  mapping.key("UserKeyMapping");
  mapping.begin_array();
  for (const std::uint64_t source : sources) {
    mapping.begin_object();
    mapping.entry_uint("HIDKeyboardModifierMappingDst", kHidutilNoKey);
    mapping.entry_uint("HIDKeyboardModifierMappingSrc", source);
    mapping.end_object();
  }
  // With no usable key ids the array is empty, so the tool is given an empty UserKeyMapping.
  mapping.end_array();
  mapping.end_object();
  return {"property", "--matching", filter.take(), "--set", mapping.take()};
}

BackendStatus apply_hidutil_mapping(const MacPorts& ports, std::uint16_t vendor, std::uint16_t product,
                                    std::span<const std::string> key_ids) {
  auto run = run_process(ports.tools.path(kHidutilTool), hidutil_arguments(vendor, product, key_ids));
  // A tool that cannot be started and one that exits unsuccessfully share a message and differ
  // only in the detail.
  if (!run) return std::unexpected(fill_message(mac_msg::kHidutilFailed, {run.error()}));
  if (!run->succeeded()) {
    return std::unexpected(
        fill_message(mac_msg::kHidutilFailed, {"exit status " + exit_description(run->exited, run->status)}));
  }
  return {};
}

}  // namespace zx
