// MacBackend's chat-focus operations: the worker thread it owns (started on the first request, closed
// and joined when the backend goes), the requests posted to it, and the operations that run on the
// caller's thread (the caret bounds, learning the history area, the status list).

#include <system_error>

#include "backend/mac_backend.hpp"
#include "backend/scroll_direction.hpp"
#include "base/clock.hpp"
#include "chat_focus/caret_bounds.hpp"
#include "chat_focus/chat_focus_log.hpp"
#include "chat_focus/chat_history_learning.hpp"

namespace zx {

// The lambdas hold raw pointers into parts_ and a copy of the tool root, so they stay valid only
// while those parts live; each log line is stamped with the wall clock at the moment it is
// written.
ChatFocusPorts MacBackend::chat_focus_ports() const {
  const MacPorts p = ports();
  Workspace* workspace = parts_.workspace.get();
  ScrollDirectionCache* cache = parts_.scroll_direction;
  Clock* clock = parts_.clock;
  const ToolRoot tools = parts_.tools;
  return ChatFocusPorts{p.ax_ports(), p.key_output(),
                        [cache, tools, clock] { return natural_scroll_enabled(*cache, tools, *clock); },
                        [] { return wall_clock_ms(); },
                        [workspace](std::string_view line) {
                          append_chat_focus_log(workspace->home_directory(), wall_clock_ms(), line);
                        }};
}

// Starts the worker lazily under chat_mutex_. A missing or closed channel means there is no live
// worker, so the old thread is joined first, then a new channel and thread are made before the
// request is sent.
void MacBackend::post_chat_focus_request(ChatFocusWorkerRequest request) const {
  std::lock_guard lock(chat_mutex_);
  if (!chat_requests_ || chat_requests_->closed()) {
    if (chat_worker_.joinable()) chat_worker_.join();  // it ended: its channel was closed
    auto channel = std::make_shared<Channel<ChatFocusWorkerRequest>>();
    Clock& clock = *parts_.clock;
    // The clock is entered before the thread exists and left by the thread when its run ends, so a
    // virtual clock counts the worker as active for its whole life; a failed thread start undoes
    // the enter.
    clock.enter();
    try {
      chat_worker_ =
          std::thread([channel, ports = chat_focus_ports(), statuses = chat_statuses_, &clock]() mutable {
            run_chat_focus_worker(*channel, std::move(ports), std::move(statuses), clock);
            clock.leave();
          });
    } catch (const std::system_error&) {
      clock.leave();
      return;  // the request is dropped; the next one tries again
    }
    chat_requests_ = std::move(channel);
  }
  // A failed send drops the channel, so the next request starts a fresh worker.
  if (!chat_requests_->send(std::move(request))) chat_requests_.reset();
}

void MacBackend::stop_chat_focus_worker() {
  std::lock_guard lock(chat_mutex_);
  // Closing the channel lets the worker's run end, which is what allows the join below to return.
  if (chat_requests_) chat_requests_->close();
  if (chat_worker_.joinable()) {
    // A virtual clock must not wait for this thread while it joins.
    parts_.clock->leave();
    chat_worker_.join();
    // Re-entered after the join to balance the leave above.
    parts_.clock->enter();
  }
  chat_requests_.reset();
}

FocusGeometry MacBackend::caret_bounds() const {
  return zx::caret_bounds(ports().ax_ports());
}

void MacBackend::request_chat_focus(std::string_view application,
                                    const std::optional<UiElementSpec>& input) const {
  post_chat_focus_request(FocusRequest{std::string(application), input});
}

// Waits up to kFocusNowWaitMs for the worker's reply. A clock that passes by itself blocks on the
// channel for the remaining time; any other clock is polled each millisecond and advanced with
// sleep_ms. The reply's value is not used.
void MacBackend::focus_chat_input_now(const std::optional<std::string>& application,
                                      const std::optional<UiElementSpec>& input) const {
  auto reply = std::make_shared<Channel<bool>>();
  auto abandoned = std::make_shared<std::atomic<bool>>(false);
  Clock& clock = *parts_.clock;
  const std::uint64_t deadline = clock.now_ms() + kFocusNowWaitMs;
  post_chat_focus_request(FocusNowRequest{reply, application, input, abandoned});
  while (true) {
    const std::uint64_t now = clock.now_ms();
    if (now >= deadline) break;
    if (clock.passes_by_itself()) {
      if (reply->receive_for(std::chrono::milliseconds(deadline - now))) break;
    } else {
      if (reply->try_receive()) break;
      clock.sleep_ms(1);
    }
  }
  // Set on every exit, replied or timed out, so the shared flag shows the worker that this caller
  // has stopped waiting.
  abandoned->store(true);
}

BackendResult<bool> MacBackend::scroll_chat_history(std::string_view application,
                                                    const std::optional<UiElementSpec>& history,
                                                    const std::optional<UiElementSpec>& composer,
                                                    bool up) const {
  // Only queued here: the scroll runs later on the worker, so the true returned says nothing about
  // whether it happened.
  post_chat_focus_request(ScrollRequest{std::string(application), history, composer, up});
  return true;
}

BackendResult<std::optional<PickedUiElement>> MacBackend::learn_chat_history_area(
    const std::optional<std::string>& application) const {
  return zx::learn_chat_history_area(ports().ax_ports(), application);
}

void MacBackend::forget_chat_app(std::string_view application) const {
  post_chat_focus_request(ForgetRequest{std::string(application)});
}

// Copies a snapshot of the status map under its mutex, because the worker holds and updates the
// same statuses object.
std::vector<ChatFocusStatus> MacBackend::chat_focus_statuses() const {
  std::lock_guard lock(chat_statuses_->mutex);
  std::vector<ChatFocusStatus> out;
  out.reserve(chat_statuses_->entries.size());
  for (const auto& [app, status] : chat_statuses_->entries) out.push_back(status);
  return out;
}

}  // namespace zx
