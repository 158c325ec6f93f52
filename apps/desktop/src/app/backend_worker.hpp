#pragma once

// The engine's worker for backend calls that wait for a child process (launching, Shortcuts, long
// typing): one thread of its own running them in order, away from the engine lock; a failed call becomes
// an error toast.

#include <functional>
#include <memory>
#include <thread>

#include <expected>
#include <string>

#include "backend/platform_backend.hpp"
#include "base/channel.hpp"
#include "engine/engine_hooks.hpp"
#include "engine/ui_publisher.hpp"

namespace zx {

class ThreadBackendWorker final : public BackendWorker {
 public:
  using Call = std::function<std::expected<void, std::string>(const PlatformBackend&)>;

  // `publisher` receives the error toasts.
  ThreadBackendWorker(SharedBackend backend, std::shared_ptr<UiPublisher> publisher);
  // Refuses further calls, drops the ones not started and waits for the running one.
  ~ThreadBackendWorker() override;
  ThreadBackendWorker(const ThreadBackendWorker&) = delete;
  ThreadBackendWorker& operator=(const ThreadBackendWorker&) = delete;

  void post(Call call) override;

 private:
  std::shared_ptr<Channel<Call>> calls_ = std::make_shared<Channel<Call>>();
  std::shared_ptr<std::atomic<bool>> stopping_ = std::make_shared<std::atomic<bool>>(false);
  std::thread thread_;
};

}  // namespace zx
