// Whole collector runs against the scripted receiver: command bytes and receiver events with their times
// in; lines, OUT frames with their time-outs and claim/release/attach calls out, compared as transcripts.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/fake_receiver.hpp"

namespace zx {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using zx::testing::audio_packet;
using zx::testing::CollectorRig;
using zx::testing::empty_audio_packet;
using zx::testing::voice_packet;

constexpr std::uint8_t kVoiceIn = 0x84;

TEST(CollectorTranscript, StartsReadsAndStopsOnX) {
  CollectorRig rig;
  rig.input.at(100, "X");
  EXPECT_EQ(rig.run(), 0);
  EXPECT_EQ(rig.transcript.text(), R"(PLACEHOLDER)");
}

}  // namespace
}  // namespace zx
