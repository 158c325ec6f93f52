#pragma once

// The audio hardware layer as the backend reads it: the device list, a device's string properties and
// its output stream configuration. Property selectors are the platform's four-character codes.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace zx {

constexpr std::uint32_t four_char_code(const char (&code)[5]) {
  return (static_cast<std::uint32_t>(static_cast<unsigned char>(code[0])) << 24) |
         (static_cast<std::uint32_t>(static_cast<unsigned char>(code[1])) << 16) |
         (static_cast<std::uint32_t>(static_cast<unsigned char>(code[2])) << 8) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(code[3]));
}

inline constexpr std::uint32_t kAudioDevicePropertyDeviceUid = four_char_code("uid ");
inline constexpr std::uint32_t kAudioObjectPropertyName = four_char_code("lnam");

class AudioHal {
 public:
  virtual ~AudioHal() = default;
  // The ids of all audio devices, or the error status of the size or list query.
  virtual std::expected<std::vector<std::uint32_t>, std::int32_t> device_ids() = 0;
  // A string property as the UTF-8 bytes the conversion produced (not yet checked or cut at a NUL);
  // nothing when the device has no such string.
  virtual std::optional<std::string> device_string_property(std::uint32_t device, std::uint32_t selector) = 0;
  // The raw bytes of the device's output-scope stream configuration (an audio buffer list: a 32-bit buffer
  // count, then per buffer the channel count, the data size and an 8-byte data pointer), or the error status.
  virtual std::expected<std::string, std::int32_t> output_stream_configuration(std::uint32_t device) = 0;
};

}  // namespace zx
