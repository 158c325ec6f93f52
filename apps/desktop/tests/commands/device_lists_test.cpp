/*
 * Tests the device-list commands. list_detected_devices, list_unlisted_devices and
 * list_audio_output_devices turn backend answers into JSON in the backend's order and with a fixed
 * key order. A vendor/product pair that the BLE voice client reads from a remote's PnP ID marks
 * matching devices that are not Bluetooth and have no protocol yet with "atv_voice".
 */
#include "commands/device_lists.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "sources/ble_voice_sink.hpp"
#include "system_command_fixture.hpp"

namespace zx {
namespace {

// Builds a device with a fixed name and "USB" transport; only the id, the ids and the optional
// voice protocol vary.
HidDeviceInfo device(std::string id, std::uint16_t vendor, std::uint16_t product,
                     std::optional<std::string> protocol = std::nullopt) {
  HidDeviceInfo d;
  d.id = std::move(id);
  d.name = "Remote";
  d.transport = "USB";
  d.vendor = vendor;
  d.product = product;
  d.voice_protocol = std::move(protocol);
  return d;
}

class DeviceListsTest : public testing::SystemCommandTest {
 protected:
  // What the Bluetooth LE voice client's sink does when it reads a remote's PnP ID.
  void voice_client_reads(std::uint16_t vendor, std::uint16_t product) {
    // A fresh cell each call; the only effect checked is the pair the message teaches the
    // runtime's sources.
    VoiceSenderCell cell;
    on_ble_voice_event(*runtime_->sources, cell,
                       BleVoiceMessage{BleVoiceMessage::PnpId{BlePnpId{vendor, product}}});
  }
};

// The learned pairs are process-wide and only grow: each case uses pairs of its own.
TEST_F(DeviceListsTest, APairTheVoiceClientReadMarksOnlyUnmarkedNonBluetoothDevices) {
  // All of the first three share 1234:0a01. The usb one gets marked; the "ble:" one stays null;
  // the hid one keeps its own "hid_msbc". 0a02 differs in product and stays unmarked.
  backend_->answers().input_devices = {
      device("usb:1234:0a01", 0x1234, 0x0A01), device("ble:AA:BB:CC:DD:EE:FF", 0x1234, 0x0A01),
      device("hid:1234:0a01", 0x1234, 0x0A01, "hid_msbc"), device("usb:1234:0a02", 0x1234, 0x0A02)};
  // Re-lists the devices on each call, so the second list reflects the pair learned in between.
  const auto protocols = [&] {
    std::vector<nlohmann::json> out;
    for (const auto& d : call_json("list_detected_devices")) out.push_back(d["voice_protocol"]);
    return out;
  };
  EXPECT_THAT(protocols(), ::testing::ElementsAre(nullptr, nullptr, "hid_msbc", nullptr));
  voice_client_reads(0x1234, 0x0A01);
  EXPECT_THAT(protocols(), ::testing::ElementsAre("atv_voice", nullptr, "hid_msbc", nullptr));
}

// Keys run id, name, transport, vendor, product, vendor_id_source, voice_protocol,
// exclusive_ready, needs_takeover. instance_id is added only when set, unset optionals are written
// as null, and the ids are decimal: 0x0416 is 1046 and 0x0602 is 1538.
TEST_F(DeviceListsTest, ListsKeepTheBackendsOrderAndThePartsKeyOrder) {
  HidDeviceInfo full = device("usb:0416:0602", 0x0416, 0x0602, "fiber0d");
  full.vendor_id_source = 2;
  full.exclusive_ready = true;
  full.instance_id = "IOService:/usb@1";
  backend_->answers().input_devices = {full, device("bt:remote", 1, 2)};
  EXPECT_EQ(
      call("list_detected_devices"),
      InvocationOutcome(std::string(
          R"([{"id":"usb:0416:0602","name":"Remote","transport":"USB","vendor":1046,"product":1538,)"
          R"("vendor_id_source":2,"voice_protocol":"fiber0d","exclusive_ready":true,"needs_takeover":false,)"
          R"("instance_id":"IOService:/usb@1"},)"
          R"({"id":"bt:remote","name":"Remote","transport":"USB","vendor":1,"product":2,)"
          R"("vendor_id_source":null,"voice_protocol":null,"exclusive_ready":false,"needs_takeover":false}])")));

  // Collections come out as two-element arrays and pages as a plain list; 0x05AC and 0x024F become
  // 1452 and 591.
  backend_->answers().descriptor_dumps = {
      HidDescriptorDump{"Keyboard", "USB", 0x05AC, 0x024F, {{1, 6}, {12, 1}}, {1, 7, 12}, true, false}};
  EXPECT_EQ(
      call("list_unlisted_devices"),
      InvocationOutcome(std::string(
          R"([{"name":"Keyboard","transport":"USB","vendor":1452,"product":591,"collections":[[1,6],[12,1]],)"
          R"("pages":[1,7,12],"listed":true,"rejected_by_system":false}])")));

  // No outputs give "[]"; the third field of each device becomes is_virtual_mic.
  EXPECT_EQ(call("list_audio_output_devices"), InvocationOutcome(std::string("[]")));
  backend_->answers().audio_outputs = {AudioOutputDevice{"BuiltIn", "Speakers", false},
                                       AudioOutputDevice{"ZentravoxAudio_UID", "Zentravox Audio", true}};
  EXPECT_EQ(call("list_audio_output_devices"),
            InvocationOutcome(std::string(
                R"([{"id":"BuiltIn","name":"Speakers","is_virtual_mic":false},)"
                R"({"id":"ZentravoxAudio_UID","name":"Zentravox Audio","is_virtual_mic":true}])")));
}

}  // namespace
}  // namespace zx
