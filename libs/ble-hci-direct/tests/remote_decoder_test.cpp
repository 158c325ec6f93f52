/*
 * Checks how RemoteDecoder answers the engine's voice wishes, for a vendor-voice decoder and an
 * mSBC one. Each case checks the messages to write to the remote, the voice_change reported and
 * the state left behind.
 */
#include <gtest/gtest.h>

#include "collector/remote_decoder.hpp"

namespace zx {
namespace {

using Messages = std::vector<std::vector<std::uint8_t>>;

// A fiber0d remote's decoder with voice on, as a connection holds it.
RemoteDecoder vendor_decoder() {
  RemoteDecoder decoder;
  decoder.kind = DecoderKind::VendorVoice;
  // 0x0030 is the handle decoder_write_handle returns for these messages; emplace gives the
  // decoder the same state that switching voice on creates.
  decoder.cmd_handle = 0x0030;
  decoder.vendor.voice_enabled = true;
  decoder.vendor.decoder.emplace();
  return decoder;
}

TEST(RemoteDecoder, TheEnginesCaptureWishesStartAndStopAVendorTake) {
  RemoteDecoder decoder = vendor_decoder();
  // Starting a take writes 0x01 and reports the start; stopping writes 0x00 and reports the end; a
  // stop with no take running yields an empty step.
  const AtvVoiceStep open = decoder_voice_capture(decoder, true);
  EXPECT_EQ(open.messages, (Messages{{0x01}}));
  EXPECT_EQ(open.voice_change, kVoiceStarts);
  EXPECT_TRUE(decoder_voice_active(decoder));

  const AtvVoiceStep close = decoder_voice_capture(decoder, false);
  EXPECT_EQ(close.messages, (Messages{{0x00}}));
  EXPECT_EQ(close.voice_change, kVoiceEnds);
  EXPECT_FALSE(decoder.vendor.voice_on);
  EXPECT_FALSE(decoder.vendor.stop_sent);
  EXPECT_TRUE(decoder_voice_capture(decoder, false).empty());
  EXPECT_EQ(decoder_write_handle(decoder), std::optional<std::uint16_t>(0x0030));
}

TEST(RemoteDecoder, VoiceSwitchedOffEndsAVendorTakeAndOnAgainOnlyPreparesIt) {
  RemoteDecoder decoder = vendor_decoder();
  (void)decoder_voice_capture(decoder, true);
  // Switching voice off mid-take writes the stop, ends the take and drops the voice decoder. After
  // that, capture wishes and a repeated off give empty steps, and switching on only recreates the
  // decoder without a message.
  const AtvVoiceStep off = decoder_voice_enabled(decoder, false);
  EXPECT_EQ(off.messages, (Messages{{0x00}}));
  EXPECT_EQ(off.voice_change, kVoiceEnds);
  EXPECT_FALSE(decoder.vendor.decoder.has_value());
  // Without voice the remote's own microphone request is ignored.
  EXPECT_TRUE(decoder_voice_capture(decoder, true).empty());
  EXPECT_TRUE(decoder_voice_enabled(decoder, false).empty());
  EXPECT_TRUE(decoder_voice_enabled(decoder, true).empty());
  EXPECT_TRUE(decoder.vendor.decoder.has_value());
}

TEST(RemoteDecoder, AClosingVendorTakeEndsOnItsTimerAndOnClose) {
  RemoteDecoder decoder = vendor_decoder();
  (void)decoder_voice_capture(decoder, true);
  // With stop_sent set, ending needs no further message, and a second end finds nothing to end.
  decoder.vendor.stop_sent = true;
  const AtvVoiceStep ended = end_vendor_voice(decoder.vendor);
  EXPECT_TRUE(ended.messages.empty());
  EXPECT_EQ(ended.voice_change, kVoiceEnds);
  EXPECT_TRUE(end_vendor_voice(decoder.vendor).empty());

  (void)decoder_voice_capture(decoder, true);
  // Closing reports true only while a take is active, then false.
  EXPECT_TRUE(decoder_close(decoder));
  EXPECT_FALSE(decoder_voice_active(decoder));
  EXPECT_FALSE(decoder_close(decoder));
}

TEST(RemoteDecoder, TriggerModeReachesTheVoiceDecoders) {
  RemoteDecoder decoder = vendor_decoder();
  // Setting 1 switches the vendor decoder to toggle mode, and 0 switches it back.
  decoder_voice_setting(decoder, 1);
  EXPECT_TRUE(decoder.vendor.toggle_mode);
  decoder_voice_setting(decoder, 0);
  EXPECT_FALSE(decoder.vendor.toggle_mode);
}

TEST(RemoteDecoder, AnMsbcDecoderOnlyClosesOnTheEnginesWish) {
  RemoteDecoder decoder;
  decoder.kind = DecoderKind::Msbc;
  decoder.msbc.voice_enabled = true;
  const std::array<std::uint8_t, 1> start{0x01};
  // The remote's mic control report starts the take. The engine's start wish then adds nothing and
  // its stop ends the take, and an mSBC decoder has no write handle.
  EXPECT_EQ(decode_msbc_reports(decoder.msbc, kMsbcMicControlReport, start, 0).voice_change, kVoiceStarts);
  EXPECT_TRUE(decoder_voice_capture(decoder, true).empty());
  EXPECT_EQ(decoder_voice_capture(decoder, false).voice_change, kVoiceEnds);
  EXPECT_FALSE(decoder_write_handle(decoder).has_value());
}

}  // namespace
}  // namespace zx
