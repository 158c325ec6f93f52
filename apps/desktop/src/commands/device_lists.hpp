#pragma once

// The device lists of the main window: the remotes the input sources can see, HID devices with a summary
// of their report descriptors, and the audio outputs, in the backend's order. A remote whose vendor and
// product the Bluetooth LE voice client has read is marked as speaking Android TV voice.

#include <string>
#include <vector>

#include "backend/backend_records.hpp"
#include "json/json_writer.hpp"
#include "shell/live_runtime.hpp"

namespace zx {

inline constexpr std::string_view kAtvVoiceProtocol = "atv_voice";

// Sets "atv_voice" on each device without a voice protocol whose id is not a Bluetooth one ("ble:") and
// whose pair the Bluetooth LE voice client has read; a protocol the scan set stays.
void mark_learned_voice_devices(std::vector<HidDeviceInfo>& devices);

// Keys in the order id, name, transport, vendor, product, vendor_id_source, voice_protocol,
// exclusive_ready, needs_takeover, instance_id (left out when the device has none).
void write_detected_device(const HidDeviceInfo& device, JsonWriter& out);
// Keys name, transport, vendor, product, collections, pages, listed, rejected_by_system.
void write_unlisted_device(const HidDescriptorDump& device, JsonWriter& out);
// Keys id, name, is_virtual_mic.
void write_audio_output(const AudioOutputDevice& device, JsonWriter& out);

std::string list_detected_devices(LiveRuntime& runtime);
std::string list_unlisted_devices(LiveRuntime& runtime);
std::string list_audio_output_devices(LiveRuntime& runtime);

}  // namespace zx
