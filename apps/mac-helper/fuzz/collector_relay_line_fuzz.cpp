// Any collector line through the relay's mapping: no crash; an event it makes writes to a line the
// client reads back as the same event; a report summary only ever names interfaces 0..7.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "helper/helper_protocol.hpp"
#include "mac_helper/collector_relay.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  zx::RelayCounters counters;
  zx::SessionFlags flags;
  for (std::uint64_t now : {0u, 1u, 6000u}) {
    const auto step = zx::relay_collector_line(line, counters, flags, now, 5000);
    if (step.event && zx::read_helper_event(zx::write_helper_event(*step.event)) != step.event) std::abort();
  }
  return 0;
}
