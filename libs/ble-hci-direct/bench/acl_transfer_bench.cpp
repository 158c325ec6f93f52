// Parsing one full 512-byte bulk IN transfer (several ACL packets back to back, one split across the
// next transfer). Goal: under 3.4 us, a hundredth of a full-speed link's time per transfer.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "hci/hci_readers.hpp"

namespace {

std::vector<std::uint8_t> acl(std::uint16_t handle, std::uint16_t pb, std::size_t data_len,
                              std::size_t pdu_len) {
  const auto word = static_cast<std::uint16_t>(handle | pb << 12);
  std::vector<std::uint8_t> p{static_cast<std::uint8_t>(word), static_cast<std::uint8_t>(word >> 8),
                              static_cast<std::uint8_t>(data_len), static_cast<std::uint8_t>(data_len >> 8)};
  if (pb != 1) {
    p.push_back(static_cast<std::uint8_t>(pdu_len));
    p.push_back(static_cast<std::uint8_t>(pdu_len >> 8));
    p.push_back(0x04);
    p.push_back(0x00);
    p.push_back(0x1B);  // Handle Value Notification: answered by nobody
  }
  p.resize(4 + data_len, 0x5A);
  return p;
}

void BM_ParseFullAclTransfer(benchmark::State& state) {
  std::vector<std::uint8_t> transfer;
  // Seven 27-byte notifications (4 + 27 bytes each), then one start fragment that fills the rest.
  for (int i = 0; i < 7; ++i) {
    auto p = acl(0x0040, 2, 27, 23);
    transfer.insert(transfer.end(), p.begin(), p.end());
  }
  const std::size_t rest = 512 - transfer.size() - 4;
  auto start = acl(0x0040, 2, rest, 400);
  transfer.insert(transfer.end(), start.begin(), start.end());
  for (auto _ : state) {
    zx::AclReassembly reassembly;
    reassembly.anomalies = 1u << 20;  // past the full lines, as in a long-running reader
    auto parsed = zx::parse_acl_transfer(reassembly, transfer);
    benchmark::DoNotOptimize(parsed);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 512);
}
BENCHMARK(BM_ParseFullAclTransfer);

}  // namespace
