// Arbitrary bytes as a series of voice reports: each report is a control byte, a length byte and that
// many payload bytes. The control byte picks the report id (6, 7, 8, another id, or a reset as at a
// voice start) and, when its high bit is set, patches the payload's head into a valid H2 header and
// frame header with a correct CRC, so that sequence accounting and decoding are reached as often as
// the error paths. One stream lives across the whole input, as it does across a take.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "msbc/msbc_reports.hpp"
#include "msbc/sbc_crc.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zx::msbc::MsbcReportStream stream;
  std::vector<std::uint8_t> payload;
  std::size_t pos = 0;
  while (pos + 2 <= size) {
    const std::uint8_t control = data[pos];
    const std::size_t length = std::min<std::size_t>(data[pos + 1], size - pos - 2);
    payload.assign(data + pos + 2, data + pos + 2 + length);
    pos += 2 + length;
    const auto id = static_cast<std::uint8_t>(5 + (control & 0x0F) % 5);
    if (id == 5) {
      stream.reset();
      continue;
    }
    if ((control & 0x80U) != 0 && payload.size() >= 10) {
      payload[0] = zx::msbc::kH2HeaderByte0;
      payload[1] = zx::msbc::kH2SequenceBytes[(control >> 4) & 3U];
      payload[2] = zx::msbc::kMsbcSyncWord;
      payload[3] = 0;
      payload[4] = 0;
      const std::uint8_t covered[] = {0, 0, payload[6], payload[7], payload[8], payload[9]};
      payload[5] = zx::msbc::sbc_crc8(covered);
    }
    const auto chunk = zx::msbc::decode_msbc_voice_report(stream, id, payload);
    if (chunk.audio.size() % (zx::msbc::kMsbcSamplesPerFrame * 2) != 0) std::abort();
    for (const auto& buffer : stream.packet_buffers) {
      if (buffer.size() >= zx::msbc::kMsbcPacketBytes) std::abort();
    }
  }
  return 0;
}
