/*
 * Answers whether natural scrolling is on by reading the global defaults value through the
 * defaults tool. The answer and its read time are kept in one process-wide cache guarded by its
 * mutex, so concurrent callers share a single read in each 2 s window.
 */
#include "backend/scroll_direction.hpp"

#include "process/process_runner.hpp"
#include "util/utf8.hpp"

namespace zx {

ScrollDirectionCache& process_scroll_direction_cache() {
  static ScrollDirectionCache cache;
  return cache;
}

bool natural_scroll_enabled(ScrollDirectionCache& cache, const ToolRoot& tools, Clock& clock) {
  std::lock_guard lock(cache.mutex_);
  const std::uint64_t now = clock.now_ms();
  if (cache.entry_) {
    // A clock that reads earlier than the entry counts the entry as fresh.
    const std::uint64_t age = now > cache.entry_->read_at_ms ? now - cache.entry_->read_at_ms : 0;
    if (age < kScrollDirectionCacheMs) return cache.entry_->natural;
  }
  // Whatever the read gives is stored with `now`, so a failed or unrunnable read is also reused
  // for the next 2 s.
  const auto run = run_process(tools.path(kDefaultsTool), {"read", "-g", "com.apple.swipescrolldirection"});
  const bool natural = !(run && run->succeeded() && trim_white_space(run->stdout_bytes) == "0");
  cache.entry_ = ScrollDirectionCache::Entry{natural, now};
  return natural;
}

}  // namespace zx
