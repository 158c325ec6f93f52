#include "audio_bridge/audio_devices.hpp"

#include <gtest/gtest.h>

#include "audio_hal/sim_audio_hal.hpp"

namespace zx {
namespace {

TEST(StreamConfiguration, CountsOnlyBuffersTheDataHolds) {
  struct Case {
    std::string name;
    std::string bytes;
    bool has_channels;
  };
  const std::string two = audio_buffer_list_bytes({0, 2});
  const std::vector<Case> cases = {
      {"stereo", audio_buffer_list_bytes({2}), true},
      {"second buffer", two, true},
      {"all silent", audio_buffer_list_bytes({0, 0}), false},
      {"no buffers", audio_buffer_list_bytes({}), false},
      {"under four bytes", std::string("\x01\x00\x00", 3), false},
      {"truncated second buffer", two.substr(0, two.size() - 1), false},
      {"count overclaims", std::string("\xff\xff\xff\xff", 4) + audio_buffer_list_bytes({1}).substr(4), true},
      {"count overclaims, nothing there", std::string("\xff\xff\xff\xff\0\0\0\0", 8), false},
  };
  for (const Case& c : cases) EXPECT_EQ(stream_configuration_has_channels(c.bytes), c.has_channels) << c.name;
}

TEST(AudioDevices, FindsTheVirtualMicByUidFirstThenByName) {
  SimAudioHal hal;
  hal.set_devices({
      {1, "speaker", "Speakers", audio_buffer_list_bytes({2})},
      {2, "feed", "Zentravox Audio Feed", audio_buffer_list_bytes({2})},
      {3, "ZentravoxAudioDevice_UID", "Renamed", audio_buffer_list_bytes({0})},
  });
  EXPECT_EQ(find_virtual_mic_device(hal), (AudioDeviceMatch{3, "ZentravoxAudioDevice_UID"}));
  hal.set_devices({
      {1, std::nullopt, "Zentravox Microphone", audio_buffer_list_bytes({2})},  // no UID: passed over
      {2, "feed", "Zentravox Audio Feed", audio_buffer_list_bytes({2})},
  });
  EXPECT_EQ(find_virtual_mic_device(hal), (AudioDeviceMatch{2, "feed"}));
  EXPECT_TRUE(probe_virtual_mic(hal));
  hal.set_devices({{1, "zentravoxaudiodevice_uid", "zentravox microphone", audio_buffer_list_bytes({2})}});
  EXPECT_FALSE(probe_virtual_mic(hal));  // both tests are case-sensitive
  hal.set_device_list_error(-1);
  EXPECT_TRUE(list_audio_device_ids(hal).empty());
}

TEST(AudioDevices, StringPropertiesAreCutAtNulAndMustBeUtf8) {
  SimAudioHal hal;
  hal.set_devices({{1, std::string("uid\0junk", 8), "bad\xff", audio_buffer_list_bytes({2})}});
  EXPECT_EQ(read_device_string_property(hal, 1, kAudioDevicePropertyDeviceUid), "uid");
  EXPECT_EQ(read_device_string_property(hal, 1, kAudioObjectPropertyName), std::nullopt);
  EXPECT_EQ(read_device_string_property(hal, 9, kAudioObjectPropertyName), std::nullopt);
  EXPECT_TRUE(device_has_output_channels(hal, 1));
  EXPECT_FALSE(device_has_output_channels(hal, 9));
}

}  // namespace
}  // namespace zx
