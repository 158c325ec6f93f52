/*
 * Stores work with a due time from the injected clock and a sequence number, and runs it only when
 * drained: take_due removes the earliest due item, and run executes it under the recursive run
 * lock with this queue marked current for the thread. sync drains before it runs its own work
 * inline.
 */
#include "ble_central/serial_queue.hpp"

#include <algorithm>

namespace zx::macos_sim {
namespace {
// Per thread, so is_current reflects only work this thread is running; run saves and restores the
// previous value so nested queues unwind correctly.
thread_local const SerialQueue* current_queue = nullptr;
}

SerialQueue::SerialQueue(std::string label, Clock& clock) : label_(std::move(label)), clock_(clock) {}

void SerialQueue::async(Work work) {
  after(0, std::move(work));
}

void SerialQueue::after(uint64_t delay_ms, Work work) {
  const uint64_t due = clock_.now_ms() + delay_ms;
  std::lock_guard lock(items_mutex_);
  items_.push_back(Item{due, next_seq_++, std::move(work)});
}

void SerialQueue::sync(const Work& work) {
  // Work queued before runs first, as on a serial queue; holding the run lock keeps other drainers out.
  std::lock_guard lock(run_mutex_);
  drain();
  run(work);
}

bool SerialQueue::is_current() const {
  return current_queue == this;
}

bool SerialQueue::take_due(Work& out) {
  std::lock_guard lock(items_mutex_);
  const uint64_t now = clock_.now_ms();
  auto best = items_.end();
  for (auto it = items_.begin(); it != items_.end(); ++it) {
    // A linear scan for the smallest (due, seq): with now at 5, items due at 5 with seq 2 and at 5
    // with seq 1 yield seq 1 first, while one due at 6 waits.
    if (it->due_ms > now) continue;
    if (best == items_.end() || it->due_ms < best->due_ms ||
        (it->due_ms == best->due_ms && it->seq < best->seq))
      best = it;
  }
  if (best == items_.end()) return false;
  out = std::move(best->work);
  items_.erase(best);
  return true;
}

void SerialQueue::run(const Work& work) {
  std::lock_guard lock(run_mutex_);
  const SerialQueue* outer = current_queue;
  current_queue = this;
  work();
  current_queue = outer;
}

std::size_t SerialQueue::drain() {
  std::size_t ran = 0;
  Work work;
  while (take_due(work)) {
    run(work);
    work = nullptr;
    ++ran;
  }
  return ran;
}

std::size_t SerialQueue::pending() const {
  std::lock_guard lock(items_mutex_);
  return items_.size();
}

std::optional<uint64_t> SerialQueue::next_due_in_ms() const {
  std::lock_guard lock(items_mutex_);
  if (items_.empty()) return std::nullopt;
  uint64_t due = items_.front().due_ms;
  for (const auto& item : items_) due = std::min(due, item.due_ms);
  const uint64_t now = clock_.now_ms();
  return due > now ? due - now : 0;
}

}  // namespace zx::macos_sim
