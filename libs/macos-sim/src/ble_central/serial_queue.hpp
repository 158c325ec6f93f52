#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.hpp"

namespace zx::macos_sim {

// A serial dispatch queue. Work waits until someone drains the queue (tests, or a runner thread), so the
// order of callbacks is deterministic; delayed work waits for the injected clock to reach its time. Work
// runs one piece at a time, and while it runs `is_current` is true on the running thread.
class SerialQueue {
 public:
  using Work = std::function<void()>;

  SerialQueue(std::string label, Clock& clock);
  SerialQueue(const SerialQueue&) = delete;
  SerialQueue& operator=(const SerialQueue&) = delete;

  const std::string& label() const { return label_; }
  Clock& clock() const { return clock_; }

  void async(Work work);
  // Due once the clock has moved `delay_ms` on from now.
  void after(uint64_t delay_ms, Work work);
  // Runs `work` on the calling thread as a piece of this queue's work, after any piece running now and
  // every piece already due.
  // Calling it from the queue itself would deadlock, as with the real queue: callers check `is_current`.
  void sync(const Work& work);
  // True while the calling thread runs a piece of this queue's work.
  bool is_current() const;

  // Runs every piece that is due, in the order due then queued; pieces queued meanwhile run too when due.
  // Returns how many ran.
  std::size_t drain();
  // Pieces waiting, due or not.
  std::size_t pending() const;
  // Milliseconds from now to the earliest waiting piece (0 when one is due), or none when idle.
  std::optional<uint64_t> next_due_in_ms() const;

 private:
  struct Item {
    uint64_t due_ms;
    uint64_t seq;
    Work work;
  };
  bool take_due(Work& out);
  void run(const Work& work);

  std::string label_;
  Clock& clock_;
  mutable std::mutex items_mutex_;
  std::vector<Item> items_;
  uint64_t next_seq_ = 0;
  std::recursive_mutex run_mutex_;  // one piece at a time; recursive so work may drain nested pieces
};

}  // namespace zx::macos_sim
