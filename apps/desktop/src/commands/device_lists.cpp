/*
 * Lists input devices, raw HID descriptor dumps and audio outputs as compact JSON arrays for the
 * front end; detected devices first get the voice protocol of any learned USB vendor and product
 * pair.
 */
#include "commands/device_lists.hpp"

#include "sources/learned_voice_devices.hpp"

namespace zx {

namespace {

constexpr std::string_view kBleIdPrefix = "ble:";

// Writes one element per item in order through `write`; an empty vector gives [].
template <class Item, class Write>
std::string json_array(const std::vector<Item>& items, Write write) {
  JsonWriter out(JsonStyle::Compact);
  out.begin_array();
  for (const auto& item : items) write(item, out);
  out.end_array();
  return out.take();
}

}  // namespace

void mark_learned_voice_devices(std::vector<HidDeviceInfo>& devices) {
  // A copy, so the voice client never waits for a scan.
  const LearnedVoiceDevices learned = *lock_learned_voice_devices();
  for (HidDeviceInfo& device : devices) {
    // Devices that already report a protocol keep it, and ids starting with "ble:" are never
    // marked, so the learned set applies only to non-BLE devices matched by vendor and product.
    if (device.voice_protocol || device.id.starts_with(kBleIdPrefix)) continue;
    if (learned.contains(UsbIdPair{device.vendor, device.product}))
      device.voice_protocol = std::string(kAtvVoiceProtocol);
  }
}

void write_detected_device(const HidDeviceInfo& device, JsonWriter& out) {
  out.begin_object();
  out.entry_string("id", device.id);
  out.entry_string("name", device.name);
  out.entry_string("transport", device.transport);
  out.entry_uint("vendor", device.vendor);
  out.entry_uint("product", device.product);
  // vendor_id_source and voice_protocol are always written, as null when absent, while instance_id
  // is left out entirely when absent.
  out.key("vendor_id_source");
  if (device.vendor_id_source) {
    out.value_uint(*device.vendor_id_source);
  } else {
    out.value_null();
  }
  out.key("voice_protocol");
  if (device.voice_protocol) {
    out.value_string(*device.voice_protocol);
  } else {
    out.value_null();
  }
  out.entry_bool("exclusive_ready", device.exclusive_ready);
  out.entry_bool("needs_takeover", device.needs_takeover);
  if (device.instance_id) out.entry_string("instance_id", *device.instance_id);
  out.end_object();
}

void write_unlisted_device(const HidDescriptorDump& device, JsonWriter& out) {
  out.begin_object();
  out.entry_string("name", device.name);
  out.entry_string("transport", device.transport);
  out.entry_uint("vendor", device.vendor);
  out.entry_uint("product", device.product);
  out.key("collections");
  out.begin_array();
  // Each collection becomes a two-element [page, usage] array.
  for (const auto& [page, usage] : device.collections) {
    out.begin_array();
    out.value_uint(page);
    out.value_uint(usage);
    out.end_array();
  }
  out.end_array();
  out.key("pages");
  out.begin_array();
  for (const std::uint32_t page : device.pages) out.value_uint(page);
  out.end_array();
  out.entry_bool("listed", device.listed);
  out.entry_bool("rejected_by_system", device.rejected_by_system);
  out.end_object();
}

void write_audio_output(const AudioOutputDevice& device, JsonWriter& out) {
  out.begin_object();
  out.entry_string("id", device.id);
  out.entry_string("name", device.name);
  out.entry_bool("is_virtual_mic", device.is_virtual_mic);
  out.end_object();
}

std::string list_detected_devices(LiveRuntime& runtime) {
  // Marking runs on the fresh scan result, so each answer reflects the learned set as it stood
  // when this call copied it.
  std::vector<HidDeviceInfo> devices = runtime.backend->scan_input_devices();
  mark_learned_voice_devices(devices);
  return json_array(devices, write_detected_device);
}

std::string list_unlisted_devices(LiveRuntime& runtime) {
  return json_array(runtime.backend->dump_hid_report_descriptors(), write_unlisted_device);
}

std::string list_audio_output_devices(LiveRuntime& runtime) {
  return json_array(runtime.backend->enumerate_audio_outputs(), write_audio_output);
}

}  // namespace zx
