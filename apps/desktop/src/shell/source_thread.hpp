#pragma once

// The handle of one input source's thread as the runtime keeps it, and the slot that holds it. Releasing
// the last reference of a handle asks its thread to stop and waits for it (not when released on that
// thread itself, which would wait for ever); a handle whose thread never started is released at once.

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "collector/dongle_command.hpp"

namespace zx {

class SourceThreadHandle {
 public:
  // `request_stop` sends the source its stop message (its stop command, closing its channel); the stop
  // flag is set before it runs.
  SourceThreadHandle(std::string name, std::shared_ptr<std::atomic<bool>> stop,
                     std::function<void()> request_stop);
  virtual ~SourceThreadHandle();
  SourceThreadHandle(const SourceThreadHandle&) = delete;
  SourceThreadHandle& operator=(const SourceThreadHandle&) = delete;

  // Starts `body` on a thread named `name`; false (and no thread) when the thread cannot be created.
  bool start(std::function<void()> body);

  const std::string& name() const { return name_; }
  const std::shared_ptr<std::atomic<bool>>& stop_flag() const { return stop_; }
  bool running() const { return thread_.joinable(); }

 private:
  std::string name_;
  std::shared_ptr<std::atomic<bool>> stop_;
  std::function<void()> request_stop_;
  std::thread thread_;
};

// A mutex around an optional shared handle: filled once by setup, emptied at exit. Whoever empties it
// releases the handle outside the slot's lock, so a source that locks the slot while stopping does not
// wait for the releaser.
template <class Handle>
class HandleSlot {
 public:
  // Puts `handle` in; a handle that was there is released after the lock is dropped.
  void fill(std::shared_ptr<Handle> handle) {
    std::shared_ptr<Handle> previous;
    {
      std::lock_guard lock(mutex_);
      previous = std::exchange(handle_, std::move(handle));
    }
  }
  // Takes the handle out and gives it to the caller (who releases it).
  std::shared_ptr<Handle> take() {
    std::lock_guard lock(mutex_);
    return std::exchange(handle_, nullptr);
  }
  // A shared reference to the handle, for a brief use.
  std::shared_ptr<Handle> get() const {
    std::lock_guard lock(mutex_);
    return handle_;
  }

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<Handle> handle_;
};

// The dongle collector's handle: besides the thread's release, the sending end of its command channel,
// through which the scan and connect commands reach it.
class DongleHostHandle final : public SourceThreadHandle {
 public:
  DongleHostHandle(std::string name, std::shared_ptr<std::atomic<bool>> stop,
                   std::function<void()> request_stop,
                   std::shared_ptr<DongleCommandChannel> commands = nullptr)
      : SourceThreadHandle(std::move(name), std::move(stop), std::move(request_stop)),
        commands_(std::move(commands)) {}
  const std::shared_ptr<DongleCommandChannel>& commands() const { return commands_; }

 private:
  std::shared_ptr<DongleCommandChannel> commands_;
};

// The handle types of the other sources: the plain thread handle (their threads are the wiring's).
using HelperClientHandle = SourceThreadHandle;
using BleVoiceHandle = SourceThreadHandle;
using BtleLogHandle = SourceThreadHandle;
using HidReaderThreadHandle = SourceThreadHandle;

}  // namespace zx
