#pragma once

// The audio devices as the bridge into the virtual microphone and the output listing see them: the device
// list, a device's UID and name, whether it can play audio, and which device is the virtual microphone.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "audio_hal/audio_hal.hpp"

namespace zx {

inline constexpr std::string_view kVirtualMicUid = "ZentravoxAudioDevice_UID";
inline constexpr std::string_view kVirtualMicName = "Zentravox Microphone";
inline constexpr std::string_view kVirtualMicFeedName = "Zentravox Audio Feed";

// All device ids in the system's order; empty when the list cannot be read.
std::vector<std::uint32_t> list_audio_device_ids(AudioHal& hal);

// A string property ('uid ' or 'lnam') cut at its first NUL; nothing when it cannot be read or is not valid
// UTF-8.
std::optional<std::string> read_device_string_property(AudioHal& hal, std::uint32_t device,
                                                       std::uint32_t selector);

// Whether a raw output stream configuration lists a buffer with at least one channel. Buffers are examined
// only as far as the data holds them whole; under 4 bytes is no configuration.
bool stream_configuration_has_channels(std::string_view bytes);

// Whether the device can play audio.
bool device_has_output_channels(AudioHal& hal, std::uint32_t device);

// A device the bridge can play into: its id and its UID.
struct AudioDeviceMatch {
  std::uint32_t id = 0;
  std::string uid;
  bool operator==(const AudioDeviceMatch&) const = default;
};

// The device with the virtual microphone's UID; failing that, the first whose name contains one of the
// virtual microphone's names and whose UID can be read.
std::optional<AudioDeviceMatch> find_virtual_mic_device(AudioHal& hal);

// Whether the virtual microphone is installed.
bool probe_virtual_mic(AudioHal& hal);

// The feed device for an output-device setting: without a name (absent or blank) the virtual microphone;
// otherwise the first device that can play audio, has a readable UID, and whose UID or name equals the
// trimmed name, or its decoded form (decode_output_device_setting), in any ASCII letter case.
std::optional<AudioDeviceMatch> find_output_device(AudioHal& hal, std::optional<std::string_view> name);

}  // namespace zx
