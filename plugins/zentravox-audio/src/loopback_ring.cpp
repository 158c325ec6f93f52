#include "loopback_ring.hpp"

#include <atomic>
#include <cmath>

namespace {

// A sequence lock per slot: the stamp says which frame the pair belongs to (t + 1; 0 while empty or being
// rewritten). The pair is stored as relaxed atomics so that a reader racing a writer reads stale or new
// values, never undefined ones, and the fences keep the pair between the two stamp stores and loads.
struct Slot {
  std::atomic<std::uint64_t> stamp{0};
  std::atomic<float> left{0.0f};
  std::atomic<float> right{0.0f};
};
static_assert(sizeof(Slot) == 16);
static_assert(std::atomic<std::uint64_t>::is_always_lock_free && std::atomic<float>::is_always_lock_free);

Slot ring[zx::audio::kLoopbackRingFrames];  // 1 MiB, fixed
static_assert(sizeof(ring) == 1024 * 1024);

constexpr std::uint64_t kSlotMask = zx::audio::kLoopbackRingFrames - 1;

float finite_or_silence(float value) {
  return std::isfinite(value) ? value : 0.0f;
}

// The sample time of frame `index`, or false when it is past the last representable sample time.
bool frame_time(std::int64_t start, std::uint32_t index, std::int64_t& t) {
  return !__builtin_add_overflow(start, std::int64_t(index), &t);
}

}  // namespace

extern "C" void ZXLoopbackReset(void) {
  for (auto& slot : ring) slot.stamp.store(0, std::memory_order_release);
}

extern "C" void ZXLoopbackWrite(std::int64_t sample_time, std::uint32_t frame_count, const float* frames) {
  if (frames == nullptr) return;
  for (std::uint32_t i = 0; i < frame_count; ++i) {
    std::int64_t t;
    if (!frame_time(sample_time, i, t)) return;
    if (t < 0) continue;
    Slot& slot = ring[std::uint64_t(t) & kSlotMask];
    slot.stamp.store(0, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    slot.left.store(finite_or_silence(frames[2 * std::size_t(i)]), std::memory_order_relaxed);
    slot.right.store(finite_or_silence(frames[2 * std::size_t(i) + 1]), std::memory_order_relaxed);
    slot.stamp.store(std::uint64_t(t) + 1, std::memory_order_release);
  }
}

extern "C" void ZXLoopbackRead(std::int64_t sample_time, std::uint32_t frame_count, float* out) {
  if (out == nullptr) return;
  for (std::uint32_t i = 0; i < frame_count; ++i) {
    float left = 0.0f;
    float right = 0.0f;
    std::int64_t t;
    if (frame_time(sample_time, i, t) && t >= 0) {
      const Slot& slot = ring[std::uint64_t(t) & kSlotMask];
      const std::uint64_t wanted = std::uint64_t(t) + 1;
      if (slot.stamp.load(std::memory_order_acquire) == wanted) {
        const float l = slot.left.load(std::memory_order_relaxed);
        const float r = slot.right.load(std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_acquire);
        if (slot.stamp.load(std::memory_order_relaxed) == wanted) {
          left = l;
          right = r;
        }
      }
    }
    out[2 * std::size_t(i)] = left;
    out[2 * std::size_t(i) + 1] = right;
  }
}
