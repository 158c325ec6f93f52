// Log lines through the system-log reader's step: the dispatch and report messages of a remote's key
// presses as the log tool prints them in NDJSON, and lines of other devices that are only parsed.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "sources/btle_log_reader.hpp"

namespace {

// Wraps a message in a full NDJSON log record, so the reader parses every field of a realistic
// line and not only eventMessage. The message is pasted in verbatim, so any quotes inside it must
// already be escaped, as the callers' \" sequences are.
std::string line(const std::string& message) {
  return R"({"traceID":7395820384752,"eventType":"logEvent","formatString":"%{public}s","activityIdentifier":0,)"
         R"("subsystem":"com.apple.bluetooth","category":"Server.HID","threadID":4817,"senderImageUUID":)"
         R"("6B6D3C1A-8E5A-3C7B-9F0D-2A1F3C4B5D6E","timestamp":"2026-12-14 10:00:00.123456+0000",)"
         R"("eventMessage":")" +
         message + R"(","processImagePath":"\/usr\/sbin\/bluetoothd","processID":188})";
}

void BM_LogLinesThroughTheReaderStep(benchmark::State& state) {
  // The same dispatch text for two devices: this address matches the target set below (in other
  // letter case), while the next does not, so both the matched path and the parse-only path are
  // timed.
  const std::string dispatch_remote = line(
      R"(Dispatching GATT event 0x1b for device \"AA:BB:CC:DD:EE:FF\" to session \"com.apple.BTLEServer.agent\")");
  const std::string dispatch_other = line(
      R"(Dispatching GATT event 0x1b for device \"11:22:33:44:55:66\" to session \"com.apple.BTLEServer.agent\")");
  // Each dispatch is followed by a report line, and all six lines are replayed on every iteration.
  const std::vector<std::string> lines{
      dispatch_remote, line("Updated input report for ID #1: length = 3, bytes = 0x0a0000"),
      dispatch_remote, line("Updated input report for ID #1: length = 3, bytes = 0x000000"),
      dispatch_other,  line("Updated input report for ID #2: length = 4, bytes = 0x01020304"),
  };
  zx::BtleLogReaderState reader;
  // The target is stepped in before btle_log_child_started, so the lines below reach a reader that
  // already has its target and a started child.
  zx::btle_log_reader_step(reader, zx::BtleLogTarget{"aa:bb:cc:dd:ee:ff", 0x18D1, 0x9450}, 0);
  zx::btle_log_child_started(reader, 0);
  std::uint64_t now = 0;
  std::size_t events = 0;
  for (auto _ : state) {
    for (const std::string& text : lines) {
      // Time moves 5 per line, so each step sees a later timestamp; one iteration of six lines
      // covers 30.
      now += 5;
      events += zx::btle_log_reader_step(reader, zx::BtleLogLine{0, text}, now).events.size();
    }
  }
  benchmark::DoNotOptimize(events);
  // Items count lines, six per iteration.
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(lines.size()));
}
BENCHMARK(BM_LogLinesThroughTheReaderStep);

}  // namespace
