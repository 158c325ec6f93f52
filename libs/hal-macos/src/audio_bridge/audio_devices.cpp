/*
 * Reads the device list and string properties through the HAL port, parses a raw output stream
 * configuration to tell whether a device can play, and picks the device the bridge feeds.
 * find_output_device hands an absent or blank name to find_virtual_mic_device; for any other name
 * it keeps only devices with output channels and a readable UID, then compares their lowercased
 * UID or name with the trimmed setting and its decoded form. Each property is cut at its first NUL
 * and dropped when it is not valid UTF-8, so a device with such a UID is skipped rather than
 * matched.
 */
#include "audio_bridge/audio_devices.hpp"

#include <algorithm>

#include "util/utf8.hpp"
#include "validation/legacy_voice_settings.hpp"

namespace zx {
namespace {

// An audio buffer list: a 32-bit buffer count, then (aligned to 8) one 16-byte record per buffer whose
// first 32 bits are its channel count.
constexpr std::size_t kFirstBufferOffset = 8;
constexpr std::size_t kBufferSize = 16;

// Assembles a little-endian value: byte at+3 is shifted in first and ends in the high bits, so
// bytes 02 00 00 00 give 2. The caller must make sure four bytes exist from `at`.
std::uint32_t read_u32(std::string_view bytes, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i)
    v = (v << 8) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
  return v;
}

// A substring test, so a name that merely contains either constant counts as the virtual
// microphone.
bool is_named_virtual_mic(std::string_view name) {
  return name.find(kVirtualMicName) != std::string_view::npos ||
         name.find(kVirtualMicFeedName) != std::string_view::npos;
}

}  // namespace

std::vector<std::uint32_t> list_audio_device_ids(AudioHal& hal) {
  auto ids = hal.device_ids();
  // A failed read and an empty list look the same to every caller.
  if (!ids) return {};
  return *ids;
}

std::optional<std::string> read_device_string_property(AudioHal& hal, std::uint32_t device,
                                                       std::uint32_t selector) {
  auto text = hal.device_string_property(device, selector);
  if (!text) return std::nullopt;
  // Bytes after the first NUL are discarded, so "abc" followed by padding NULs becomes "abc"
  // before the UTF-8 check.
  if (const std::size_t nul = text->find('\0'); nul != std::string::npos) text->resize(nul);
  if (!is_valid_utf8(*text)) return std::nullopt;
  return text;
}

bool stream_configuration_has_channels(std::string_view bytes) {
  if (bytes.size() < 4) return false;
  const std::uint32_t count = read_u32(bytes, 0);
  // The count comes from the data and may be huge; 64-bit arithmetic keeps i * 16 from wrapping,
  // and the size check stops the loop. With 24 bytes and a count of 2, the first record (8 to 24)
  // fits, the second would end at 40 and ends the loop.
  for (std::uint64_t i = 0; i < count; ++i) {
    const std::uint64_t at = kFirstBufferOffset + i * kBufferSize;
    if (at + kBufferSize > bytes.size()) break;  // the list claims more buffers than the data holds
    if (read_u32(bytes, static_cast<std::size_t>(at)) != 0) return true;
  }
  return false;
}

bool device_has_output_channels(AudioHal& hal, std::uint32_t device) {
  auto bytes = hal.output_stream_configuration(device);
  // A configuration that cannot be read counts as no output channels.
  return bytes && stream_configuration_has_channels(*bytes);
}

std::optional<AudioDeviceMatch> find_virtual_mic_device(AudioHal& hal) {
  // Both passes run over one snapshot of the list; the UID pass comes first, so an exact UID match
  // wins over an earlier device whose name matches.
  const std::vector<std::uint32_t> ids = list_audio_device_ids(hal);
  for (const std::uint32_t id : ids) {
    auto uid = read_device_string_property(hal, id, kAudioDevicePropertyDeviceUid);
    if (uid && *uid == kVirtualMicUid) return AudioDeviceMatch{id, *uid};
  }
  for (const std::uint32_t id : ids) {
    auto name = read_device_string_property(hal, id, kAudioObjectPropertyName);
    if (!name || !is_named_virtual_mic(*name)) continue;
    // A name match whose UID cannot be read is skipped and the search goes on.
    if (auto uid = read_device_string_property(hal, id, kAudioDevicePropertyDeviceUid)) {
      return AudioDeviceMatch{id, *uid};
    }
  }
  return std::nullopt;
}

bool probe_virtual_mic(AudioHal& hal) {
  return find_virtual_mic_device(hal).has_value();
}

std::optional<AudioDeviceMatch> find_output_device(AudioHal& hal, std::optional<std::string_view> name) {
  const std::string_view trimmed = trim_white_space(name.value_or(""));
  if (trimmed.empty()) return find_virtual_mic_device(hal);
  // An older setting stored the device as Base64; either form selects it.
  std::vector<std::string> candidates = {ascii_lower(trimmed)};
  // The decoded form is added only when decoding changed the text, so the list holds one or two
  // lowercase entries.
  if (const std::string decoded = decode_output_device_setting(trimmed); decoded != trimmed)
    candidates.push_back(ascii_lower(decoded));
  const auto is_candidate = [&](const std::optional<std::string>& text) {
    return text && std::ranges::find(candidates, ascii_lower(*text)) != candidates.end();
  };
  for (const std::uint32_t id : list_audio_device_ids(hal)) {
    if (!device_has_output_channels(hal, id)) continue;
    auto uid = read_device_string_property(hal, id, kAudioDevicePropertyDeviceUid);
    if (!uid) continue;  // a device without a readable UID never matches
    // The name is read only when the UID did not match.
    if (is_candidate(uid) || is_candidate(read_device_string_property(hal, id, kAudioObjectPropertyName)))
      return AudioDeviceMatch{id, std::move(*uid)};
  }
  return std::nullopt;
}

}  // namespace zx
