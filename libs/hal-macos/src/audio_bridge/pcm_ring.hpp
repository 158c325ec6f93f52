#pragma once

// The feed's queue of 16-bit mono PCM bytes between the bridge, which appends, and the audio queue's
// output callback, which takes from the front. Guarded by its own lock; taking allocates nothing.

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <span>
#include <vector>

namespace zx {

class PcmRing {
 public:
  explicit PcmRing(std::size_t capacity);

  // When more than `trim_above` bytes wait before this block, drops the oldest so that the newest `keep`
  // remain; then appends the block. False when this push dropped older bytes.
  bool push(std::span<const std::uint8_t> block, std::size_t trim_above, std::size_t keep);

  // Moves min(out.size(), size()) bytes from the front into `out`; returns how many. Allocates nothing.
  std::size_t take_into(std::span<std::uint8_t> out);

  std::size_t size() const;

 private:
  void grow_to(std::size_t capacity);  // mutex_ held

  mutable std::mutex mutex_;
  std::vector<std::uint8_t> storage_;  // a circular buffer
  std::size_t head_ = 0;
  std::size_t size_ = 0;
};

}  // namespace zx
