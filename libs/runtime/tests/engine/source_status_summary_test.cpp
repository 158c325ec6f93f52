/*
 * Tests how the engine folds the status of every input source into the one summary shown to the
 * UI, and which statuses count as relevant to the remote library. Small helpers build SourceStatus
 * values and an EngineState that holds a library and statuses keyed by source id. Each case
 * therefore lists only the sources it needs.
 */
#include "engine/source_status_summary.hpp"

#include <gtest/gtest.h>

#include "engine_fixture.hpp"

namespace zx {
namespace {

using engine_test::bluetooth;
using engine_test::library_of;
using engine_test::profile;
using engine_test::remote;
using engine_test::usb;

// Voice defaults to not applicable and exclusive to false.
SourceStatus status(std::string id, SourceTransport transport, Readiness keys,
                    Readiness voice = Readiness::not_applicable(), bool exclusive = false) {
  return SourceStatus{std::move(id), transport, std::move(keys), std::move(voice), exclusive};
}

EngineState engine_with(RemoteLibrary library, std::vector<SourceStatus> statuses) {
  EngineState engine;
  engine.library = std::move(library);
  // Keyed by source_id, so a later status with the same id replaces an earlier one.
  for (SourceStatus& s : statuses) engine.source_statuses[s.source_id] = std::move(s);
  return engine;
}

// One remote bound to the receiver's USB vendor and product, carrying the receiver's voice
// protocol.
RemoteLibrary receiver_remote() {
  RemoteLibrary library =
      library_of({remote("r", "客厅", {usb(kReceiverVendor, kReceiverProduct)}, {profile("p", "P")})});
  library.remotes[0].voice_protocol = VoiceProtocol::Usb04160602;
  return library;
}

// The receiver's direct USB keys are unavailable but its OS HID path is ready. The summary keeps
// the receiver's id and voice, and its key hint becomes a fixed partial-keys message followed by
// the receiver's own hint after a colon.
TEST(SourceStatusSummary, InactiveReceiverWithHidKeysShowsThePartialHint) {
  const SourceStatus receiver =
      status("usb:0416:0602", SourceTransport::UsbDirect,
             Readiness::unavailable(StatusCode::DriverInterfaceInactive, "接口未激活"),
             Readiness::unavailable(StatusCode::VoiceChannelUnavailable, "无语音"));
  const SourceStatus hid = status("hid:0416:0602", SourceTransport::OsHid, Readiness::ready());
  const EngineState engine = engine_with(receiver_remote(), {receiver, hid});
  const SourceStatus summary = build_source_status_summary(engine);
  EXPECT_EQ(summary.source_id, "usb:0416:0602");
  EXPECT_EQ(summary.keys.hint, "仅部分按键可用，完整按键独占接口（MI_04）尚未就绪：接口未激活");
  EXPECT_EQ(summary.voice, receiver.voice);
}

// An exclusive source wins the keys even when degraded, ahead of a ready plain one. Voice is
// borrowed from the BLE dongle, whose voice is ready although its keys are unavailable.
TEST(SourceStatusSummary, PicksTheBestKeySourceAndBorrowsVoice) {
  const SourceStatus plain = status("hid:a", SourceTransport::OsHid, Readiness::ready());
  const SourceStatus exclusive =
      status("hid:b", SourceTransport::OsHid, Readiness::degraded(StatusCode::IoError, "慢"),
             Readiness::not_applicable(), true);
  const SourceStatus voice =
      status("ble:dongle", SourceTransport::BleDirect,
             Readiness::unavailable(StatusCode::WaitingForDevice, "等"), Readiness::ready());
  const EngineState engine = engine_with(RemoteLibrary{}, {plain, exclusive, voice});
  SourceStatus expected = exclusive;
  expected.voice = Readiness::ready();
  EXPECT_EQ(build_source_status_summary(engine), expected);
}

// With no statuses the summary is default_summary_status. Between two unavailable sources, a busy
// device outranks one still waiting.
TEST(SourceStatusSummary, FallbacksAndRelevance) {
  EXPECT_EQ(build_source_status_summary(EngineState{}), default_summary_status());

  const SourceStatus waiting =
      status("hid:a", SourceTransport::OsHid, Readiness::unavailable(StatusCode::WaitingForDevice, "等"));
  const SourceStatus busy =
      status("hid:b", SourceTransport::OsHid, Readiness::unavailable(StatusCode::DeviceBusy, "忙"));
  EXPECT_EQ(build_source_status_summary(engine_with(RemoteLibrary{}, {waiting, busy})), busy);
  EXPECT_EQ(build_source_status_summary(engine_with(RemoteLibrary{}, {waiting})), waiting);

  RemoteLibrary ble =
      library_of({remote("r", "卧室", {bluetooth({"AA:BB:CC:DD:EE:FF"})}, {profile("p", "P")})});
  const EngineState engine = engine_with(ble, {});
  // A BLE id matches the library's address regardless of letter case, and the dongle id is
  // accepted. An address missing from the library and a USB receiver the library lacks are
  // rejected, while the OS HID source is accepted.
  EXPECT_TRUE(
      source_status_is_relevant(engine, status("ble:aa:bb:cc:dd:ee:ff", SourceTransport::BleDirect, {})));
  EXPECT_TRUE(source_status_is_relevant(engine, status("ble:dongle", SourceTransport::BleDirect, {})));
  EXPECT_FALSE(
      source_status_is_relevant(engine, status("ble:11:22:33:44:55:66", SourceTransport::BleDirect, {})));
  EXPECT_FALSE(source_status_is_relevant(engine, status("usb:0416:0602", SourceTransport::UsbDirect, {})));
  EXPECT_TRUE(source_status_is_relevant(engine, status("hid:x", SourceTransport::OsHid, {})));
}

}  // namespace
}  // namespace zx
