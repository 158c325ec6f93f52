// Arbitrary configuration records through the receiver check: no crash, no read outside the bytes given,
// and an accepted configuration always satisfies the limits the collector relies on. The closing note
// counts the accepted inputs, so a replay that never reaches that check shows it.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "ravelcap/configuration_check.hpp"
#include "support/configuration_bytes.hpp"

namespace {

struct Tally {
  long inputs = 0;
  long accepted = 0;
  ~Tally() { std::printf("configurations accepted: %ld of %ld inputs\n", accepted, inputs); }
};

Tally tally;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ++tally.inputs;
  const auto checked = zx::check_configuration(zx::testing::configuration_from_bytes({data, size}));
  if (!checked) return 0;
  ++tally.accepted;
  if (checked->readers.size() > zx::kMaxReaderSlots) std::abort();
  for (const auto& reader : checked->readers) {
    if (reader.max_packet_size < 1 || reader.max_packet_size > 64 || reader.interface_number > 4)
      std::abort();
  }
  for (auto length : checked->report_length) {
    if (length < 1 || length > 1024) std::abort();
  }
  return 0;
}
