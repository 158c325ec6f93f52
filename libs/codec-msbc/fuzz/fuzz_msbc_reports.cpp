// Arbitrary bytes as a series of voice reports: each report is a report id byte (6, 7, 8 or other),
// a length byte and that many payload bytes. One stream lives across the whole input, as it does
// across a take.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "msbc/msbc_reports.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zx::msbc::MsbcReportStream stream;
  std::size_t pos = 0;
  while (pos + 2 <= size) {
    const std::uint8_t id = static_cast<std::uint8_t>(5 + data[pos] % 5);
    const std::size_t length = std::min<std::size_t>(data[pos + 1], size - pos - 2);
    const std::span<const std::uint8_t> payload(data + pos + 2, length);
    pos += 2 + length;
    if (id == 5) {
      stream.reset();
      continue;
    }
    const auto chunk = zx::msbc::decode_msbc_voice_report(stream, id, payload);
    if (chunk.audio.size() % (zx::msbc::kMsbcSamplesPerFrame * 2) != 0) std::abort();
    for (const auto& buffer : stream.packet_buffers) {
      if (buffer.size() >= zx::msbc::kMsbcPacketBytes) std::abort();
    }
  }
  return 0;
}
