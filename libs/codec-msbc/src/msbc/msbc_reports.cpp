#include "msbc/msbc_reports.hpp"

namespace zx::msbc {
namespace {

constexpr std::size_t kFrameOffset = 2;  // the mSBC frame follows the two H2 header bytes

void append_le16(std::vector<std::uint8_t>& out, std::span<const std::int16_t> samples) {
  const std::size_t start = out.size();
  out.resize(start + samples.size() * 2);
  std::uint8_t* dst = out.data() + start;
  for (const std::int16_t s : samples) {
    const auto u = static_cast<std::uint16_t>(s);
    *dst++ = static_cast<std::uint8_t>(u & 0xFFU);
    *dst++ = static_cast<std::uint8_t>(u >> 8);
  }
}

// Takes complete packets out of `buffer` and decodes them into `chunk`.
void drain_packets(MsbcReportStream& stream, std::vector<std::uint8_t>& buffer, MsbcVoiceChunk& chunk) {
  std::size_t consumed = 0;
  std::array<std::int16_t, kMsbcSamplesPerFrame> pcm{};
  while (buffer.size() - consumed >= kMsbcPacketBytes) {
    const std::span<const std::uint8_t> packet(buffer.data() + consumed, kMsbcPacketBytes);
    consumed += kMsbcPacketBytes;

    if (starts_with_h2_header(packet)) {
      const std::uint8_t sequence = *h2_sequence_number(packet[1]);
      if (stream.last_sequence) {
        chunk.dropped_frames += static_cast<std::uint32_t>((sequence - *stream.last_sequence - 1) & 3U);
      }
      stream.last_sequence = sequence;
    } else {
      stream.last_sequence.reset();
    }

    // decode_msbc_frame checks the sync word, the reserved bytes, the CRC and the bit budget.
    if (decode_msbc_frame(packet.subspan(kFrameOffset), stream.sbc_state, pcm)) {
      append_le16(chunk.audio, pcm);
      continue;
    }
    ++chunk.dropped_frames;
    // Whatever follows a bad packet is only trusted when it starts a new packet of its own.
    const std::span<const std::uint8_t> rest(buffer.data() + consumed, buffer.size() - consumed);
    if (!starts_with_h2_header(rest)) consumed = buffer.size();
  }
  buffer.erase(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(consumed));
}

}  // namespace

std::optional<std::uint8_t> h2_sequence_number(std::uint8_t sequence_byte) {
  for (std::uint8_t n = 0; n < kH2SequenceBytes.size(); ++n) {
    if (kH2SequenceBytes[n] == sequence_byte) return n;
  }
  return std::nullopt;
}

bool starts_with_h2_header(std::span<const std::uint8_t> bytes) {
  return bytes.size() >= 3 && bytes[0] == kH2HeaderByte0 && h2_sequence_number(bytes[1]).has_value() &&
         bytes[2] == kMsbcSyncWord;
}

std::array<std::uint8_t, 2> h2_header(std::uint8_t sequence) {
  return {kH2HeaderByte0, kH2SequenceBytes[sequence & 3U]};
}

void MsbcReportStream::reset() {
  sbc_state.reset();
  last_sequence.reset();
  drop_packet_buffers();
}

void MsbcReportStream::drop_packet_buffers() {
  for (auto& buffer : packet_buffers) {
    buffer.clear();
    buffer.shrink_to_fit();
  }
}

MsbcVoiceChunk decode_msbc_voice_report(MsbcReportStream& stream, std::uint8_t report_id,
                                        std::span<const std::uint8_t> payload) {
  MsbcVoiceChunk chunk;
  if (!is_msbc_voice_report(report_id)) return chunk;
  std::vector<std::uint8_t>& buffer = stream.packet_buffers[report_id - kFirstVoiceReportId];
  if (starts_with_h2_header(payload)) {
    buffer.assign(payload.begin(), payload.end());
  } else if (!buffer.empty()) {
    buffer.insert(buffer.end(), payload.begin(), payload.end());
  } else {
    return chunk;  // data before the first header of this report id
  }
  drain_packets(stream, buffer, chunk);
  return chunk;
}

}  // namespace zx::msbc
