/*
 * Tests the relay in two layers. relay_collector_line is driven line by line to check the event
 * each collector line becomes, what it logs, the readiness flags, the report summaries and the
 * audio count per take. relay_collector_output then runs on this thread over a pipe of prepared
 * lines and a socket pair, checking what reaches the client and the log.
 */
#include "mac_helper/collector_relay.hpp"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "helper_test_support.hpp"

namespace zx {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Every call uses a 5000 ms summary interval and, unless given, the time 1000 ms; counters and
// flags persist across calls on one Relay.
struct Relay {
  RelayCounters counters;
  SessionFlags flags;
  RelayStep line(std::string_view text, std::uint64_t now_ms = 1'000) {
    return relay_collector_line(text, counters, flags, now_ms, 5'000);
  }
};

// Empty when the step has no event, so table rows can write "" for none.
std::string event_line(const RelayStep& step) {
  return step.event ? write_helper_event(*step.event) : "";
}

TEST(CollectorRelay, LinesToEvents) {
  struct Case {
    const char* line;
    const char* event;  // "" for none
    bool logged;
  };
  // Missing or out-of-range fields fall back: interfaces absent or 300 gives 4, a non-boolean
  // audio gives false, a message that is not a string gives "unknown". A descriptor on interface
  // 300, or a report without a valid interface or string hex, gives no event. start becomes
  // voice_start; error and warning become error events with that stage. Non-object lines, an
  // unknown type (even "Ready") and debug lines are only logged.
  const Case cases[] = {
      {R"j({"type":"ready","interfaces":4,"audio":true})j",
       R"j({"type":"ready","interfaces":4,"audio":true})j", true},
      {R"j({"type":"ready"})j", R"j({"type":"ready","interfaces":4,"audio":false})j", true},
      {R"j({"type":"ready","interfaces":300,"audio":1})j",
       R"j({"type":"ready","interfaces":4,"audio":false})j", true},
      {R"j({"type":"descriptor","interface":2,"hex":"0501"})j",
       R"j({"type":"descriptor","interface":2,"hex":"0501"})j", false},
      {R"j({"type":"descriptor","interface":300,"hex":"0501"})j", "", false},
      {R"j({"type":"report","hex":"0100"})j", "", false},
      {R"j({"type":"report","interface":-1,"hex":"0100"})j", "", false},
      {R"j({"type":"report","interface":1,"hex":7})j", "", false},
      {R"j({"type":"audio","interface":3,"hex":"0181"})j", R"j({"type":"audio","hex":"0181"})j", false},
      {R"j({"type":"start"})j", R"j({"type":"voice_start"})j", true},
      {R"j({"type":"error","message":"collector open receiver: LIBUSB_ERROR_NO_DEVICE (-4)"})j",
       R"j({"type":"error","stage":"error","detail":"collector open receiver: LIBUSB_ERROR_NO_DEVICE (-4)"})j",
       true},
      {R"j({"type":"error","message":42})j", R"j({"type":"error","stage":"error","detail":"unknown"})j",
       true},
      {R"j({"type":"warning","message":"voice handshake timeout"})j",
       R"j({"type":"error","stage":"warning","detail":"voice handshake timeout"})j", true},
      {R"j({"type":"debug","event":"collector_exit","phase":0,"code":0})j", "", true},
      {R"j({"type":"Ready"})j", "", true},
      {"not json", "", true},
      {"[1]", "", true},
      {"", "", true},
  };
  for (const Case& c : cases) {
    // A fresh Relay per case keeps one row's flags and counters out of the next.
    Relay relay;
    const auto step = relay.line(c.line);
    EXPECT_EQ(event_line(step), c.event) << c.line;
    if (c.logged) {
      // A logged line is logged as it came in, as the step's only message.
      EXPECT_THAT(step.log, ElementsAre(c.line));
    } else {
      EXPECT_THAT(step.log, IsEmpty()) << c.line;
    }
  }
}

TEST(CollectorRelay, ReadyLineSetsTheFlags) {
  Relay relay;
  EXPECT_FALSE(relay.flags.keys_ready);
  // Three interfaces with audio sets both flags; the later ready without audio clears voice_ready
  // but leaves keys_ready set.
  relay.line(R"j({"type":"ready","interfaces":3,"audio":true})j");
  EXPECT_TRUE(relay.flags.keys_ready);
  EXPECT_TRUE(relay.flags.voice_ready);
  relay.line(R"j({"type":"ready"})j");
  EXPECT_TRUE(relay.flags.keys_ready);
  EXPECT_FALSE(relay.flags.voice_ready);
}

TEST(CollectorRelay, ReportCountingLogsFirstThenAtMostEvery5Seconds) {
  Relay relay;
  const char* report1 = R"j({"type":"report","interface":1,"hex":"0100"})j";
  EXPECT_THAT(relay.line(report1, 1'000).log, ElementsAre("first key report on interface 1"));
  // With no summary time kept yet, the second report brings a summary at once: 2 on interface 1,
  // and 1100 becomes the summary time.
  EXPECT_THAT(relay.line(report1, 1'100).log, ElementsAre("key reports if1=2"));
  EXPECT_THAT(relay.line(report1, 1'200).log, IsEmpty());
  EXPECT_THAT(relay.line(R"j({"type":"report","interface":0,"hex":"01"})j", 1'300).log,
              ElementsAre("first key report on interface 0"));
  // 6099 - 1100 = 4999 is under the 5000 ms interval; at 6100 it reaches 5000 and the summary
  // lists the cumulative counts: 1 on interface 0 and 5 on interface 1 (1000, 1100, 1200, 6099,
  // 6100).
  EXPECT_THAT(relay.line(report1, 6'099).log, IsEmpty());
  EXPECT_THAT(relay.line(report1, 6'100).log, ElementsAre("key reports if0=1 if1=5"));
  EXPECT_THAT(relay.line(report1, 100).log, IsEmpty());  // a summary "in the future" holds back
  // Interfaces above 7 are relayed but not counted.
  const auto high = relay.line(R"j({"type":"report","interface":9,"hex":"01"})j", 20'000);
  EXPECT_TRUE(high.event.has_value());
  // Interface 9 is beyond the 8 counters, so no summary is logged even though 20000 ms is long
  // past the interval.
  EXPECT_THAT(high.log, IsEmpty());
}

TEST(CollectorRelay, TakeLogsItsAudioFrames) {
  Relay relay;
  relay.line(R"j({"type":"start"})j");
  for (int i = 0; i < 150; ++i) relay.line(R"j({"type":"audio","interface":3,"hex":"0181"})j");
  // Each end logs itself and the frames counted since the take began, then the count restarts, so
  // a second end shows 0.
  EXPECT_THAT(relay.line(R"j({"type":"end"})j").log,
              ElementsAre(R"j({"type":"end"})j", "voice take audio_frames=150"));
  EXPECT_THAT(relay.line(R"j({"type":"end"})j").log,
              ElementsAre(R"j({"type":"end"})j", "voice take audio_frames=0"));
}

}  // namespace
}  // namespace zx

namespace zx {
namespace {

TEST(CollectorRelayThread, RelaysWholeLinesAndStopsOnInvalidUtf8) {
  zx::testing::ScratchDir scratch;
  HelperConfig config;
  config.log_dir = scratch / "logs";
  config.owner_uid = ::geteuid();
  CaptureLog log(config);
  int collector[2];
  ASSERT_EQ(::pipe2(collector, O_CLOEXEC), 0);
  int client[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, client), 0);
  UniqueFd collector_write(collector[1]);
  UniqueFd client_read(client[0]);
  // Spaces around the ready line are trimmed before it is parsed and forwarded.
  const std::string lines =
      "  {\"type\":\"ready\",\"interfaces\":2,\"audio\":true}  \n"
      "{\"type\":\"report\",\"interface\":1,\"hex\":\"0100\"}\n"
      "{\"type\":\"debug\",\"event\":\"x\",\"phase\":0,\"code\":0}\n"
      "\xff\xfe\n"
      "{\"type\":\"start\"}\n";
  // The write end stays open and the reaped descriptor passed below is empty, so only the invalid
  // line can stop the relay.
  ASSERT_EQ(::write(collector_write.get(), lines.data(), lines.size()), static_cast<ssize_t>(lines.size()));
  std::mutex lock;
  SessionWriter writer(lock);
  SessionFlags flags;
  // Runs on this thread and returns when it stops; it closes the collector read end and client[1],
  // so the reads below end at end of stream.
  relay_collector_output(UniqueFd(collector[0]), UniqueFd(), UniqueFd(client[1]), writer, flags, log, config);
  EXPECT_FALSE(flags.running);
  EXPECT_TRUE(flags.keys_ready);
  std::string received;
  char buffer[1024];
  for (ssize_t n; (n = ::read(client_read.get(), buffer, sizeof buffer)) > 0;)
    received.append(buffer, static_cast<std::size_t>(n));
  // Only ready and report reach the client: debug gives no event, and the start line after the
  // invalid bytes is never relayed.
  EXPECT_EQ(received,
            "{\"type\":\"ready\",\"interfaces\":2,\"audio\":true}\n{\"type\":\"report\",\"interface\":1,"
            "\"hex\":\"0100\"}\n");
  const std::string logged = zx::testing::file_text(config.log_path());
  EXPECT_NE(logged.find(" {\"type\":\"ready\",\"interfaces\":2,\"audio\":true}\n"), std::string::npos);
  EXPECT_NE(logged.find(" first key report on interface 1\n"), std::string::npos);
  EXPECT_EQ(logged.find("report\","), std::string::npos);  // report lines themselves are not logged
  EXPECT_EQ(logged.find("start"), std::string::npos);      // nothing after the invalid line
}

}  // namespace
}  // namespace zx
