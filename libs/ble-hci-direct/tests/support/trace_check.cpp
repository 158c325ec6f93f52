/*
 * Keeps one process-wide record, touched only by the test thread, of the trace paths handed to the
 * running test and the malformed-frame summaries it announced. malformed_frames runs a decoder
 * with a malformed-packet filter and turns each output line into a summary. check_traces_of_test
 * takes and resets that record, matches each malformed frame of each existing trace against an
 * announced summary prefix that still has a count left, and reports both unmatched frames and
 * leftover counts. A decoder that cannot start or does not exit successfully becomes an error text
 * instead of a frame list.
 */
#include "support/trace_check.hpp"

#include <algorithm>
#include <map>
#include <sstream>
#include <utility>

#include "process/process_runner.hpp"
#include "support/ble_rig.hpp"

namespace zx::testing {

namespace {

// summary_of cuts each summary from this mark to its end, so announced summaries never need to
// include it.
constexpr std::string_view kMalformedMark = "[Malformed Packet]";

// What the running test wrote and announced; the test thread alone touches it.
struct TestTraces {
  std::vector<std::filesystem::path> written;
  std::map<std::string, std::size_t> expected_malformed;
};

// A function-local static, built on first use; check_traces_of_test swaps it for an empty one
// after each test.
TestTraces& test_traces() {
  static TestTraces traces;
  return traces;
}

// Gives the decoder's standard output. A launch error, or any end other than success, becomes the
// error text, built from the decoder path and exit_description's wording of the exit.
std::expected<std::string, std::string> decode(const std::string& decoder,
                                               const std::vector<std::string>& args) {
  auto run = run_process(decoder, args);
  if (!run) return std::unexpected(run.error());
  if (!run->succeeded())
    return std::unexpected(decoder + " ended with " + exit_description(run->exited, run->status));
  return std::move(run->stdout_bytes);
}

// "<protocol> <info>" without the malformed mark.
std::string summary_of(std::string_view line) {
  // Example: "ATT\tRcvd Error Response [Malformed Packet]" becomes "ATT Rcvd Error Response". Only
  // the first tab becomes a space, everything from the mark on is erased, then trailing spaces are
  // dropped.
  std::string summary(line);
  if (const auto tab = summary.find('\t'); tab != std::string::npos) summary[tab] = ' ';
  if (const auto mark = summary.find(kMalformedMark); mark != std::string::npos) summary.erase(mark);
  while (!summary.empty() && summary.back() == ' ') summary.pop_back();
  return summary;
}

std::string check_trace(const std::filesystem::path& trace, std::map<std::string, std::size_t>& expected) {
  const auto frames = malformed_frames(trace);
  // A decoder failure gives one fault line naming the trace, and none of that trace's frames spend
  // announcements.
  if (!frames) return frames.error() + " on " + trace.string() + "\n";
  std::string faults;
  for (const std::string& frame : *frames) {
    // Each frame spends one count of the first entry, in map key order, that prefixes it and has a
    // count left. `expected` is shared by all traces of the test, so announcements are spent
    // across traces.
    const auto announced = std::ranges::find_if(
        expected, [&](const auto& entry) { return entry.second > 0 && frame.starts_with(entry.first); });
    if (announced == expected.end()) {
      faults += "unexpected malformed frame \"" + frame + "\" in " + trace.string() + "\n";
    } else {
      --announced->second;
    }
  }
  return faults;
}

}  // namespace

// Numbering starts at the second trace: with one path already recorded, the name gets "-2". The
// path is recorded even if the test never writes it; the check skips missing files. Without
// ZX_BLE_TRACE_DIR, nothing is recorded.
std::filesystem::path next_trace_path() {
#ifdef ZX_BLE_TRACE_DIR
  std::vector<std::filesystem::path>& written = test_traces().written;
  std::string name = current_test_name();
  if (!written.empty()) name += "-" + std::to_string(written.size() + 1);
  written.push_back(std::filesystem::path(ZX_BLE_TRACE_DIR) / (name + ".btsnoop"));
  return written.back();
#else
  return {};
#endif
}

void expect_malformed_frames(std::string summary, std::size_t count) {
  test_traces().expected_malformed[std::move(summary)] += count;
}

std::expected<std::vector<std::string>, std::string> malformed_frames(const std::filesystem::path& trace,
                                                                      const std::string& decoder) {
  // Only frames the decoder marks malformed are printed, one line each: the protocol and info
  // fields separated by a tab.
  auto text = decode(decoder, {"-r", trace.string(), "-Y", "_ws.malformed", "-T", "fields", "-e",
                               "_ws.col.Protocol", "-e", "_ws.col.Info"});
  if (!text) return std::unexpected(text.error());
  std::vector<std::string> frames;
  std::istringstream lines(*text);
  for (std::string line; std::getline(lines, line);) {
    // Blank lines, such as a trailing one, add no empty summary.
    if (!line.empty()) frames.push_back(summary_of(line));
  }
  return frames;
}

std::expected<std::string, std::string> btmon_text(const std::filesystem::path& trace) {
  return decode(kBtmon, {"-r", trace.string()});
}

std::string check_traces_of_test() {
  // Taking the record by exchange resets it before checking, so the next test starts clean even
  // when this one reports faults.
  TestTraces traces = std::exchange(test_traces(), {});
  std::string faults;
  for (const auto& trace : traces.written) {
    if (std::filesystem::exists(trace)) faults += check_trace(trace, traces.expected_malformed);
  }
  // Any count that no frame spent is reported as missing.
  for (const auto& [summary, missing] : traces.expected_malformed) {
    if (missing > 0)
      faults += std::to_string(missing) + " announced malformed frame(s) \"" + summary + "\" not found\n";
  }
  return faults;
}

}  // namespace zx::testing
