#include "hid/vendor_voice_receiver.hpp"

#include <algorithm>
#include <array>
#include <string>

#include "base/sha256.hpp"
#include "hid/report_descriptor.hpp"
#include "util/utf8.hpp"

namespace zx {
namespace {

// SHA-256 of the two receiver report maps we ship support for (with and without the microphone
// control output report); they are accepted without parsing. Other revisions pass by their layout.
constexpr std::array<std::string_view, 2> kKnownDescriptorDigests = {
    "9211d07a1d7fa76d6b7053df92d683d64b0bb4e2fcfcd6a6629988393bcb8ecd",
    "ab1ec84959995357b526223f6dd328577a741bf83a6bf43d33a92813b6d1b336",
};

constexpr uint8_t kMicControlReport = 0xF8;
constexpr uint8_t kVoiceReport = 0xFC;
constexpr uint8_t kVoiceStatusReport = 0xF9;

}  // namespace

bool is_vendor_voice_receiver(std::string_view name, std::span<const uint8_t> descriptor) {
  const std::string_view trimmed = trim_white_space(name);
  if (trimmed.size() < 8 || trimmed.find('_') == std::string_view::npos) return false;

  const std::string digest =
      sha256_hex(std::string_view(reinterpret_cast<const char*>(descriptor.data()), descriptor.size()));
  if (std::ranges::find(kKnownDescriptorDigests, digest) != kKnownDescriptorDigests.end()) return true;

  const auto map = parse_report_descriptor(descriptor);
  if (!map) return false;
  return map->uses_report_ids && map->collections.contains({1, 6}) && map->collections.contains({12, 1}) &&
         lookup_report_field(*map, kMicControlReport) == 160 &&
         lookup_report_field(*map, kVoiceReport) == 160 && lookup_report_field(*map, kVoiceStatusReport) == 8;
}

}  // namespace zx
