#pragma once

// Synthetic key output: taps of combinations, holds and releases, and autorepeat key-downs. Modifiers held
// through a hold are remembered for the whole process so that every later synthetic key carries them (the
// application switcher holds "cmd" and taps "tab"; speech applications hold their trigger keys).

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string>

#include "backend/platform_backend.hpp"
#include "base/clock.hpp"
#include "events/event_poster.hpp"

namespace zx {

// What key output keeps between calls: the held-modifier bit set and, behind the key-output lock, the time
// of the last modifier key-down. One per process in the program (process_key_output_state); tests make
// fresh ones.
class KeyOutputState {
 public:
  std::uint32_t held() const { return held_.load(); }
  void hold(unsigned bit) { held_.fetch_or(1u << bit); }
  void release(unsigned bit) { held_.fetch_and(~(1u << bit)); }

  // The key-output lock and what it guards.
  class Lock {
   public:
    std::optional<std::uint64_t>& last_modifier_press() { return *last_; }

   private:
    friend class KeyOutputState;
    Lock(std::mutex& mutex, std::optional<std::uint64_t>& last) : lock_(mutex), last_(&last) {}
    std::unique_lock<std::mutex> lock_;
    std::optional<std::uint64_t>* last_;
  };
  Lock lock() { return Lock(mutex_, last_modifier_press_); }

 private:
  std::atomic<std::uint32_t> held_{0};
  std::mutex mutex_;
  std::optional<std::uint64_t> last_modifier_press_;  // ms on the injected clock; only moves forward
};

KeyOutputState& process_key_output_state();

// Takes the key-output lock.
inline KeyOutputState::Lock lock_key_output(KeyOutputState& state) {
  return state.lock();
}

// Where key output goes and what it keeps.
struct KeyOutput {
  EventPoster& events;
  KeyOutputState& state;
  Clock& clock;
};

// Hold time between the downs and ups of a tap, and the least time between a modifier key-down and a plain
// key carrying it.
inline constexpr std::uint64_t kTapHoldMs = 25;
inline constexpr std::uint64_t kModifierSpacingMs = 65;

// The key code of a key name as actions and phones pass it: the name goes through validation's canonical
// form first ("f01" → "f1"), then the key table. Fails with the unsupported-key message naming the text
// as passed.
std::expected<std::uint16_t, std::string> translate_key_name(std::string_view name);

// One tap of a combination. Modifier names only mark the plain keys (no modifier events of their own),
// except in a combination of modifiers alone, which presses and releases them for real.
BackendStatus post_key_combo(const KeyOutput& out, std::span<const std::string> keys);

// Key-downs in list order, or key-ups in reverse order; modifiers join or leave the held set. Every name is
// translated before anything is posted, so an unknown name posts nothing.
BackendStatus post_key_transitions(const KeyOutput& out, std::span<const std::string> keys, bool down);

// One autorepeat key-down per key, carrying the held modifiers.
BackendStatus repeat_keys(const KeyOutput& out, std::span<const std::string> keys);

}  // namespace zx
