/*
 * Simulates dispatch queues on one virtual clock with one pending list shared by every queue: the
 * enqueue calls only record work, ignoring the queue argument, and nothing runs until
 * drain_dispatch_queues advances the clock and runs each due item on the calling thread.
 */
#include "audio_plugin/dispatch_queue.hpp"

#include <deque>
#include <mutex>

struct zx_dispatch_queue {
  long identifier;
};

namespace {

struct Work {
  dispatch_time_t due;
  void* context;
  dispatch_function_t function;
};

struct Queues {
  std::mutex mutex;
  std::deque<Work> pending;
  std::uint64_t now_ns = 1;  // never DISPATCH_TIME_NOW itself
};

Queues& queues() {
  static Queues instance;
  return instance;
}

zx_dispatch_queue g_high{DISPATCH_QUEUE_PRIORITY_HIGH};
zx_dispatch_queue g_default{DISPATCH_QUEUE_PRIORITY_DEFAULT};
zx_dispatch_queue g_low{DISPATCH_QUEUE_PRIORITY_LOW};

}  // namespace

extern "C" dispatch_queue_global_t dispatch_get_global_queue(long identifier, unsigned long) {
  if (identifier > 0) return &g_high;
  if (identifier < 0) return &g_low;
  return &g_default;
}

extern "C" dispatch_time_t dispatch_time(dispatch_time_t when, std::int64_t delta_ns) {
  if (when == DISPATCH_TIME_FOREVER) return when;
  if (when == DISPATCH_TIME_NOW) {
    std::lock_guard lock(queues().mutex);
    when = queues().now_ns;
  }
  if (delta_ns >= 0) return when + std::uint64_t(delta_ns);
  // Negates delta+1 then adds 1 so INT64_MIN does not overflow; the result clamps at 1, e.g. when
  // 100 with delta -30 gives 70, and with delta -200 gives 1.
  const std::uint64_t back = std::uint64_t(-(delta_ns + 1)) + 1;
  return back < when ? when - back : 1;
}

extern "C" void dispatch_async_f(dispatch_queue_t, void* context, dispatch_function_t work) {
  std::lock_guard lock(queues().mutex);
  queues().pending.push_back({queues().now_ns, context, work});
}

extern "C" void dispatch_after_f(dispatch_time_t when, dispatch_queue_t, void* context,
                                 dispatch_function_t work) {
  if (when == DISPATCH_TIME_FOREVER) return;
  std::lock_guard lock(queues().mutex);
  queues().pending.push_back({when == DISPATCH_TIME_NOW ? queues().now_ns : when, context, work});
}

namespace zx::macos_sim {

std::size_t drain_dispatch_queues(std::uint64_t advance_ns) {
  auto& q = queues();
  {
    std::lock_guard lock(q.mutex);
    q.now_ns += advance_ns;
  }
  std::size_t ran = 0;
  for (;;) {
    Work next{};
    {
      std::lock_guard lock(q.mutex);
      auto due = q.pending.end();
      for (auto it = q.pending.begin(); it != q.pending.end(); ++it) {
        // Strict < keeps the earlier-queued item among equal due times, so ties run in queue
        // order; the search restarts after each run, so work queued by a running item also runs in
        // this drain once due.
        if (it->due <= q.now_ns && (due == q.pending.end() || it->due < due->due)) due = it;
      }
      if (due == q.pending.end()) return ran;
      next = *due;
      q.pending.erase(due);
    }
    // Run outside the lock: the work may queue more.
    next.function(next.context);
    ++ran;
  }
}

std::size_t pending_dispatch_work() {
  std::lock_guard lock(queues().mutex);
  return queues().pending.size();
}

}  // namespace zx::macos_sim
