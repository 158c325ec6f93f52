#pragma once

// Whether the user scrolls "naturally" (content follows the fingers). Asked of the system settings tool at
// most every 2 s; the line scroll and chat focus share the answer.

#include <cstdint>
#include <mutex>
#include <optional>

#include "backend/system_tools.hpp"
#include "base/clock.hpp"

namespace zx {

class ScrollDirectionCache {
 public:
  struct Entry {
    bool natural = true;
    std::uint64_t read_at_ms = 0;
  };

 private:
  friend bool natural_scroll_enabled(ScrollDirectionCache&, const ToolRoot&, Clock&);
  std::mutex mutex_;
  std::optional<Entry> entry_;
};

ScrollDirectionCache& process_scroll_direction_cache();

inline constexpr std::uint64_t kScrollDirectionCacheMs = 2000;

// False only when "defaults read -g com.apple.swipescrolldirection" succeeds and prints exactly "0"
// (trimmed); true when it cannot run, fails or prints anything else. An answer younger than 2 s on `clock`
// is reused.
bool natural_scroll_enabled(ScrollDirectionCache& cache, const ToolRoot& tools, Clock& clock);

}  // namespace zx
