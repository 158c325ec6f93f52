// Torn-frame probe of the loopback ring: one writer keeps rewriting the same sample time with two
// different pairs while readers read that sample time. A read must be silence or one whole pair; a left
// channel of one write with the right channel of the other is a torn frame. ThreadSanitizer cannot see
// this (every field is atomic), so the probe counts it.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <thread>
#include <vector>

#include "loopback_ring.hpp"

namespace {

constexpr std::int64_t kSampleTime = 12'345;
constexpr long kReadsPerReader = 1'000'000;
constexpr int kReaders = 2;
// A writer preempted between its two stamp stores leaves the slot empty for a whole time slice, long enough
// on a loaded machine for every read of a reader to find silence; readers go on until they have heard this
// many frames (or the deadline passes) so that the probe always exercises the ring.
constexpr long kFramesToHear = 10'000;
constexpr auto kDeadline = std::chrono::seconds(60);
constexpr float kPairs[2][2] = {{0.25f, -0.25f}, {0.75f, -0.75f}};

}  // namespace

int main() {
  std::atomic<bool> done{false};
  std::atomic<long> torn{0};
  std::atomic<long> heard{0};
  std::atomic<long> reads{0};
  std::atomic<bool> written{false};

  std::thread writer([&] {
    for (long i = 0; !done.load(std::memory_order_relaxed); ++i) {
      ZXLoopbackWrite(kSampleTime, 1, kPairs[i & 1]);
      written.store(true, std::memory_order_release);
    }
  });
  std::vector<std::thread> readers;
  for (int r = 0; r < kReaders; ++r) {
    readers.emplace_back([&] {
      float out[2];
      // On a busy machine the writer may not have run yet; reads before its first write prove nothing.
      while (!written.load(std::memory_order_acquire)) std::this_thread::yield();
      const auto deadline = std::chrono::steady_clock::now() + kDeadline;
      long i = 0;
      for (;; ++i) {
        if (i >= kReadsPerReader && (heard.load(std::memory_order_relaxed) >= kFramesToHear ||
                                     std::chrono::steady_clock::now() > deadline)) {
          break;
        }
        if (i % 4096 == 0) std::this_thread::yield();  // lets a preempted writer finish its write
        ZXLoopbackRead(kSampleTime, 1, out);
        if (out[0] == 0.0f && out[1] == 0.0f) continue;
        if ((out[0] == kPairs[0][0] && out[1] == kPairs[0][1]) ||
            (out[0] == kPairs[1][0] && out[1] == kPairs[1][1])) {
          heard.fetch_add(1, std::memory_order_relaxed);
        } else {
          torn.fetch_add(1, std::memory_order_relaxed);
        }
      }
      reads.fetch_add(i, std::memory_order_relaxed);
    });
  }
  for (auto& reader : readers) reader.join();
  done = true;
  writer.join();
  std::printf("reads: %ld, whole frames: %ld, torn frames: %ld\n", reads.load(), heard.load(), torn.load());
  if (torn.load() != 0) return 1;
  if (heard.load() == 0) {
    std::printf("no frame was ever heard: the probe did not exercise the ring\n");
    return 1;
  }
  return 0;
}
