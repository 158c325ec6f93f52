#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <utility>

namespace zx {

// A small multi-producer queue on which long-lived workers receive their requests. Closing it wakes every
// receiver and every waiting sender; items sent before the close are still delivered, sends after it are
// refused. A channel made with a capacity holds at most that many items: `send` then waits for room,
// `try_send` and `send_for` give up instead.
template <typename T>
class Channel {
 public:
  // 0: unbounded.
  explicit Channel(std::size_t capacity = 0) : capacity_(capacity) {}

  // False when the channel is closed (the item is dropped). Waits for room in a full bounded channel.
  bool send(T item) {
    {
      std::unique_lock lock(mutex_);
      room_.wait(lock, [&] { return closed_ || has_room_locked(); });
      if (closed_) return false;
      items_.push_back(std::move(item));
    }
    ready_.notify_one();
    return true;
  }

  // Never waits: false when the channel is closed or full (the item is dropped).
  bool try_send(T item) {
    {
      std::lock_guard lock(mutex_);
      if (closed_ || !has_room_locked()) return false;
      items_.push_back(std::move(item));
    }
    ready_.notify_one();
    return true;
  }

  // Waits at most `timeout` of real time for room. On failure (closed or still full) the item is left in
  // `item` so that the caller can try again, for example in slices that watch a stop flag.
  bool send_for(T& item, std::chrono::milliseconds timeout) {
    {
      std::unique_lock lock(mutex_);
      room_.wait_for(lock, timeout, [&] { return closed_ || has_room_locked(); });
      if (closed_ || !has_room_locked()) return false;
      items_.push_back(std::move(item));
    }
    ready_.notify_one();
    return true;
  }

  // Waits for an item; nothing once the channel is closed and drained.
  std::optional<T> receive() {
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [&] { return closed_ || !items_.empty(); });
    return take_locked();
  }

  // Waits at most `timeout` of real time; nothing on a time-out or when closed and drained.
  std::optional<T> receive_for(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    ready_.wait_for(lock, timeout, [&] { return closed_ || !items_.empty(); });
    return take_locked();
  }

  std::optional<T> try_receive() {
    std::lock_guard lock(mutex_);
    return take_locked();
  }

  void close() {
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
    }
    ready_.notify_all();
    room_.notify_all();
  }

  bool closed() const {
    std::lock_guard lock(mutex_);
    return closed_;
  }

 private:
  bool has_room_locked() const { return capacity_ == 0 || items_.size() < capacity_; }

  // One result object, constructed on every path and returned by name, so it is built in the caller's
  // slot: the item is moved once, out of the queue, and never again out of a local.
  std::optional<T> take_locked() {
    std::optional<T> item;
    if (items_.empty()) return item;
    item.emplace(std::move(items_.front()));
    items_.pop_front();
    if (capacity_ != 0) room_.notify_one();
    return item;
  }

  mutable std::mutex mutex_;
  std::condition_variable ready_;
  std::condition_variable room_;
  std::deque<T> items_;
  const std::size_t capacity_;
  bool closed_ = false;
};

}  // namespace zx
