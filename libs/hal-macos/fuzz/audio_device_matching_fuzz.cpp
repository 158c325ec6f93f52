// Random device tables (UIDs and names of any bytes, or unreadable; stream configurations of any bytes, or
// failing) and a random output-device name: the feed device found can play audio, has the UID reported,
// and matches the name as asked; readiness agrees with it; a start and stop of the bridge on that table
// never leaves a queue running.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "audio_bridge/audio_bridge.hpp"
#include "audio_bridge/audio_devices.hpp"
#include "audio_hal/sim_audio_hal.hpp"
#include "base/clock.hpp"
#include "util/base64.hpp"
#include "util/utf8.hpp"
#include "validation/legacy_voice_settings.hpp"

namespace {

class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : rest_(reinterpret_cast<const char*>(data), size) {}
  std::uint8_t byte() {
    if (rest_.empty()) return 0;
    const auto b = static_cast<std::uint8_t>(rest_.front());
    rest_.remove_prefix(1);
    return b;
  }
  std::string text() {
    const std::size_t n = std::min<std::size_t>(byte() % 24, rest_.size());
    std::string out(rest_.substr(0, n));
    rest_.remove_prefix(n);
    return out;
  }
  // A UID or name: unreadable, one of a few real ones, or random bytes.
  std::optional<std::string> label() {
    switch (byte() % 5) {
      case 0:
        return std::nullopt;
      case 1:
        return std::string(zx::kVirtualMicUid);
      case 2:
        return std::string(zx::kVirtualMicName);
      default:
        return text();
    }
  }

 private:
  std::string_view rest_;
};

class NoWaitClock final : public zx::Clock {
 public:
  std::uint64_t now_ms() const override { return now_; }
  void sleep_ms(std::uint64_t ms) override { now_ += ms; }

 private:
  std::uint64_t now_ = 0;
};

bool matches(const std::string& asked, const std::optional<std::string>& text) {
  if (!text) return false;
  const std::string_view trimmed = zx::trim_white_space(asked);
  return zx::ascii_iequals(*text, trimmed) ||
         zx::ascii_iequals(*text, zx::decode_output_device_setting(trimmed));
}

// No name, random text, or a device's UID or name as a user might store it: in other letter case, with
// blanks around it, or (a UID) in the older Base64 form.
std::optional<std::string> pick_name(Input& in, const std::vector<zx::SimAudioDevice>& devices) {
  const std::uint8_t mode = in.byte() % 4;
  if (mode == 0) return std::nullopt;
  if (mode == 1 || devices.empty()) return in.text();
  const zx::SimAudioDevice& device = devices[in.byte() % devices.size()];
  const std::optional<std::string>& label = in.byte() % 2 == 0 ? device.uid : device.name;
  std::string text = label.value_or("");
  if (mode == 3) return zx::encode_base64(text);
  for (char& c : text) {
    if (in.byte() % 2 == 0 && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return std::string(in.byte() % 3, ' ') + text + std::string(in.byte() % 3, '\t');
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input in(data, size);
  std::vector<zx::SimAudioDevice> devices;
  const int count = in.byte() % 6;
  for (int i = 0; i < count; ++i) {
    zx::SimAudioDevice device;
    device.id = in.byte() % 8;  // ids may repeat or be 0
    device.uid = in.label();
    device.name = in.label();
    const std::uint8_t kind = in.byte() % 4;
    if (kind == 0) device.output_configuration = std::unexpected(-1);
    if (kind == 1) device.output_configuration = zx::audio_buffer_list_bytes({in.byte() % 3u});
    if (kind >= 2) device.output_configuration = in.text();
    devices.push_back(std::move(device));
  }
  const std::optional<std::string> name = pick_name(in, devices);

  zx::SimAudioHal hal;
  hal.set_devices(devices);
  hal.set_default_input(in.byte() % 8);
  const auto found = zx::find_output_device(hal, name);
  const bool named = name && !zx::trim_white_space(*name).empty();
  if (!named && found != zx::find_virtual_mic_device(hal)) std::abort();
  if (found) {
    const auto uid = zx::read_device_string_property(hal, found->id, zx::kAudioDevicePropertyDeviceUid);
    if (uid != found->uid) std::abort();
    if (named) {
      if (!zx::device_has_output_channels(hal, found->id)) std::abort();
      const auto device_name = zx::read_device_string_property(hal, found->id, zx::kAudioObjectPropertyName);
      if (!matches(*name, uid) && !matches(*name, device_name)) std::abort();
    }
  }
  if (zx::virtual_mic_readiness(hal, name).has_value() != found.has_value()) std::abort();

  NoWaitClock clock;
  {
    zx::AudioBridge bridge(hal, clock);
    const bool started = bridge.start_virtual_mic_feed(in.byte() % 2 == 0, name, 0.0f).has_value();
    if (started != (hal.running_queues() == 1)) std::abort();
    (void)bridge.push_feed_pcm({data, size});
    hal.pump(2);
    (void)bridge.stop_virtual_mic_feed();
  }
  if (hal.running_queues() != 0 || hal.queues_created() != hal.queues_disposed()) std::abort();
  return 0;
}
