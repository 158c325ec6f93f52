/*
 * Tests the audio device helpers against a SimAudioHal whose device table each test loads with
 * set_devices. They cover deciding from raw buffer-list bytes whether a device has channels,
 * finding the virtual mic, reading string properties and matching an output device by UID, name or
 * Base64. A later set_devices in the same test replaces the whole table, so each lookup sees only
 * the devices set just before it.
 */
#include "audio_bridge/audio_devices.hpp"

#include <gtest/gtest.h>

#include "audio_hal/sim_audio_hal.hpp"

namespace zx {
namespace {

// The cases show the rule: the result is true only if a buffer lying wholly inside the bytes
// reports channels. A count larger than the buffers present is cut to what is there, so one real
// 1-channel buffer still gives true. Input under four bytes, or a second buffer short by one byte,
// gives false.
TEST(StreamConfiguration, CountsOnlyBuffersTheDataHolds) {
  struct Case {
    std::string name;
    std::string bytes;
    bool has_channels;
  };
  // Built once so the truncated case can drop exactly its last byte.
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

// Device 3 has zero channels yet is found, so this search does not ask for channels; a UID match
// beats the name match held by device 2.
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
  // A failing device-list query yields an empty list, not an error.
  hal.set_device_list_error(-1);
  EXPECT_TRUE(list_audio_device_ids(hal).empty());
}

// The UID "uid\0junk" reads as "uid". A name with a byte that is not valid UTF-8 reads as nullopt,
// like any property of the unknown id 9.
TEST(AudioDevices, StringPropertiesAreCutAtNulAndMustBeUtf8) {
  SimAudioHal hal;
  hal.set_devices({{1, std::string("uid\0junk", 8), "bad\xff", audio_buffer_list_bytes({2})}});
  EXPECT_EQ(read_device_string_property(hal, 1, kAudioDevicePropertyDeviceUid), "uid");
  EXPECT_EQ(read_device_string_property(hal, 1, kAudioObjectPropertyName), std::nullopt);
  EXPECT_EQ(read_device_string_property(hal, 9, kAudioObjectPropertyName), std::nullopt);
  EXPECT_TRUE(device_has_output_channels(hal, 1));
  EXPECT_FALSE(device_has_output_channels(hal, 9));
}

// No name, or a blank one, falls back to the virtual mic's UID (device 4). Devices with no
// channels or no readable UID are never chosen. Device 5 shares device 3's name, but the lower id
// wins.
TEST(AudioDevices, FindsTheOutputDeviceByUidOrNameInAnyCaseOrFromItsStoredBase64) {
  SimAudioHal hal;
  hal.set_devices({
      {1, "BuiltInMicrophoneDevice", "MacBook Pro Microphone", audio_buffer_list_bytes({0})},
      {2, std::nullopt, "Studio Display", audio_buffer_list_bytes({2})},
      {3, "AppleUSBAudioEngine:Focusrite:Scarlett:1", "Scarlett 2i2", audio_buffer_list_bytes({2})},
      {4, "ZentravoxAudioDevice_UID", "Zentravox Microphone", audio_buffer_list_bytes({2})},
      {5, "dup", "Scarlett 2i2", audio_buffer_list_bytes({2})},
  });
  struct Case {
    std::optional<std::string> name;
    std::optional<std::uint32_t> id;
  };
  const std::vector<Case> cases = {
      {std::nullopt, 4},
      {" \t ", 4},                                                      // blanks are no name
      {"appleusbaudioengine:focusrite:scarlett:1", 3},                  // UID in other letter case
      {"  SCARLETT 2I2 ", 3},                                           // name, trimmed; the first match wins
      {"QXBwbGVVU0JBdWRpb0VuZ2luZTpGb2N1c3JpdGU6U2NhcmxldHQ6MQ==", 3},  // Base64 of the UID
      {"MacBook Pro Microphone", std::nullopt},                         // cannot play audio
      {"Studio Display", std::nullopt},                                 // no readable UID
      {"Zentravox", std::nullopt},                                      // names match whole, not in part
      {std::string("Scarlett 2i2\0", 13), std::nullopt},                // a NUL is part of the name asked for
  };
  for (const Case& c : cases) {
    const auto found = find_output_device(hal, c.name);
    // Only ids are compared; the asked name labels a failing case.
    EXPECT_EQ(found ? std::optional(found->id) : std::nullopt, c.id) << c.name.value_or("(none)");
  }
  // The match returns the device's own UID, not the text that was asked for.
  EXPECT_EQ(find_output_device(hal, "scarlett 2i2")->uid, "AppleUSBAudioEngine:Focusrite:Scarlett:1");
}

}  // namespace
}  // namespace zx
