/*
 * A growable circular byte buffer under one mutex. push first trims the oldest bytes when too many
 * wait, grows the storage by at least doubling, then copies the block in up to two pieces across
 * the wrap point; take_into copies out in the same two pieces.
 */
#include "audio_bridge/pcm_ring.hpp"

#include <algorithm>
#include <cstring>

namespace zx {

// At least one byte, so the modulo on storage_.size() never divides by zero.
PcmRing::PcmRing(std::size_t capacity) : storage_(std::max<std::size_t>(capacity, 1)) {}

bool PcmRing::push(std::span<const std::uint8_t> block, std::size_t trim_above, std::size_t keep) {
  std::lock_guard lock(mutex_);
  bool kept_all = true;
  if (size_ > trim_above) {
    // With 70000 bytes waiting and keep 32000, 38000 are dropped and head moves past them; a keep
    // above the size drops nothing.
    const std::size_t drop = size_ - std::min(keep, size_);
    head_ = (head_ + drop) % storage_.size();
    size_ -= drop;
    kept_all = false;
  }
  // Storage 32000, 30000 waiting and a 4000-byte block needs 34000, so it grows to max(34000,
  // 64000) = 64000.
  if (size_ + block.size() > storage_.size()) grow_to(std::max(size_ + block.size(), storage_.size() * 2));
  std::size_t tail = (head_ + size_) % storage_.size();
  const std::size_t first = std::min(block.size(), storage_.size() - tail);
  if (first > 0) std::memcpy(storage_.data() + tail, block.data(), first);
  if (block.size() > first) std::memcpy(storage_.data(), block.data() + first, block.size() - first);
  size_ += block.size();
  return kept_all;
}

std::size_t PcmRing::take_into(std::span<std::uint8_t> out) {
  std::lock_guard lock(mutex_);
  const std::size_t n = std::min(out.size(), size_);
  const std::size_t first = std::min(n, storage_.size() - head_);
  if (first > 0) std::memcpy(out.data(), storage_.data() + head_, first);
  if (n > first) std::memcpy(out.data() + first, storage_.data(), n - first);
  head_ = (head_ + n) % storage_.size();
  size_ -= n;
  return n;
}

std::size_t PcmRing::size() const {
  std::lock_guard lock(mutex_);
  return size_;
}

// Copies the waiting bytes out unwrapped to the start of the new storage, which is why head resets
// to 0.
void PcmRing::grow_to(std::size_t capacity) {
  std::vector<std::uint8_t> bigger(capacity);
  const std::size_t first = std::min(size_, storage_.size() - head_);
  if (first > 0) std::memcpy(bigger.data(), storage_.data() + head_, first);
  if (size_ > first) std::memcpy(bigger.data() + first, storage_.data(), size_ - first);
  storage_ = std::move(bigger);
  head_ = 0;
}

}  // namespace zx
