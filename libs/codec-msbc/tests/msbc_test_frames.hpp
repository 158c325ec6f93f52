// Synthetic mSBC frames and packets for the tests: any sample bits are valid, so a frame is the
// header with a correct CRC, chosen scale factors and pseudo-random sample bytes.
#pragma once

#include <array>
#include <cstdint>
#include <random>
#include <vector>

#include "msbc/msbc_frame.hpp"
#include "msbc/msbc_reports.hpp"
#include "msbc/sbc_crc.hpp"

namespace zx::msbc::test {

inline std::vector<std::uint8_t> make_frame(std::uint32_t seed, std::array<std::uint8_t, 4> scale_factors = {
                                                                    0x9A, 0x87, 0x65, 0x43}) {
  std::mt19937 rng(seed);
  std::vector<std::uint8_t> frame(kMsbcFrameBytes);
  frame[0] = kMsbcSyncWord;
  for (std::size_t i = 0; i < 4; ++i) frame[4 + i] = scale_factors[i];
  for (std::size_t i = 8; i < frame.size(); ++i) frame[i] = static_cast<std::uint8_t>(rng());
  const std::uint8_t covered[] = {0, 0, frame[4], frame[5], frame[6], frame[7]};
  frame[3] = sbc_crc8(covered);
  return frame;
}

inline std::vector<std::uint8_t> make_packet(std::uint8_t sequence, const std::vector<std::uint8_t>& frame) {
  std::vector<std::uint8_t> packet;
  const auto header = h2_header(sequence);
  packet.insert(packet.end(), header.begin(), header.end());
  packet.insert(packet.end(), frame.begin(), frame.end());
  packet.push_back(0x00);
  return packet;
}

}  // namespace zx::msbc::test
