#include "commands/command_pools.hpp"

#include <system_error>

#include "shell/task_edge.hpp"

namespace zx {

WorkerPool::WorkerPool(std::string thread_name, std::size_t threads)
    : thread_name_(std::move(thread_name)), thread_count_(threads == 0 ? 1 : threads) {}

WorkerPool::~WorkerPool() {
  queue_.close();
  for (auto& thread : threads_) {
    if (thread.joinable()) thread.join();
  }
}

void WorkerPool::start_locked() {
  if (!threads_.empty()) return;
  for (std::size_t i = 0; i < thread_count_; ++i) {
    try {
      threads_.emplace_back([this] {
        set_current_thread_name(thread_name_);
        while (auto work = queue_.receive()) {
          // An exception escaping a task ends that task only; the worker goes on.
          run_at_task_edge(thread_name_, *work);
        }
      });
    } catch (const std::system_error&) {
      break;  // fewer workers; the ones started serve the queue
    }
  }
}

bool WorkerPool::submit(std::function<void()> work) {
  {
    std::lock_guard lock(start_mutex_);
    start_locked();
  }
  return queue_.send(std::move(work));
}

CommandPools::CommandPools(std::size_t task_workers, std::size_t blocking_workers)
    : tasks_("zentravox-task", task_workers), blocking_("zentravox-blocking", blocking_workers) {}

void CommandPools::spawn(std::function<void()> task) {
  (void)tasks_.submit(std::move(task));
}

CommandPools& process_command_pools() {
  // Deliberately never destroyed: workers may still run when the process ends.
  static CommandPools* pools = new CommandPools();
  return *pools;
}

}  // namespace zx
