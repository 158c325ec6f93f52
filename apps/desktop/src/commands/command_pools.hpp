#pragma once

// The command layer's own asynchronous runtime: a pool of task workers on which task commands run, and a
// blocking pool to which a task hands slow synchronous work and waits for it. Workers start on first use.
// The program's pools live until the process ends and are never joined; a test's pools are stopped and
// joined when they are destroyed.

#include <cstddef>
#include <expected>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/channel.hpp"

namespace zx {

class WorkerPool {
 public:
  WorkerPool(std::string thread_name, std::size_t threads);
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Queues `work`; false once the pool is stopping.
  bool submit(std::function<void()> work);

 private:
  void start_locked();

  std::string thread_name_;
  std::size_t thread_count_;
  Channel<std::function<void()>> queue_;
  std::mutex start_mutex_;
  std::vector<std::thread> threads_;
};

class CommandPools {
 public:
  static constexpr std::string_view kBlockingPoolStopped = "the blocking pool has stopped";

  CommandPools(std::size_t task_workers = 4, std::size_t blocking_workers = 8);

  // Starts a task; the task is never waited for.
  void spawn(std::function<void()> task);
  // Runs `job` on the blocking pool and waits for its result; an exception escaping it is the failure
  // text of the job ("unknown failure" when it was no standard exception).
  template <class T>
  std::expected<T, std::string> run_blocking(std::function<T()> job) {
    auto promise = std::make_shared<std::promise<std::expected<T, std::string>>>();
    auto future = promise->get_future();
    const bool queued =
        blocking_.submit([promise, job = std::move(job)] { promise->set_value(run_caught(job)); });
    if (!queued) return std::unexpected(std::string(kBlockingPoolStopped));
    return future.get();
  }
  // Runs `job` on the blocking pool and resumes with its result in `then`, a new task: unlike
  // `run_blocking`, the awaiting task holds no worker while the job runs, so long waits for a device
  // never take the workers that the page's other commands need.
  template <class T>
  void await_blocking(std::function<T()> job, std::function<void(std::expected<T, std::string>)> then) {
    auto resume = std::make_shared<std::function<void(std::expected<T, std::string>)>>(std::move(then));
    const bool queued = blocking_.submit([this, job = std::move(job), resume] {
      auto result = std::make_shared<std::expected<T, std::string>>(run_caught(job));
      // With the task workers gone the task resumes here.
      if (!tasks_.submit([resume, result] { (*resume)(std::move(*result)); })) (*resume)(std::move(*result));
    });
    if (!queued) (*resume)(std::unexpected(std::string(kBlockingPoolStopped)));
  }

 private:
  template <class T>
  static std::expected<T, std::string> run_caught(const std::function<T()>& job) {
    try {
      return job();
    } catch (const std::exception& error) {
      return std::unexpected(std::string(error.what()));
    } catch (...) {
      return std::unexpected(std::string("unknown failure"));
    }
  }

  WorkerPool tasks_;
  WorkerPool blocking_;
};

// The program's pools: created on first use, alive (and never joined) until the process ends.
CommandPools& process_command_pools();

}  // namespace zx
