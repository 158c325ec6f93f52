/*
 * Checks how status records become JSON and wire names. Source statuses and raw key packets go
 * through compact writers that keep a fixed field order and leave out unset parts. Readiness
 * values written into an nlohmann object come out with their keys sorted. Enum wire names are
 * checked by numeric position.
 */
#include "model/status.hpp"

#include <gtest/gtest.h>

namespace zx {
namespace {

TEST(StatusRecords, SourceStatusCompact) {
  // A ready or not_applicable readiness prints only its "state". A "code" and "hint" appear only
  // for the states built with a status code.
  SourceStatus s{"usb:0416:0602", SourceTransport::UsbDirect, Readiness::ready(), Readiness::not_applicable(),
                 true};
  EXPECT_EQ(source_status_to_compact_json(s),
            R"({"source_id":"usb:0416:0602","transport":"usb_direct","keys":{"state":"ready"},)"
            R"("voice":{"state":"not_applicable"},"exclusive_keys":true})");
  s.transport = SourceTransport::MobileBleGatt;
  s.voice = Readiness::unavailable(StatusCode::VirtualMicMissing, "请安装虚拟麦克风");
  // An empty hint is still written as "hint":"", so an empty string does not drop the key.
  s.keys = Readiness::degraded(StatusCode::IoError, "");
  s.exclusive_keys = false;
  EXPECT_EQ(
      source_status_to_compact_json(s),
      R"({"source_id":"usb:0416:0602","transport":"mobile_ble_gatt","keys":{"state":"degraded","code":"io_error",)"
      R"("hint":""},"voice":{"state":"unavailable","code":"virtual_mic_missing","hint":"请安装虚拟麦克风"},)"
      R"("exclusive_keys":false})");
}

TEST(StatusRecords, NamesInOrder) {
  const char* codes[] = {"ok",
                         "waiting_for_device",
                         "driver_interface_inactive",
                         "driver_takeover_required",
                         "permission_missing",
                         "virtual_mic_missing",
                         "voice_channel_unavailable",
                         "rtk_firmware_missing",
                         "device_busy",
                         "io_error"};
  // The cast from index to enum relies on the enumerators being numbered from 0 in exactly this
  // order. Reordering either enum changes every name on the wire after the moved entry.
  for (std::size_t i = 0; i < std::size(codes); ++i)
    EXPECT_EQ(status_code_name(static_cast<StatusCode>(i)), codes[i]);
  const char* transports[] = {"usb_direct", "os_hid", "ble_direct", "android_otg", "mobile_ble_gatt"};
  for (std::size_t i = 0; i < std::size(transports); ++i) {
    EXPECT_EQ(source_transport_name(static_cast<SourceTransport>(i)), transports[i]);
  }
}

TEST(StatusRecords, ReadinessAsValueHasSortedKeys) {
  nlohmann::json reply = nlohmann::json::object();
  write_readiness_value(reply, "voice", Readiness::unavailable(StatusCode::VirtualMicMissing, "h"));
  write_readiness_value(reply, "keys", Readiness::ready());
  // The keys come out sorted even though "voice" was written first, and the inner keys come out as
  // code, hint, state. This differs from the fixed order of the compact source status writer.
  EXPECT_EQ(
      json_to_compact(reply),
      R"({"keys":{"state":"ready"},"voice":{"code":"virtual_mic_missing","hint":"h","state":"unavailable"}})");
}

TEST(StatusRecords, RawPacketEntry) {
  auto entry = [](const RawKeyPacket& p) {
    JsonWriter w(JsonStyle::Compact);
    w.begin_object();
    w.entry_string("type", "learned_key");
    write_raw_packet_entry(w, p);
    w.end_object();
    return w.take();
  };
  RawKeyPacket only_press;
  only_press.press_hex = "0000280000000000";
  EXPECT_EQ(entry(only_press), R"({"type":"learned_key","raw_packet":{"press_hex":"0000280000000000"}})");
  // A default packet writes an empty "raw_packet" object, so every field is optional and omitted
  // when unset.
  EXPECT_EQ(entry(RawKeyPacket{}), R"({"type":"learned_key","raw_packet":{}})");
  // The fields are emitted in declaration order. An interface of 0 is still written, so a numeric
  // zero counts as set here.
  RawKeyPacket full{"captured", "os_hid", 1, 2, 0, 3, 12, 233, "e900", "0000"};
  EXPECT_EQ(
      entry(full),
      R"({"type":"learned_key","raw_packet":{"source":"captured","transport":"os_hid","vendor":1,"product":2,)"
      R"("interface":0,"report_id":3,"usage_page":12,"usage":233,"press_hex":"e900","release_hex":"0000"}})");
}

}  // namespace
}  // namespace zx
