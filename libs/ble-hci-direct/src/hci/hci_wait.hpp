#pragma once

// The host's waits: every one goes through the injected clock, watches its stop flags in short slices
// and, on a clock whose time passes by itself, wakes at once when what it waits for arrives.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <optional>

#include "base/channel.hpp"
#include "base/clock.hpp"
#include "usb_devices/usb_host.hpp"

namespace zx {

inline constexpr std::uint64_t kTransferPollMs = 25;

bool any_flag_set(std::initializer_list<const std::atomic<bool>*> flags);

// An IN transfer of a reader thread: tested every 25 ms until it completes; nothing once `stop` is set.
std::optional<UsbTransferResult> poll_usb_transfer(UsbTransfer& transfer, const std::atomic<bool>& stop,
                                                   Clock& clock);

// An OUT transfer: tested until it completes, sleeping min(25 ms, time left); nothing (not completed)
// when the deadline passes or a watched flag is set. The caller drops the transfer, which cancels it.
std::optional<UsbTransferResult> wait_out_transfer(UsbTransfer& transfer,
                                                   std::initializer_list<const std::atomic<bool>*> flags,
                                                   std::uint64_t deadline_ms, Clock& clock);

enum class ReceiveStatus { Item, Empty, Closed };

// One receive of at most `ms` on the clock's scale.
template <typename T>
ReceiveStatus receive_within(Channel<T>& channel, Clock& clock, std::uint64_t ms, std::optional<T>& out) {
  if (clock.passes_by_itself()) {
    out = channel.receive_for(std::chrono::milliseconds(ms));
    if (out) return ReceiveStatus::Item;
    return channel.closed() ? ReceiveStatus::Closed : ReceiveStatus::Empty;
  }
  // A virtual clock moves only while this thread waits on it, so take small steps.
  const std::uint64_t deadline = clock.now_ms() + ms;
  while (true) {
    out = channel.try_receive();
    if (out) return ReceiveStatus::Item;
    if (channel.closed()) return ReceiveStatus::Closed;
    const std::uint64_t now = clock.now_ms();
    if (now >= deadline) return ReceiveStatus::Empty;
    clock.sleep_ms(1);
  }
}

// Hands `item` on, waiting for room in slices that watch `stop`. False when the channel is closed or
// `stop` was set (the item is dropped).
template <typename T>
bool deliver(Channel<T>& channel, T item, const std::atomic<bool>& stop, Clock& clock) {
  while (true) {
    if (channel.closed() || stop.load()) return false;
    const bool real = clock.passes_by_itself();
    if (channel.send_for(item, std::chrono::milliseconds(real ? kTransferPollMs : 0))) return true;
    if (!real) clock.sleep_ms(kTransferPollMs);
  }
}

}  // namespace zx
