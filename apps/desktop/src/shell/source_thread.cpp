/*
 * Runs one input source's body on its own named thread inside a task edge, so a panic ends only
 * that thread. On release, the handle sets the shared stop flag, sends the stop request, then
 * joins the thread.
 */
#include "shell/source_thread.hpp"

#include <pthread.h>

#include <system_error>

#include "shell/task_edge.hpp"

namespace zx {

SourceThreadHandle::SourceThreadHandle(std::string name, std::shared_ptr<std::atomic<bool>> stop,
                                       std::function<void()> request_stop)
    : name_(std::move(name)),
      stop_(stop ? std::move(stop) : std::make_shared<std::atomic<bool>>(false)),
      request_stop_(std::move(request_stop)) {}

SourceThreadHandle::~SourceThreadHandle() {
  stop_->store(true);
  if (request_stop_) request_stop_();
  if (!thread_.joinable()) return;
  if (thread_.get_id() == std::this_thread::get_id()) {
    thread_.detach();  // released by its own thread: it ends when it returns
  } else {
    thread_.join();
  }
}

bool SourceThreadHandle::start(std::function<void()> body) {
  try {
    thread_ = std::thread([name = name_, body = std::move(body)] {
      set_current_thread_name(name);
      run_at_task_edge(name, body);
    });
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

}  // namespace zx
