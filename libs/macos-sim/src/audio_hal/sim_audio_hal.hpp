#pragma once

// The in-memory twin of the audio hardware port: scripted devices with their strings and raw stream
// configurations.

#include <map>
#include <mutex>

#include "audio_hal/audio_hal.hpp"

namespace zx {

struct SimAudioDevice {
  std::uint32_t id = 0;
  std::optional<std::string> uid;
  std::optional<std::string> name;
  // Raw bytes, or the error status of the call.
  std::expected<std::string, std::int32_t> output_configuration = std::string();
};

// An audio buffer list with one buffer per channel count, as the system lays it out on 64-bit Macs.
std::string audio_buffer_list_bytes(const std::vector<std::uint32_t>& channel_counts);

class SimAudioHal final : public AudioHal {
 public:
  std::expected<std::vector<std::uint32_t>, std::int32_t> device_ids() override;
  std::optional<std::string> device_string_property(std::uint32_t device, std::uint32_t selector) override;
  std::expected<std::string, std::int32_t> output_stream_configuration(std::uint32_t device) override;

  void set_devices(std::vector<SimAudioDevice> devices);
  void set_device_list_error(std::optional<std::int32_t> error);

 private:
  std::mutex mutex_;
  std::vector<SimAudioDevice> devices_;
  std::optional<std::int32_t> list_error_;
};

}  // namespace zx
