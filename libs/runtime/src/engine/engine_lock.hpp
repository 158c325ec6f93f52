#pragma once

// The engine lock: the one mutex in front of EngineState. Every entry into the engine holds it for the
// whole call; notifications are published only after it is released, which the lock can tell (a
// publisher asks `held_by_this_thread`).

#include <atomic>
#include <mutex>
#include <thread>
#include <utility>

#include "engine/engine_state.hpp"

namespace zx {

class SharedEngine {
 public:
  explicit SharedEngine(EngineState state) : state_(std::move(state)) {}
  SharedEngine(const SharedEngine&) = delete;
  SharedEngine& operator=(const SharedEngine&) = delete;

  class Guard {
   public:
    explicit Guard(SharedEngine& engine) : engine_(engine), lock_(engine.mutex_) {
      engine_.owner_.store(std::this_thread::get_id());
    }
    ~Guard() { engine_.owner_.store(std::thread::id{}); }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    EngineState& operator*() { return engine_.state_; }
    EngineState* operator->() { return &engine_.state_; }

   private:
    SharedEngine& engine_;
    std::lock_guard<std::mutex> lock_;
  };

  Guard lock() { return Guard(*this); }
  bool held_by_this_thread() const { return owner_.load() == std::this_thread::get_id(); }

  // Runs `step` on the state under the lock and gives back its result after the lock is released.
  template <class Step>
  auto with_lock(Step&& step) {
    Guard guard(*this);
    return std::forward<Step>(step)(*guard);
  }

  // Runs `step` on the state only when the lock is free at once; false when another thread holds it. For
  // callers that hold a lock of their own which the engine's holders may wait for.
  template <class Step>
  bool try_with_lock(Step&& step) {
    std::unique_lock lock(mutex_, std::try_to_lock);
    if (!lock.owns_lock()) return false;
    owner_.store(std::this_thread::get_id());
    std::forward<Step>(step)(state_);
    owner_.store(std::thread::id{});
    return true;
  }

 private:
  std::mutex mutex_;
  EngineState state_;
  std::atomic<std::thread::id> owner_{};
};

}  // namespace zx
