// The device clock, the I/O operations and the loopback ring, driven as the audio server drives them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <thread>

#include <unistd.h>

#include "plugin_fixture.hpp"
#include "process/process_runner.hpp"

namespace zx::audio::testing {
namespace {

// Operation codes for writing the output mix and reading the input. These are the only two that
// WillDoIOOperation accepts.
constexpr UInt32 kWriteMix = four_cc("rite");
constexpr UInt32 kReadInput = four_cc("read");

class ClockAndIo : public PluginTest {
 protected:
  // One zero time stamp, compared field by field through the defaulted equality.
  struct Stamp {
    Float64 sample;
    UInt64 host;
    UInt64 seed;
    bool operator==(const Stamp&) const = default;
  };
  Stamp zero_time_stamp() {
    Stamp s{};
    EXPECT_EQ(ops().GetZeroTimeStamp(driver(), 3, 1, &s.sample, &s.host, &s.seed), 0);
    return s;
  }
  // Interleaved stereo: half the vector's floats are frames. The cycle carries only an output
  // time, and the mix is sent as stream 8.
  OSStatus write_mix(Float64 output_time, std::vector<float>& frames) {
    const auto cycle = cycle_at(0, output_time, UInt32(frames.size() / 2));
    return ops().DoIOOperation(driver(), 3, 8, 1, kWriteMix, UInt32(frames.size() / 2), &cycle, frames.data(),
                               nullptr);
  }
  std::vector<float> read_input(Float64 input_time, UInt32 count) {
    // Prefilled with 123 so that any frame the driver leaves unwritten shows in the result.
    std::vector<float> out(2 * count, 123.0f);
    const auto cycle = cycle_at(input_time, 0, count);
    EXPECT_EQ(ops().DoIOOperation(driver(), 3, 4, 1, kReadInput, count, &cycle, out.data(), nullptr), 0);
    return out;
  }
  // Calls the ring's read function through the fake host, bypassing the I/O operations and their
  // latency.
  std::vector<float> ring_read(std::int64_t t, UInt32 count) {
    std::vector<float> out(2 * count, 123.0f);
    host().ring_read()(t, count, out.data());
    return out;
  }
  void ring_write(std::int64_t t, std::vector<float> frames) {
    host().ring_write()(t, UInt32(frames.size() / 2), frames.data());
  }
};

TEST_F(ClockAndIo, ZeroTimeStampsJumpToThePeriodRunningNow) {
  // Ticks per frame = 1e9 x 3 / 51200 / 48000 ≈ 1.2207, times 16384 gives exactly 20000 ticks per
  // period.
  zx::macos_sim::set_mach_timebase(51200, 3);  // 20000 host ticks per 16384 frames at 48000 Hz
  reload();
  const UInt64 anchor = 7'000'000;
  zx::macos_sim::set_mach_absolute_time(anchor);
  ASSERT_EQ(ops().StartIO(driver(), 3, 1), 0);
  struct Case {
    UInt64 now;
    Stamp stamp;
  };
  // Each case gives the host time now and the stamp expected then. At +19999 no period has ended
  // yet, and at +1000000 exactly 50 periods have. The repeated +65000 case shows that asking twice
  // yields the same stamp.
  const Case cases[] = {
      {anchor, {0, anchor, 1}},
      {anchor + 19999, {0, anchor, 1}},
      {anchor + 20000, {16384, anchor + 20000, 1}},
      {anchor + 65000, {49152, anchor + 60000, 1}},
      {anchor + 65000, {49152, anchor + 60000, 1}},
      {anchor + 1'000'000, {50 * 16384.0, anchor + 1'000'000, 1}},
  };
  for (const auto& c : cases) {
    zx::macos_sim::set_mach_absolute_time(c.now);
    EXPECT_EQ(zero_time_stamp(), c.stamp) << c.now - anchor;
  }
  // A second client's start neither re-anchors nor resets the count.
  zx::macos_sim::set_mach_absolute_time(anchor + 1'010'000);
  ASSERT_EQ(ops().StartIO(driver(), 3, 2), 0);
  // Still 50 periods, since 1010000 / 20000 = 50.5, and still the first anchor.
  EXPECT_EQ(zero_time_stamp(), (Stamp{50 * 16384.0, anchor + 1'000'000, 1}));
}

TEST_F(ClockAndIo, ARateChangeLengthensThePeriodWithoutReanchoring) {
  zx::macos_sim::set_mach_timebase(51200, 3);
  reload();
  ASSERT_EQ(ops().StartIO(driver(), 3, 1), 0);
  zx::macos_sim::set_mach_absolute_time(20000);
  EXPECT_EQ(zero_time_stamp().sample, 16384.0);
  // The expected host times show the anchor at 0. Here 1 x 21768.7 truncates to 21768.
  ASSERT_EQ(ops().PerformDeviceConfigurationChange(driver(), 3, 44100, nullptr), 0);
  // 20000 x 48000 / 44100 = 21768.7 ticks per period now; the count of 1 is kept.
  zx::macos_sim::set_mach_absolute_time(43537);
  EXPECT_EQ(zero_time_stamp(), (Stamp{16384.0, 21768, 1}));
  zx::macos_sim::set_mach_absolute_time(43538);
  // At 43538 the second period (43537.4 ticks) has ended, so the count becomes 2 and the sample
  // time becomes 32768.
  EXPECT_EQ(zero_time_stamp(), (Stamp{32768.0, 43537, 1}));
}

TEST_F(ClockAndIo, StartAndStopCountClientsAndOnlyTheFirstStartClearsTheRing) {
  const auto running = FakeHost::address(four_cc("goin"));
  // Stopping before any start fails, and the running property stays 0.
  EXPECT_EQ(ops().StopIO(driver(), 3, 1), kAudioHardwareIllegalOperationError);
  EXPECT_EQ(host().get_u32(3, running), 0u);
  ASSERT_EQ(ops().StartIO(driver(), 3, 1), 0);
  EXPECT_EQ(host().get_u32(3, running), 1u);
  ring_write(100, {0.5f, -0.5f});
  ASSERT_EQ(ops().StartIO(driver(), 3, 2), 0);
  // The ring write lands between the two starts, so it would be lost if the second start cleared
  // the ring.
  EXPECT_THAT(ring_read(100, 1), ::testing::ElementsAre(0.5f, -0.5f)) << "a second start keeps the ring";
  ASSERT_EQ(ops().StopIO(driver(), 3, 2), 0);
  ASSERT_EQ(ops().StopIO(driver(), 3, 1), 0);
  EXPECT_EQ(host().get_u32(3, running), 0u);
  EXPECT_THAT(ring_read(100, 1), ::testing::ElementsAre(0.5f, -0.5f)) << "stopping keeps the ring";
  EXPECT_EQ(ops().StopIO(driver(), 3, 1), kAudioHardwareIllegalOperationError);
  ASSERT_EQ(ops().StartIO(driver(), 3, 1), 0);
  // Only a start that moves the running count from 0 to 1 clears the ring.
  EXPECT_THAT(ring_read(100, 1), ::testing::ElementsAre(0.0f, 0.0f)) << "the next start from 0 clears it";
}

TEST_F(ClockAndIo, OnlyWriteMixAndReadInputAreDoneInPlace) {
  struct Case {
    const char* operation;
    bool will_do;
  };
  const Case cases[] = {{"rite", true},  {"read", true},  {"thrd", false}, {"cycl", false}, {"cinp", false},
                        {"pinp", false}, {"pout", false}, {"mixo", false}, {"pmix", false}, {"cmix", false}};
  for (const auto& c : cases) {
    // Prefilled with 7 so that a result the call never wrote fails the check.
    Boolean will_do = 7, in_place = 7;
    EXPECT_EQ(ops().WillDoIOOperation(driver(), 3, 1, code(c.operation), &will_do, &in_place), 0);
    EXPECT_EQ(will_do, c.will_do) << c.operation;
    EXPECT_EQ(in_place, 1) << c.operation;
    EXPECT_EQ(ops().WillDoIOOperation(driver(), 3, 1, code(c.operation), nullptr, nullptr), 0);
    const auto cycle = cycle_at(0, 0, 4);
    EXPECT_EQ(ops().BeginIOOperation(driver(), 3, 1, code(c.operation), 4, &cycle), 0);
    EXPECT_EQ(ops().EndIOOperation(driver(), 3, 1, code(c.operation), 4, &cycle), 0);
  }
}

TEST_F(ClockAndIo, DoIOOperationUsesTheStreamsAndTheInputLatency) {
  std::vector<float> feed = {0.25f, -0.25f, 0.75f, -0.75f};
  // The mix is written for output times 5000 and 5001.
  ASSERT_EQ(write_mix(5000.0, feed), 0);
  // 6024 - 1024 = 5000, so the read returns the frames written for 5000 and 5001.
  EXPECT_THAT(read_input(6024.0, 2), ::testing::ElementsAre(0.25f, -0.25f, 0.75f, -0.75f));
  EXPECT_THAT(read_input(5000.0, 2), ::testing::ElementsAre(0, 0, 0, 0));
  // Fractional sample times are truncated.
  EXPECT_THAT(read_input(6024.9, 1), ::testing::ElementsAre(0.25f, -0.25f));

  const auto cycle = cycle_at(6024.0, 5000.0, 2);
  std::vector<float> untouched = {9, 9, 9, 9};
  // None of these ids is a stream (4 and 8), so each call is rejected and the buffer stays as it
  // was.
  for (AudioObjectID stream : {0u, 3u, 5u, 12u}) {
    EXPECT_EQ(ops().DoIOOperation(driver(), 3, stream, 1, kReadInput, 2, &cycle, untouched.data(), nullptr),
              kAudioHardwareBadObjectError);
  }
  // Operations that are not done succeed without touching the buffer.
  EXPECT_EQ(ops().DoIOOperation(driver(), 3, 4, 1, four_cc("pmix"), 2, &cycle, untouched.data(), nullptr), 0);
  EXPECT_THAT(untouched, ::testing::ElementsAre(9, 9, 9, 9));
  EXPECT_EQ(ops().DoIOOperation(driver(), 3, 4, 1, kReadInput, 2, nullptr, untouched.data(), nullptr),
            kAudioHardwareIllegalOperationError);
  // Sample times with no integer value read silence and store nothing.
  for (Float64 odd :
       {std::numeric_limits<Float64>::quiet_NaN(), 1e300, -1e300, std::numeric_limits<Float64>::infinity()}) {
    std::vector<float> frames = {1, 1};
    EXPECT_EQ(write_mix(odd, frames), 0);
    EXPECT_THAT(read_input(odd, 1), ::testing::ElementsAre(0, 0));
  }
}

TEST_F(ClockAndIo, RingKeepsExactlyTheFramesWrittenForEachSampleTime) {
  EXPECT_THAT(ring_read(12345, 2), ::testing::ElementsAre(0, 0, 0, 0)) << "never written";

  // Ten frames from time -5: the five at negative times are dropped, and frames 6 to 10 land at
  // times 0 to 4.
  ring_write(-5, {1, -1, 2, -2, 3, -3, 4, -4, 5, -5, 6, -6, 7, -7, 8, -8, 9, -9, 10, -10});
  EXPECT_THAT(ring_read(0, 5), ::testing::ElementsAre(6, -6, 7, -7, 8, -8, 9, -9, 10, -10));
  EXPECT_THAT(ring_read(-5, 5), ::testing::ElementsAre(0, 0, 0, 0, 0, 0, 0, 0, 0, 0)) << "negative times";
  // 65531 shares a slot with -5 only modulo the ring's 65536 frames. Nothing was stored for -5, so
  // it stays silent.
  EXPECT_THAT(ring_read(65536 - 5, 5), ::testing::ElementsAre(0, 0, 0, 0, 0, 0, 0, 0, 0, 0))
      << "the slots of the skipped times stay empty";

  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Non-finite samples are stored as 0. Finite ones, such as 0.5 and 0.25, are kept exactly.
  ring_write(100, {nan, 0.5f, 0.25f, inf, -inf, -inf});
  EXPECT_THAT(ring_read(100, 3), ::testing::ElementsAre(0.0f, 0.5f, 0.25f, 0.0f, 0.0f, 0.0f));

  ring_write(200, {0.1f, 0.2f});
  // The same slot, one ring later. Each slot remembers its sample time, so a read returns only the
  // frames written for exactly that time.
  ring_write(200 + 65536, {0.3f, 0.4f});
  // The slot now holds time 65736, so reading time 200 gives silence.
  EXPECT_THAT(ring_read(200, 1), ::testing::ElementsAre(0, 0)) << "overwritten a ring later";
  EXPECT_THAT(ring_read(200 + 65536, 1), ::testing::ElementsAre(0.3f, 0.4f));
  EXPECT_THAT(ring_read(200 + 2 * 65536, 1), ::testing::ElementsAre(0, 0)) << "not written yet";

  host().ring_reset()();
  EXPECT_THAT(ring_read(200 + 65536, 1), ::testing::ElementsAre(0, 0)) << "after a reset";

  // The last representable sample times: the frames past them are dropped, nothing overflows.
  const std::int64_t last = std::numeric_limits<std::int64_t>::max();
  // Three frames are written, but only last - 1 and last exist. The third is dropped instead of
  // wrapping the time around.
  ring_write(last - 1, {1, 2, 3, 4, 5, 6});
  EXPECT_THAT(ring_read(last - 1, 3), ::testing::ElementsAre(1, 2, 3, 4, 0, 0));
}

TEST_F(ClockAndIo, PropertyCallsAndIoRunTogetherFromSeveralThreads) {
  // The server calls I/O on its own threads while applications set properties: the state lock, the
  // clock's lock and the ring must never wait for each other in a circle or lose a call.
  std::atomic<int> failures{0};
  // Each I/O cycle starts and stops again, so the running count passes through 0 each time and a
  // start clears the ring while the other thread is changing properties.
  std::thread io([&] {
    std::vector<float> frames(2 * 512, 0.5f);
    for (int cycle = 0; cycle < 300; ++cycle) {
      if (ops().StartIO(driver(), 3, 1) != 0) ++failures;
      Float64 sample = 0;
      UInt64 host_time = 0, seed = 0;
      if (ops().GetZeroTimeStamp(driver(), 3, 1, &sample, &host_time, &seed) != 0) ++failures;
      const auto timing = cycle_at(cycle * 512.0, cycle * 512.0, 512);
      if (ops().DoIOOperation(driver(), 3, 8, 1, kWriteMix, 512, &timing, frames.data(), nullptr) != 0)
        ++failures;
      if (ops().DoIOOperation(driver(), 3, 4, 1, kReadInput, 512, &timing, frames.data(), nullptr) != 0)
        ++failures;
      if (ops().StopIO(driver(), 3, 1) != 0) ++failures;
    }
  });
  for (int round = 0; round < 300; ++round) {
    // Alternates a Float32 property on object 5, the input master volume, between 0 and 1.
    if (host().set(5, FakeHost::address(four_cc("lcsv")), Float32(round % 2)) != 0) ++failures;
    // Alternates a Float64 device property between 44100 and 48000, then applies the same rate
    // through a configuration change.
    if (host().set(3, FakeHost::address(four_cc("nsrt")), round % 2 ? 44100.0 : 48000.0) != 0) ++failures;
    if (ops().PerformDeviceConfigurationChange(driver(), 3, round % 2 ? 44100 : 48000, nullptr) != 0)
      ++failures;
    if (!host().get_u32(3, FakeHost::address(four_cc("goin"))).has_value()) ++failures;
  }
  io.join();
  EXPECT_EQ(failures.load(), 0);
  // Every start was matched by a stop, so the running count ends at 0.
  EXPECT_EQ(host().get_u32(3, FakeHost::address(four_cc("goin"))), 0u);
}

TEST_F(ClockAndIo, AToneMadeBySoxComesBackBitIdentical1024FramesLater) {
  const auto dir = std::filesystem::temp_directory_path() / ("zx-audio-tone-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto raw = dir / "tone.f32";
  // 1.5 seconds of stereo 32-bit float at 48000 Hz: 72000 frames, the count checked below.
  auto made =
      zx::run_process("/usr/bin/sox", {"-n",   "-r",  "48000", "-c",  "2",          "-e",    "floating-point",
                                       "-b",   "32",  "-t",    "raw", raw.string(), "synth", "1.5",
                                       "sine", "440", "sine",  "660", "gain",       "-3"});
  ASSERT_TRUE(made.has_value()) << made.error();
  ASSERT_TRUE(made->succeeded()) << made->stderr_bytes;
  std::ifstream in(raw, std::ios::binary | std::ios::ate);
  const auto length = std::size_t(in.tellg());
  std::vector<float> tone(length / sizeof(float));
  in.seekg(0);
  in.read(reinterpret_cast<char*>(tone.data()), std::streamsize(tone.size() * sizeof(float)));
  in.close();
  std::filesystem::remove_all(dir);
  constexpr UInt32 kCycle = 512;
  const std::size_t frames = tone.size() / 2;
  ASSERT_EQ(frames, 72000u);
  ASSERT_TRUE(std::any_of(tone.begin(), tone.end(), [](float v) { return v != 0.0f; }));

  ASSERT_EQ(ops().StartIO(driver(), 3, 1), 0);
  // Cycle k writes the feed at output time k x 512 and reads the microphone at input time k x 512,
  // i.e. the frames written 1024 samples earlier.
  std::vector<float> heard;
  // The loop runs 1024 frames past the tone so the last written frames are read back. That is 143
  // cycles of 512, giving 73216 frames heard.
  for (std::size_t start = 0; start < frames + 1024; start += kCycle) {
    std::vector<float> feed(2 * kCycle, 0.0f);
    for (std::size_t i = 0; i < kCycle && start + i < frames; ++i) {
      feed[2 * i] = tone[2 * (start + i)];
      feed[2 * i + 1] = tone[2 * (start + i) + 1];
    }
    ASSERT_EQ(write_mix(Float64(start), feed), 0);
    const auto microphone = read_input(Float64(start), kCycle);
    heard.insert(heard.end(), microphone.begin(), microphone.end());
  }
  ASSERT_EQ(ops().StopIO(driver(), 3, 1), 0);
  ASSERT_GE(heard.size(), 2 * (1024 + frames));
  // The first 1024 frames read times -1024 to -1, for which nothing was written.
  EXPECT_TRUE(std::all_of(heard.begin(), heard.begin() + 2 * 1024, [](float v) { return v == 0.0f; }))
      << "nothing is heard before the first frame's time";
  // From frame 1024 on, each float must match the source exactly, since the ring does not alter
  // finite samples.
  EXPECT_EQ(std::memcmp(heard.data() + 2 * 1024, tone.data(), tone.size() * sizeof(float)), 0);
}

}  // namespace
}  // namespace zx::audio::testing
