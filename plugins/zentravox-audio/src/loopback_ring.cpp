#include "loopback_ring.hpp"

#include <atomic>
#include <bit>
#include <cmath>

namespace {

// A sequence lock per slot: the stamp says which frame the pair belongs to (t + 1; 0 while empty or being
// rewritten). The pair is one 64-bit atomic: the same sample time may be written again while a reader
// copies it, and the stamp then reads t + 1 before and after although the slot changed in between, so
// the two channels must be copied in one load to never mix two writes. The fences keep the pair between
// the two stamp stores and loads.
struct Slot {
  std::atomic<std::uint64_t> stamp{0};
  std::atomic<std::uint64_t> pair{0};
};
static_assert(sizeof(Slot) == 16);
static_assert(std::atomic<std::uint64_t>::is_always_lock_free);

std::uint64_t pack(float left, float right) {
  return std::uint64_t(std::bit_cast<std::uint32_t>(left)) |
         (std::uint64_t(std::bit_cast<std::uint32_t>(right)) << 32);
}
float left_of(std::uint64_t pair) {
  return std::bit_cast<float>(std::uint32_t(pair & 0xFFFF'FFFFu));
}
float right_of(std::uint64_t pair) {
  return std::bit_cast<float>(std::uint32_t(pair >> 32));
}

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
    slot.pair.store(pack(finite_or_silence(frames[2 * std::size_t(i)]),
                         finite_or_silence(frames[2 * std::size_t(i) + 1])),
                    std::memory_order_relaxed);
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
        const std::uint64_t pair = slot.pair.load(std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_acquire);
        if (slot.stamp.load(std::memory_order_relaxed) == wanted) {
          left = left_of(pair);
          right = right_of(pair);
        }
      }
    }
    out[2 * std::size_t(i)] = left;
    out[2 * std::size_t(i) + 1] = right;
  }
}
