#pragma once
// Grand Central Dispatch, the function-pointer half (g++ has no blocks). Work handed to a queue here waits
// until a test drains it, so the order of host callbacks is deterministic; delayed work waits for the
// queue's own virtual clock to reach its time.
#ifdef __APPLE__
#include <dispatch/dispatch.h>
#else
#include <cstddef>
#include <cstdint>

struct zx_dispatch_queue;
using dispatch_queue_t = zx_dispatch_queue*;
using dispatch_queue_global_t = dispatch_queue_t;
using dispatch_function_t = void (*)(void*);
using dispatch_time_t = std::uint64_t;

constexpr long DISPATCH_QUEUE_PRIORITY_HIGH = 2;
constexpr long DISPATCH_QUEUE_PRIORITY_DEFAULT = 0;
constexpr long DISPATCH_QUEUE_PRIORITY_LOW = -2;
constexpr dispatch_time_t DISPATCH_TIME_NOW = 0;
constexpr dispatch_time_t DISPATCH_TIME_FOREVER = ~0ull;
constexpr std::uint64_t NSEC_PER_SEC = 1000000000ull;
constexpr std::uint64_t NSEC_PER_MSEC = 1000000ull;

extern "C" {
dispatch_queue_global_t dispatch_get_global_queue(long identifier, unsigned long flags);
dispatch_time_t dispatch_time(dispatch_time_t when, std::int64_t delta_ns);
void dispatch_async_f(dispatch_queue_t queue, void* context, dispatch_function_t work);
void dispatch_after_f(dispatch_time_t when, dispatch_queue_t queue, void* context, dispatch_function_t work);
}

namespace zx::macos_sim {
// Moves the queues' virtual clock `advance_ns` forward, then runs every piece of work that is due, in the
// order it was queued (work queued while draining runs too when due). Returns how many ran.
std::size_t drain_dispatch_queues(std::uint64_t advance_ns = 0);
// Pieces of work waiting, due or not.
std::size_t pending_dispatch_work();
}  // namespace zx::macos_sim
#endif
