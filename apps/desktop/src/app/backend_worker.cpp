/*
 * Runs the posted backend calls in order on one thread. The worker's channel and stop flag are
 * shared with that thread, and each failed call becomes an error toast. The destructor sets the
 * flag before closing the channel, so calls still queued drain without running.
 */
#include "app/backend_worker.hpp"

#include "shell/task_edge.hpp"

namespace zx {

ThreadBackendWorker::ThreadBackendWorker(SharedBackend backend, std::shared_ptr<UiPublisher> publisher) {
  thread_ = std::thread(
      [calls = calls_, stopping = stopping_, backend = std::move(backend), publisher = std::move(publisher)] {
        set_current_thread_name("zentravox-backend-worker");
        while (auto call = calls->receive()) {
          // Calls that are still queued once the destructor has set the flag are received here and
          // skipped.
          if (stopping->load()) continue;
          auto done = (*call)(*backend);
          if (!done) publisher->publish_ui_events(UiNotifications{ToastNote{std::move(done.error()), true}});
        }
      });
}

ThreadBackendWorker::~ThreadBackendWorker() {
  stopping_->store(true);
  calls_->close();
  if (thread_.joinable()) thread_.join();
}

void ThreadBackendWorker::post(Call call) {
  (void)calls_->send(std::move(call));
}

}  // namespace zx
