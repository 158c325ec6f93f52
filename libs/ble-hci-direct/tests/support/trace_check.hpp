#pragma once

// The check of the btsnoop traces the tests write: after each test, tshark decodes every trace the test
// wrote; a malformed frame the test did not announce, an announced one that is missing, or a decoder that
// fails or crashes fails the test. btmon, which stops on some valid requests, reads only the traces a test
// hands it because it can decode them to their end.

#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

namespace zx::testing {

inline constexpr const char* kTshark = "/usr/bin/tshark";
inline constexpr const char* kBtmon = "/usr/bin/btmon";

// A new trace of the running test: "<suite>.<test>.btsnoop" for its first, "<suite>.<test>-2.btsnoop" for
// its second and so on. Empty when the build names no trace folder.
std::filesystem::path next_trace_path();

// Announces frames the running test makes malformed on purpose: `count` of them whose summary (tshark's
// protocol and info columns, "ATT Rcvd Error Response") begins with `summary`.
void expect_malformed_frames(std::string summary, std::size_t count = 1);

// The summaries of the frames of `trace` that `decoder` (tshark, or a stand-in) finds malformed, in frame
// order; the decoder's end ("exit status: 2", "signal: 11 (SIGSEGV)") when it did not exit with status 0.
std::expected<std::vector<std::string>, std::string> malformed_frames(const std::filesystem::path& trace,
                                                                      const std::string& decoder = kTshark);

// btmon's text of a trace it must decode to its end; its end when it did not exit with status 0.
std::expected<std::string, std::string> btmon_text(const std::filesystem::path& trace);

// Checks every trace the running test wrote against its announcements and forgets both; one line per
// fault, empty when all hold.
std::string check_traces_of_test();

}  // namespace zx::testing
