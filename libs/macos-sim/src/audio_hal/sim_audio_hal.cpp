#include "audio_hal/sim_audio_hal.hpp"

namespace zx {
namespace {

void put_u32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

}  // namespace

std::string audio_buffer_list_bytes(const std::vector<std::uint32_t>& channel_counts) {
  std::string out;
  put_u32(out, static_cast<std::uint32_t>(channel_counts.size()));
  put_u32(out, 0);  // padding before the first buffer's pointer-aligned fields
  for (const std::uint32_t channels : channel_counts) {
    put_u32(out, channels);
    put_u32(out, 4096);   // data size
    out.append(8, '\0');  // data pointer
  }
  return out;
}

std::expected<std::vector<std::uint32_t>, std::int32_t> SimAudioHal::device_ids() {
  std::lock_guard lock(mutex_);
  if (list_error_) return std::unexpected(*list_error_);
  std::vector<std::uint32_t> ids;
  for (const SimAudioDevice& d : devices_) ids.push_back(d.id);
  return ids;
}

std::optional<std::string> SimAudioHal::device_string_property(std::uint32_t device, std::uint32_t selector) {
  std::lock_guard lock(mutex_);
  for (const SimAudioDevice& d : devices_) {
    if (d.id != device) continue;
    if (selector == kAudioDevicePropertyDeviceUid) return d.uid;
    if (selector == kAudioObjectPropertyName) return d.name;
  }
  return std::nullopt;
}

std::expected<std::string, std::int32_t> SimAudioHal::output_stream_configuration(std::uint32_t device) {
  std::lock_guard lock(mutex_);
  for (const SimAudioDevice& d : devices_) {
    if (d.id == device) return d.output_configuration;
  }
  return std::unexpected(560947818);  // the "no such object" status
}

void SimAudioHal::set_devices(std::vector<SimAudioDevice> devices) {
  std::lock_guard lock(mutex_);
  devices_ = std::move(devices);
}

void SimAudioHal::set_device_list_error(std::optional<std::int32_t> error) {
  std::lock_guard lock(mutex_);
  list_error_ = error;
}

}  // namespace zx
