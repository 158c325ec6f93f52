// Stress of the loopback ring under ThreadSanitizer: one writer keeps rewriting the same slots while
// readers read them. Every pair is derived from its sample time, so a reader can tell a torn or misplaced
// frame from the real one: each read must be silence or exactly the pair of that sample time.
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <thread>
#include <vector>

#include "loopback_ring.hpp"

namespace {

constexpr std::uint32_t kFrames = 256;  // a window of slots that the writer laps again and again
constexpr int kLaps = 2000;
constexpr int kReaders = 3;

float left_of(std::int64_t t) {
  return float(t % 100003) + 0.25f;
}
float right_of(std::int64_t t) {
  return -float(t % 100019) - 0.5f;
}

}  // namespace

int main() {
  std::atomic<bool> done{false};
  std::atomic<std::int64_t> latest_start{0};
  std::atomic<long> bad{0};
  std::atomic<long> heard{0};

  std::thread writer([&] {
    std::vector<float> frames(2 * kFrames);
    for (int lap = 0; lap < kLaps; ++lap) {
      // Same slots every lap (a multiple of the ring size apart), new sample times.
      const std::int64_t start = std::int64_t(lap) * zx::audio::kLoopbackRingFrames;
      for (std::uint32_t i = 0; i < kFrames; ++i) {
        frames[2 * i] = left_of(start + i);
        frames[2 * i + 1] = right_of(start + i);
      }
      ZXLoopbackWrite(start, kFrames, frames.data());
      latest_start.store(start, std::memory_order_relaxed);
    }
    done.store(true);
  });

  std::vector<std::thread> readers;
  for (int r = 0; r < kReaders; ++r) {
    readers.emplace_back([&, r] {
      std::vector<float> out(2 * kFrames);
      do {
        // Read the lap just written and the one before: both race the writer's next laps.
        const std::int64_t start = latest_start.load(std::memory_order_relaxed) -
                                   (r % 2) * std::int64_t(zx::audio::kLoopbackRingFrames);
        ZXLoopbackRead(start, kFrames, out.data());
        for (std::uint32_t i = 0; i < kFrames; ++i) {
          const float l = out[2 * i];
          const float rr = out[2 * i + 1];
          if (l == 0.0f && rr == 0.0f) continue;
          if (l == left_of(start + i) && rr == right_of(start + i)) {
            heard.fetch_add(1, std::memory_order_relaxed);
          } else {
            bad.fetch_add(1, std::memory_order_relaxed);
          }
        }
      } while (!done.load());
    });
  }

  writer.join();
  for (auto& reader : readers) reader.join();
  std::printf("frames heard: %ld, wrong frames: %ld\n", heard.load(), bad.load());
  if (bad.load() != 0) return 1;
  if (heard.load() == 0) {
    std::printf("no frame was ever heard: the stress did not exercise the ring\n");
    return 1;
  }
  return 0;
}
