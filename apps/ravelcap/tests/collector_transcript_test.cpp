// Whole collector runs against the scripted receiver: command bytes and receiver events with their times
// in; lines, OUT frames with their time-outs and claim/release/attach calls out, compared as transcripts.
// The golden transcripts lie in fixtures/transcripts/, one file per run.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>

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

// Address of the IN endpoint that voice packets arrive on. The configuration test lists it as
// interface 3's 64-byte reader, and every scripted voice packet here is completed on it.
constexpr std::uint8_t kVoiceIn = 0x84;
// The receiver's answer to the sync frame. A take then either waits for kReceiverStart or, when
// that never comes, starts on the first audio packet.
const std::vector<std::uint8_t> kSyncAnswer = {0x01, 0x08, 0x01, 0x00};
const std::vector<std::uint8_t> kReceiverStart = {0x01, 0x01, 0x01, 0x00};

// Compares with the golden file; ZX_WRITE_GOLDEN=1 rewrites it instead (review the difference before
// committing).
void expect_golden(const std::string& name, const std::string& actual) {
  // One golden file per name, with a .txt suffix, under the test directory given at build time.
  const std::filesystem::path path =
      std::filesystem::path(ZX_TEST_DIR) / "fixtures" / "transcripts" / (name + ".txt");
  // Only the exact value "1" switches to writing. Any other value, or none, compares.
  if (const char* write = std::getenv("ZX_WRITE_GOLDEN"); write != nullptr && std::string(write) == "1") {
    // Writing replaces the file and returns without comparing, so a run in this mode passes
    // whatever the collector printed.
    std::ofstream(path, std::ios::binary) << actual;
    return;
  }
  // A missing golden file reads as an empty string, so the comparison fails and names the path.
  std::ifstream in(path, std::ios::binary);
  const std::string expected((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(actual, expected) << "golden transcript " << path;
}

// Shortest run: startup, then X at 100 ms stops with status 0. The whole unfiltered transcript is
// compared.
TEST(CollectorTranscript, StartsReadsAndStopsOnX) {
  CollectorRig rig;
  rig.input.at(100, "X");
  EXPECT_EQ(rig.run(), 0);
  expect_golden("start_and_stop", rig.transcript.text());
}

// S at 1000 ms, the sync answer at 1100, the receiver's start at 1200, then one audio packet every
// 20 ms from 1300 to 3300 (101 packets), T at 3400 and X at 3600.
TEST(CollectorTranscript, HandshakeStartsTakeWithKeepalives) {
  CollectorRig rig;
  rig.input.at(1'000, "S");
  rig.receiver.complete_at(1'100, kVoiceIn, kSyncAnswer);
  rig.receiver.complete_at(1'200, kVoiceIn, kReceiverStart);
  for (std::uint64_t t = 1'300; t <= 3'300; t += 20) rig.receiver.complete_at(t, kVoiceIn, audio_packet(1));
  rig.input.at(3'400, "T");
  rig.input.at(3'600, "X");
  EXPECT_EQ(rig.run(), 0);
  // Only OUT frames, command bytes and debug, start and end lines reach the golden file. Audio and
  // report lines are filtered out.
  expect_golden("handshake", rig.transcript.text({"out", "stdin", "> {\"type\":\"debug",
                                                  "> {\"type\":\"start", "> {\"type\":\"end"}));
}

// The voice-related entries of a transcript: frames, command bytes and every line but reports.
// A transcript without its time column.
std::string untimed(const std::string& text) {
  // Each line must end in a newline and begin with a six-character time plus a space. Those seven
  // characters are dropped, so "   300 pause 300\n" becomes "pause 300\n".
  std::string out;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = text.find('\n', at);
    // The length end - at - 7 + 1 keeps the line's newline.
    out += text.substr(at + 7, end - at - 7 + 1);
    at = end + 1;
  }
  return out;
}

// Keeps frames, command bytes, debug, start, end, warning and error lines and the exit status.
// Audio and report lines are left out.
std::string voice_view(const CollectorRig& rig) {
  return rig.transcript.text({"out", "stdin", "> {\"type\":\"debug", "> {\"type\":\"start",
                              "> {\"type\":\"end", "> {\"type\":\"warning", "> {\"type\":\"error",
                              "exit status"});
}

// No receiver start packet is sent: audio every 20 ms from 1200 ms follows the sync answer
// directly.
TEST(CollectorTranscript, ImplicitStartAfterSyncAnswerKeepsAliveWith150Ms) {
  CollectorRig rig;
  rig.input.at(1'000, "S");
  rig.receiver.complete_at(1'100, kVoiceIn, kSyncAnswer);
  for (std::uint64_t t = 1'200; t <= 2'400; t += 20) rig.receiver.complete_at(t, kVoiceIn, audio_packet(5));
  rig.input.at(2'500, "X");
  EXPECT_EQ(rig.run(), 0);
  expect_golden("implicit_start", voice_view(rig));
}

// Only S is sent and nothing answers it. X comes at 9500 ms, after the 8 s time-out has had time
// to fire.
TEST(CollectorTranscript, UnansweredHandshakeTimesOutAfter8Seconds) {
  CollectorRig rig;
  rig.input.at(1'000, "S");
  rig.input.at(9'500, "X");
  EXPECT_EQ(rig.run(), 0);
  expect_golden("handshake_timeout", voice_view(rig));
}

TEST(CollectorTranscript, TakeEndsWithoutAudioOrAfterAGap) {
  struct Case {
    const char* name;
    std::vector<std::uint64_t> unused;
    std::string ending;
    std::uint64_t ends_at;
  };
  // Each case gives the last debug line before the stop frame and the time the take ends: 3220 ms
  // without audio, 2460 ms after the gap.
  const Case cases[] = {
      {"no audio for 2 s",
       {},
       R"j({"type":"debug","event":"voice_no_audio_timeout","phase":3,"code":0})j",
       3'220},
      {"a 0.5 s gap",
       {1'300, 1'320, 1'340, 2'000},
       R"j({"type":"debug","event":"voice_released","phase":3,"code":800})j",
       2'460},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CollectorRig rig;
    rig.input.at(1'000, "S");
    rig.receiver.complete_at(1'100, kVoiceIn, kSyncAnswer);
    rig.receiver.complete_at(1'200, kVoiceIn, kReceiverStart);
    // ends_at picks the script. Only the gap case (2460) is under 3000 ms and gets audio from 1300
    // to 2000 ms; the other gets none after the start packet.
    if (c.ends_at < 3'000) {  // audio from 1.3 s to 2 s, then silence
      for (std::uint64_t t = 1'300; t <= 2'000; t += 20)
        rig.receiver.complete_at(t, kVoiceIn, audio_packet(2));
    }
    rig.input.at(5'000, "X");
    EXPECT_EQ(rig.run(), 0);
    const std::string stamp = std::to_string(c.ends_at);
    // Pads the time to the six-character column, e.g. "3220" gets two spaces to give "  3220".
    const std::string pad(6 - stamp.size(), ' ');
    // Each ending must be followed, at the same time, by the 250 ms stop frame, its voice_command
    // line and the end line, in that order.
    EXPECT_THAT(
        voice_view(rig),
        HasSubstr(pad + stamp + " > " + c.ending + "\n" + pad + stamp +
                  " out interrupt 04 01010000 250ms -> 0\n" + pad + stamp +
                  " > {\"type\":\"debug\",\"event\":\"voice_command\",\"phase\":0,\"code\":0,\"hex\":" +
                  "\"01010000000000000000000000000000\"}\n" + pad + stamp + " > {\"type\":\"end\"}\n"));
  }
}

TEST(CollectorTranscript, FailingIdleSyncBacksOffAndOneSuccessResets) {
  CollectorRig rig;
  rig.receiver.answer_frames({0x01, 0x08, 0x01, 0x00}, 0, 1);   // the initial sync
  rig.receiver.answer_frames({0x01, 0x08, 0x01, 0x00}, -7, 6);  // six idle syncs time out
  // X at 935 s lets the run span the six failing idle syncs and the waits between them. Only OUT
  // frames and idle_sync debug lines are compared.
  rig.input.at(935'000, "X");
  EXPECT_EQ(rig.run(), 0);
  expect_golden("idle_sync_backoff",
                rig.transcript.text({"out", "> {\"type\":\"debug\",\"event\":\"idle_sync"}));
}

TEST(CollectorTranscript, DescriptorReadingZeroFourTimesSkipsTheInterface) {
  CollectorRig rig;
  // All four reads of interface 2's descriptor return 0 bytes, so the interface is skipped.
  // Interface 0's report at 1100 ms is still read.
  rig.receiver.descriptor_results[2] = {0, 0, 0, 0};
  rig.receiver.complete_at(1'000, 0x83, {0x01, 0x02});  // never read: interface 2 has no transfer
  rig.receiver.complete_at(1'100, 0x81, {0x00, 0x28});
  rig.input.at(1'200, "X");
  EXPECT_EQ(rig.run(), 0);
  expect_golden("descriptor_skipped", rig.transcript.text());
}

TEST(CollectorTranscript, ShortDescriptorStandsAfterFourTries) {
  CollectorRig rig;
  // Interface 1's four reads return 3 bytes, -7, 3 and 3. The run still becomes ready, keeping the
  // 3 bytes with one failed-attempt line and one short-descriptor line.
  rig.receiver.descriptor_results[1] = {3, -7, 3, 3};
  rig.input.at(100, "X");
  EXPECT_EQ(rig.run(), 0);
  EXPECT_THAT(rig.transcript.lines(),
              ::testing::IsSupersetOf(
                  {R"j({"type":"debug","event":"descriptor_attempt_failed","phase":1,"code":-7})j",
                   R"j({"type":"debug","event":"descriptor_short","phase":1,"code":3})j",
                   R"j({"type":"descriptor","interface":1,"hex":"101112"})j",
                   R"j({"type":"ready","interfaces":4,"audio":true})j"}));
  // Three 300 ms pauses, one between each pair of the four tries. The fake clock advances by each
  // pause, giving times 0, 300 and 600.
  EXPECT_EQ(rig.transcript.text({"pause"}), "     0 pause 300\n   300 pause 300\n   600 pause 300\n");
}

TEST(CollectorTranscript, RefusedConfigurationClaimsNothing) {
  struct Case {
    const char* name;
    std::function<void(UsbConfiguration&)> change;
  };
  const Case cases[] = {
      {"6 interfaces", [](UsbConfiguration& c) { c.interfaces.push_back(c.interfaces[0]); }},
      {"report length 1025",
       [](UsbConfiguration& c) {
         c.interfaces[1].alt_settings[0].extra = zx::testing::hid_class_descriptor(1025);
       }},
      {"no 64-byte OUT on interface 3",
       [](UsbConfiguration& c) { c.interfaces[3].alt_settings[0].endpoints.pop_back(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CollectorRig rig;
    // The change goes into the rig's receiver configuration before the run, so the collector reads
    // the altered one.
    c.change(*rig.receiver.configuration);
    // A refused configuration ends with status 1 and exactly two lines, before any driver is
    // detached or interface claimed.
    EXPECT_EQ(rig.run(), 1);
    EXPECT_THAT(
        rig.transcript.lines(),
        ElementsAre(
            R"j({"type":"debug","event":"collector_exit","phase":0,"code":-12})j",
            R"j({"type":"error","message":"collector validate configuration: LIBUSB_ERROR_NOT_SUPPORTED (-12)"})j"));
    EXPECT_EQ(rig.transcript.text({"claim", "detach", "release", "attach"}), "");
  }
}

TEST(CollectorTranscript, FailuresBeforeReady) {
  struct Case {
    const char* name;
    std::function<void(CollectorRig&)> script;
    std::vector<std::string> lines;
    std::string calls;  // claims, releases and attaches
  };
  // Each case breaks one step before ready. calls lists the expected detach, claim, release and
  // attach entries with their times; releases run in reverse claim order.
  const Case cases[] = {
      {"receiver absent",
       [](CollectorRig& r) { r.receiver.present = false; },
       {R"j({"type":"debug","event":"collector_exit","phase":0,"code":-4})j",
        R"j({"type":"error","message":"collector open receiver: LIBUSB_ERROR_NO_DEVICE (-4)"})j"},
       ""},
      {"libusb fails to start",
       [](CollectorRig& r) { r.receiver.init_result = -99; },
       {R"j({"type":"error","message":"collector initialize: LIBUSB_ERROR_OTHER (-99)"})j"},
       ""},
      {"configuration unreadable",
       [](CollectorRig& r) { r.receiver.configuration = std::unexpected(-1); },
       {R"j({"type":"debug","event":"collector_exit","phase":0,"code":-1})j",
        R"j({"type":"error","message":"collector read configuration: LIBUSB_ERROR_IO (-1)"})j"},
       ""},
      {"driver cannot be detached",
       [](CollectorRig& r) { r.receiver.detach_result = -3; },
       {R"j({"type":"debug","event":"collector_exit","phase":0,"code":-3})j",
        R"j({"type":"error","message":"collector capture receiver: LIBUSB_ERROR_ACCESS (-3)"})j"},
       "     0 detach 3 -> -3\n"},
      {"interface 2 busy",
       [](CollectorRig& r) { r.receiver.claim_results[2] = -6; },
       {R"j({"type":"descriptor","interface":0,"hex":"00010203"})j",
        R"j({"type":"descriptor","interface":1,"hex":"1011121314"})j",
        R"j({"type":"debug","event":"collector_exit","phase":0,"code":-6})j",
        R"j({"type":"error","message":"collector claim interface 2: LIBUSB_ERROR_BUSY (-6)"})j"},
       "     0 detach 3 -> 0\n     0 claim 0 -> 0\n     0 claim 1 -> 0\n     0 claim 2 -> -6\n     0 release "
       "1\n"
       "     0 release 0\n     0 attach 3 -> 0\n"},
      {"receiver gone during a descriptor read",
       [](CollectorRig& r) { r.receiver.descriptor_results[1] = {-4}; },
       {R"j({"type":"descriptor","interface":0,"hex":"00010203"})j",
        R"j({"type":"debug","event":"collector_exit","phase":0,"code":-4})j",
        R"j({"type":"error","message":"collector read HID descriptor interface 1 length 5: LIBUSB_ERROR_NO_DEVICE (-4)"})j"},
       "     0 detach 3 -> 0\n     0 claim 0 -> 0\n     0 claim 1 -> 0\n     0 release 1\n     0 release 0\n"
       "     0 attach 3 -> 0\n"},
      {"no key interface readable",
       [](CollectorRig& r) {
         // Interfaces 0, 1, 2 and 4 fail every descriptor read with -7, except interface 4's
         // fourth read, which returns 0.
         for (int i : {0, 1, 2, 4}) r.receiver.descriptor_results[i] = {-7, -7, -7, i == 4 ? 0 : -7};
       },
       {},
       ""},
      {"initial sync refused",
       [](CollectorRig& r) {
         // The initial sync frame fails with -9.
         r.receiver.answer_frames({0x01, 0x08}, -9, 1);
       },
       {},
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CollectorRig rig;
    c.script(rig);
    EXPECT_EQ(rig.run(), 1);
    // Cases with no expected lines skip both comparisons. Those two are checked after the loop by
    // their last lines.
    if (!c.lines.empty()) {
      EXPECT_EQ(rig.transcript.lines(), c.lines);
      EXPECT_EQ(rig.transcript.text({"claim", "detach", "release", "attach"}), c.calls);
    }
  }
  // The two without full expectations above: their last lines.
  CollectorRig unreadable;
  // Same script as "no key interface readable": the run ends on an IO error naming interface 4 and
  // length 8, after a skip line for interface 4.
  for (int i : {0, 1, 2, 4}) unreadable.receiver.descriptor_results[i] = {-7, -7, -7, i == 4 ? 0 : -7};
  EXPECT_EQ(unreadable.run(), 1);
  EXPECT_EQ(
      unreadable.transcript.lines().back(),
      R"j({"type":"error","message":"collector read HID descriptor interface 4 length 8: LIBUSB_ERROR_IO (-1)"})j");
  EXPECT_THAT(unreadable.transcript.lines(),
              Contains(R"j({"type":"debug","event":"descriptor_skipped","phase":4,"code":0})j"));
  CollectorRig refused;
  // Same script as "initial sync refused": the error names the initial voice sync, and no ready
  // line is printed before it.
  refused.receiver.answer_frames({0x01, 0x08}, -9, 1);
  EXPECT_EQ(refused.run(), 1);
  EXPECT_EQ(refused.transcript.lines().back(),
            R"j({"type":"error","message":"collector initial voice sync: LIBUSB_ERROR_PIPE (-9)"})j");
  EXPECT_THAT(refused.transcript.lines(), Not(Contains(HasSubstr("\"ready\""))));
}

TEST(CollectorTranscript, FourthStallEndsTheCollector) {
  CollectorRig rig;
  // Four stalls in a row on 0x82, interface 1's reader, end the run with status 1 without any X.
  for (std::uint64_t t : {100, 200, 300, 400}) rig.receiver.complete_at(t, 0x82, {}, TransferStatus::kStall);
  EXPECT_EQ(rig.run(), 1);
  expect_golden("fourth_stall", rig.transcript.text({"in ", "clear", "submit 82", "> {\"type\":\"debug",
                                                     "> {\"type\":\"error", "exit status"}));
}

// A good read at 350 ms resets the stall count, so the next three stalls stay under four. X at 700
// ms then ends with status 0.
TEST(CollectorTranscript, GoodReadBetweenStallsResetsTheCount) {
  CollectorRig rig;
  for (std::uint64_t t : {100, 200, 300}) rig.receiver.complete_at(t, 0x82, {}, TransferStatus::kStall);
  rig.receiver.complete_at(350, 0x82, {0x01, 0x00, 0x05});
  for (std::uint64_t t : {400, 500, 600}) rig.receiver.complete_at(t, 0x82, {}, TransferStatus::kStall);
  rig.input.at(700, "X");
  EXPECT_EQ(rig.run(), 0);
  EXPECT_THAT(rig.transcript.lines(), Contains(R"j({"type":"report","interface":1,"hex":"010005"})j"));
}

// An error at 100 ms and a cancelled completion at 120 ms on 0x81 come before a good read at 140
// ms. The golden file holds when each read is resubmitted.
TEST(CollectorTranscript, FailedReadsAreRetriedAtMostEvery100Ms) {
  CollectorRig rig;
  rig.receiver.complete_at(100, 0x81, {}, TransferStatus::kError);
  rig.receiver.complete_at(120, 0x81, {}, TransferStatus::kCancelled);
  rig.receiver.complete_at(140, 0x81, {0x00, 0x04});
  rig.input.at(400, "X");
  EXPECT_EQ(rig.run(), 0);
  expect_golden("read_retry",
                rig.transcript.text(
                    {"in ", "submit 81", "> {\"type\":\"debug\",\"event\":\"read", "> {\"type\":\"report"}));
}

TEST(CollectorTranscript, ReadFailuresThatEndTheCollector) {
  struct Case {
    const char* name;
    TransferStatus status;
    std::vector<std::uint8_t> bytes;
    std::optional<int> length;
    std::string error;
  };
  // Each case ends with status 1 and its error line, and no report is printed. In the long case 8
  // bytes arrive with length 9, one over 0x81's 8-byte slot.
  const Case cases[] = {
      {"receiver gone", TransferStatus::kNoDevice, {}, {}, "read receiver: LIBUSB_ERROR_NO_DEVICE (-4)"},
      {"overflow", TransferStatus::kOverflow, {}, {}, "read receiver: LIBUSB_ERROR_OVERFLOW (-8)"},
      {"read longer than its slot", TransferStatus::kCompleted, std::vector<std::uint8_t>(8, 1), 9,
       "read receiver: LIBUSB_ERROR_IO (-1)"},
      {"negative length", TransferStatus::kCompleted, {}, -1, "read receiver: LIBUSB_ERROR_IO (-1)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CollectorRig rig;
    rig.receiver.complete_at(100, 0x81, c.bytes, c.status, c.length);
    EXPECT_EQ(rig.run(), 1);
    EXPECT_THAT(rig.transcript.lines(),
                Contains(R"({"type":"error","message":"collector )" + c.error + "\"}"));
    EXPECT_THAT(rig.transcript.lines(), Not(Contains(HasSubstr("\"report\""))));
  }
  CollectorRig events;
  // A failure of the event wait itself, not of a transfer, also ends the run, under "wait for
  // receiver".
  events.receiver.fail_events_at(100, -4);
  EXPECT_EQ(events.run(), 1);
  EXPECT_THAT(
      events.transcript.lines(),
      Contains(R"j({"type":"error","message":"collector wait for receiver: LIBUSB_ERROR_NO_DEVICE (-4)"})j"));
}

TEST(CollectorTranscript, ReportsAndIgnoredBytes) {
  CollectorRig rig;
  // 0x81 and 0x85 are the readers of interfaces 0 and 4, as the report lines show.
  rig.receiver.complete_at(100, 0x81, {0x00, 0x00, 0x28});
  rig.receiver.complete_at(120, 0x85, {});  // an empty read prints nothing
  rig.receiver.complete_at(140, 0x85, {0x02, 0x30});
  // The a, the newline and a T outside a take change nothing.
  rig.input.at(200, "aT\n");  // other bytes and a T without a take: nothing
  rig.input.at(300, "X");
  EXPECT_EQ(rig.run(), 0);
  const auto lines = rig.transcript.lines();
  // Only lines after the first eight are checked: the two reports in order, then the exit line
  // with code 0.
  EXPECT_THAT(std::vector<std::string>(lines.begin() + 8, lines.end()),
              ElementsAre(R"j({"type":"report","interface":0,"hex":"000028"})j",
                          R"j({"type":"report","interface":4,"hex":"0230"})j",
                          R"j({"type":"debug","event":"collector_exit","phase":0,"code":0})j"));
}

TEST(CollectorTranscript, WrongLengthAudioDuringTakeEndsTheCollector) {
  CollectorRig rig;
  rig.input.at(1'000, "S");
  rig.receiver.complete_at(1'100, kVoiceIn, kSyncAnswer);
  rig.receiver.complete_at(1'200, kVoiceIn, kReceiverStart);
  rig.receiver.complete_at(1'300, kVoiceIn, audio_packet(1));
  // A 40-byte packet during the take ends the run with status 1. The golden file shows the exit
  // and error lines, frames and release and attach calls that follow.
  rig.receiver.complete_at(1'320, kVoiceIn, voice_packet({0x01, 0x81}, 40));
  EXPECT_EQ(rig.run(), 1);
  expect_golden("wrong_length_audio", rig.transcript.text({"> {\"type\":\"debug\",\"event\":\"collector_exit",
                                                           "> {\"type\":\"error", "> {\"type\":\"end", "out",
                                                           "release", "attach", "exit status"}));
}

TEST(CollectorTranscript, CancelsThatNeverFinishReleaseNothing) {
  CollectorRig rig;
  // With cancels never finishing, even X gives status 1. The golden file shows which cancel, free,
  // release, attach and close steps still happen.
  rig.receiver.cancels_never_finish = true;
  rig.input.at(100, "X");
  EXPECT_EQ(rig.run(), 1);
  expect_golden("cancel_timeout",
                rig.transcript.text({"> ", "cancel", "free", "release", "attach", "close", "exit"}));
}

TEST(CollectorTranscript, EveryNormalStopEndsTheTakeAndRestoresTheReceiver) {
  struct Case {
    const char* name;
    std::function<void(CollectorRig&)> script;
  };
  // Four ways a run stops while a take is opening. Each must end with status 0 and the same
  // closing sequence.
  const Case cases[] = {
      {"SX in one read", [](CollectorRig& r) { r.input.at(1'000, "SX"); }},
      {"end of input",
       [](CollectorRig& r) {
         r.input.at(1'000, "S");
         // End of input comes at the same time as S.
         r.input.end_at(1'000);
       }},
      {"parent gone",
       [](CollectorRig& r) {
         r.input.at(1'000, "S");
         // At 1020 ms the parent becomes 1, a value RunConditionsRefuseSilently refuses at start.
         r.parent_change = {{1'020, 1}};
       }},
      {"standard output broken",
       [](CollectorRig& r) {
         r.input.at(1'000, "S");
         r.output.set_broken_after_lines(9);  // the ready line and "control_start" still get through
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CollectorRig rig;
    c.script(rig);
    EXPECT_EQ(rig.run(), 0);
    const std::string text =
        untimed(rig.transcript.text({"out", "release", "attach", "exit status", "> {\"type\":\"end"}));
    // Only the broken-output case lacks the end line, since nothing more reaches standard output.
    const std::string end = std::string(c.name) == "standard output broken" ? "" : "> {\"type\":\"end\"}\n";
    // The last frame is the 250 ms stop frame. Interfaces are released from 4 down to 0, then
    // interface 3's driver is attached again.
    EXPECT_THAT(text, ::testing::EndsWith("out interrupt 04 01820100 1000ms -> 0\n"
                                          "out interrupt 04 01080100 1000ms -> 0\n"
                                          "out interrupt 04 01010000 250ms -> 0\n" +
                                          end +
                                          "release 4\nrelease 3\nrelease 2\nrelease 1\nrelease 0\n"
                                          "attach 3 -> 0\nexit status 0\n"));
  }
}

TEST(CollectorTranscript, DriverRestoreOutcomes) {
  CollectorRig unbound;  // no system driver was bound: nothing to give back
  // The detach returns -5, libusb's not-found code. No attach follows at the end, and the run
  // still ends with status 0.
  unbound.receiver.detach_result = -5;
  unbound.input.at(100, "X");
  EXPECT_EQ(unbound.run(), 0);
  EXPECT_EQ(unbound.transcript.text({"attach"}), "");

  CollectorRig refused;
  // A failing attach turns an otherwise normal X stop into status 1, with the restore error as the
  // last line.
  refused.receiver.attach_result = -1;
  refused.input.at(100, "X");
  EXPECT_EQ(refused.run(), 1);
  EXPECT_EQ(
      refused.transcript.lines().back(),
      R"j({"type":"error","message":"collector restore drivers; unplug receiver: LIBUSB_ERROR_IO (-1)"})j");
}

TEST(CollectorTranscript, RunConditionsRefuseSilently) {
  struct Case {
    const char* name;
    std::vector<std::string_view> arguments;
    unsigned euid;
    long parent;
    bool nonblocking;
  };
  // Each case breaks one run condition. All others hold: euid 0, parent 4242 and non-blocking
  // input.
  const Case cases[] = {
      {"an argument", {"x"}, 0, 4242, true},
      {"not root", {}, 65534, 4242, true},
      {"parent below 2", {}, 0, 1, true},
      {"standard input stays blocking", {}, 0, 4242, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CollectorRig rig;
    rig.parent = c.parent;
    if (!c.nonblocking) rig.input.refuse_nonblocking();
    // Every refusal exits with 78, and the transcript holds nothing else: no line and no USB call.
    EXPECT_EQ(rig.run(c.arguments, c.euid), 78);
    EXPECT_EQ(rig.transcript.text(), "     0 exit status 78\n");
  }
}

TEST(CollectorTranscript, BulkVoiceEndpointGetsBulkFrames) {
  CollectorRig rig;
  // The second endpoint of interface 3, the voice OUT one, becomes bulk. SX then sends every frame
  // as a bulk transfer, in the order shown.
  rig.receiver.configuration->interfaces[3].alt_settings[0].endpoints[1].attributes = kTransferBulk;
  rig.input.at(100, "SX");
  EXPECT_EQ(rig.run(), 0);
  EXPECT_EQ(
      untimed(rig.transcript.text({"out"})),
      "out bulk 04 01080100 1000ms -> 0\nout bulk 04 01820100 1000ms -> 0\nout bulk 04 01080100 1000ms -> 0\n"
      "out bulk 04 01010000 250ms -> 0\n");
}

TEST(CollectorTranscript, SignalBeforeClaimingGivesTheReceiverBack) {
  CollectorRig rig;
  // stopping is a shared global. It is reset right after the run so later tests start without a
  // pending stop.
  stopping = 1;  // as SIGTERM sets it
  const int status = rig.run();
  stopping = 0;
  EXPECT_EQ(status, 0);
  EXPECT_THAT(rig.transcript.lines(),
              ElementsAre(R"j({"type":"debug","event":"collector_exit","phase":0,"code":0})j"));
  // No claim or release happens, yet interface 3's driver is still attached again before exit 0.
  EXPECT_EQ(untimed(rig.transcript.text({"claim", "release", "attach", "exit status"})),
            "attach 3 -> 0\nexit status 0\n");
}

}  // namespace
}  // namespace zx
