/*
 * Brings keyboard focus back to a chat app's composer field. run_chat_focus_worker waits on a
 * request channel, passes each request to ChatFocusWorker::handle, ticks any unfinished focus
 * session when the wait times out, and flushes after every wake. A background FocusRequest opens a
 * session that retries the composer search with growing delays and then waits for accessibility to
 * confirm the focus. A FocusNowRequest decides in a single pass and replies. A change of front
 * app, or any new key, click or scroll since the snapshot, ends the work as Changed. Log lines
 * collect in pending_ and per-app codes are recorded, and flush passes both on.
 */
#include "chat_focus/chat_focus_worker.hpp"

#include <array>

#include "accessibility/ax_attributes.hpp"
#include "accessibility/ax_element_state.hpp"
#include "accessibility/frontmost_process.hpp"
#include "chat_focus/history_scroll.hpp"
#include "util/message_template.hpp"
#include "util/utf8.hpp"

namespace zx {

namespace {

// Bounds the walk up the parent chain in classify_focus, so a very deep or cyclic chain ends as
// Unknown.
constexpr int kClassifyMaxSteps = 128;
// The fifth failed search ends a session, so delays 1 to 4 of the table (450 to 1500 ms) are used
// and entry 0 never is.
constexpr unsigned kMaxAttempts = 5;
// The delay before the next search, by the number of failed searches so far.
constexpr std::array<std::uint64_t, 5> kAttemptDelayMs = {0, 450, 750, 1100, 1500};

std::string_view code_name(ChatFocusCode code) {
  return chat_focus_code_text(code).code;
}

// Clamps to zero when the clock reads earlier than start, instead of wrapping around.
std::uint64_t since(std::uint64_t now, std::uint64_t start) {
  return now > start ? now - start : 0;
}

// A learned composer that cannot be found asks the user to relearn it; without one, the user is
// asked to teach it.
ChatFocusCode not_found_code(const std::optional<UiElementSpec>& composer) {
  return composer ? ChatFocusCode::Rebind : ChatFocusCode::ManualNeeded;
}

// A place that ends the attempt: already on the composer, editing elsewhere, blocked, unreadable.
std::optional<ChatFocusCode> place_code(FocusPlace place, bool unknown_ends) {
  switch (place) {
    case FocusPlace::OnComposer:
      return ChatFocusCode::Already;
    case FocusPlace::Editing:
      return ChatFocusCode::Editing;
    case FocusPlace::Blocked:
      return ChatFocusCode::Blocked;
    case FocusPlace::Unknown:
      if (unknown_ends) return ChatFocusCode::Unavailable;
      return std::nullopt;
    case FocusPlace::Elsewhere:
      return std::nullopt;
  }
  return std::nullopt;
}

template <typename T>
std::optional<T> receive_within(Channel<T>& channel, Clock& clock, std::uint64_t ms) {
  if (clock.passes_by_itself()) return channel.receive_for(std::chrono::milliseconds(ms));
  // A virtual clock moves only while this thread waits on it, so take small steps.
  const std::uint64_t deadline = clock.now_ms() + ms;
  while (true) {
    if (auto item = channel.try_receive()) return item;
    if (channel.closed() || clock.now_ms() >= deadline) return std::nullopt;
    clock.sleep_ms(1);
  }
}

}  // namespace

// Comparing two snapshots detects any key, click or scroll counted in between.
ActivitySnapshot take_activity_snapshot(EventPoster& events) {
  ActivitySnapshot snapshot;
  const std::array<std::uint32_t, 5> types = {kEventKeyDown, kEventLeftMouseDown, kEventRightMouseDown,
                                              kEventOtherMouseDown, kEventScrollWheel};
  for (std::size_t i = 0; i < types.size(); ++i)
    snapshot.counts[i] = events.combined_session_counter(types[i]);
  return snapshot;
}

// Walks up from the focused element through AXParent. A menu, dialog, sheet or secure field on the
// path means Blocked. Reaching the composer means OnComposer, reaching another text-like element
// means Editing, and reaching the window means Elsewhere. An empty role or a missing parent gives
// Unknown.
FocusPlace classify_focus(AccessibilityTree& ax, const AxElement& focused, const AxElement& window,
                          const AxElement& composer) {
  AxElement current = focused;
  for (int step = 0; step < kClassifyMaxSteps && current; ++step) {
    const std::string role = ax_string_attribute(ax, current, "AXRole");
    if (role.empty()) return FocusPlace::Unknown;
    if (role == "AXSheet" || role == "AXDialog" || role == "AXMenu" || role == "AXMenuItem" ||
        role == "AXMenuBar")
      return FocusPlace::Blocked;
    const std::string subrole = ax_string_attribute(ax, current, "AXSubrole");
    if (subrole == "AXDialog" || subrole == "AXSystemDialog" || subrole == "AXSecureTextField")
      return FocusPlace::Blocked;
    // Tested before the role check, so a composer that is itself a text area counts as OnComposer
    // rather than Editing.
    if (composer && current == composer) return FocusPlace::OnComposer;
    if (role == "AXTextArea" || role == "AXTextField" || role == "AXComboBox" || role == "AXSearchField")
      return FocusPlace::Editing;
    if (current == window) return FocusPlace::Elsewhere;
    AxElement parent = ax_element_attribute(ax, current, "AXParent");
    if (!parent) return FocusPlace::Unknown;
    current = std::move(parent);
  }
  return FocusPlace::Unknown;
}

ChatFocusWorker::ChatFocusWorker(ChatFocusPorts ports, std::shared_ptr<ChatFocusStatusList> statuses)
    : ports_(std::move(ports)), statuses_(std::move(statuses)) {}

ChatFocusWorker::~ChatFocusWorker() = default;

// Bundle ids are compared case-insensitively here, whereas front_unchanged and the checks in
// handle_focus_now compare them exactly.
std::optional<ChatFocusWorker::FrontApp> ChatFocusWorker::front_app_element(std::string_view app) {
  auto front = frontmost_process(ports_.ax.workspace);
  if (!front || ascii_lower(front->bundle_id) != ascii_lower(app)) return std::nullopt;
  AxElement element = ports_.ax.ax.create_application(front->pid);
  if (!element) return std::nullopt;
  (void)ports_.ax.ax.set_messaging_timeout(element, kWorkerAxTimeoutSeconds);
  return FrontApp{front->pid, front->bundle_id, std::move(element)};
}

// Both the front app and all five activity counters must match the snapshot.
bool ChatFocusWorker::front_unchanged(const std::string& app, const ActivitySnapshot& activity) {
  auto front = frontmost_process(ports_.ax.workspace);
  return front && front->bundle_id == app && take_activity_snapshot(ports_.ax.events) == activity;
}

// The app's focused element must be the composer, and the composer must also report AXFocused as
// true.
bool ChatFocusWorker::focus_confirmed(std::string_view app, const AxElement& composer) {
  auto front = front_app_element(app);
  if (!front) return false;
  const AxElement focused = ax_element_attribute(ports_.ax.ax, front->element, "AXFocusedUIElement");
  return focused && focused == composer && ax_bool_attribute(ports_.ax.ax, composer, "AXFocused") == true;
}

// Runs once per pid; later ticks for the same process skip the call.
void ChatFocusWorker::ensure_enhanced_ui(const FrontApp& front) {
  if (!enhanced_.insert(front.pid).second) return;
  enable_enhanced_ui(ports_.ax.ax, front.element);
}

bool ChatFocusWorker::request_ax_focus(const AxElement& composer) {
  return ports_.ax.ax.set_attribute_bool(composer, "AXFocused", true) == AxError::Success;
}

// The elapsed time is measured from `from`, which is either the session start or the time focus
// was requested.
void ChatFocusWorker::finish(const std::string& app, ChatFocusCode code, std::uint64_t from,
                             std::uint64_t now) {
  record(app, code);
  pending_.push_back(fill_message("result app={} status={} elapsed_ms={}",
                                  {app, code_name(code), std::to_string(since(now, from))}));
}

// Ends both a running session and a pending confirmation as Changed before a new request takes
// over.
void ChatFocusWorker::abandon_focus_session(std::uint64_t now) {
  if (auto session = std::exchange(session_, std::nullopt))
    finish(session->app, ChatFocusCode::Changed, session->started_ms, now);
  if (auto pending = std::exchange(confirmation_, std::nullopt))
    finish(pending->app, ChatFocusCode::Changed, pending->requested_ms, now);
}

void ChatFocusWorker::handle(ChatFocusWorkerRequest request, std::uint64_t now) {
  std::visit(
      [&](auto& r) {
        using T = std::decay_t<decltype(r)>;
        if constexpr (std::is_same_v<T, FocusRequest>) {
          handle_focus(std::move(r), now);
        } else if constexpr (std::is_same_v<T, FocusNowRequest>) {
          handle_focus_now(std::move(r), now);
        } else if constexpr (std::is_same_v<T, ScrollRequest>) {
          // The scroll runs synchronously, and its result line joins the pending log.
          pending_.push_back(scroll_chat_history_now(ports_, cache_, r));
        } else {
          // Any other request drops the app's cached composer.
          cache_.erase(r.app);
        }
      },
      request);
}

void ChatFocusWorker::handle_focus(FocusRequest request, std::uint64_t now) {
  // Without trust nothing starts, and any running session is left as it was.
  if (!ports_.ax.ax.is_process_trusted()) {
    pending_.push_back(fill_message("result app={} status=unavailable reason=no_ax_permission", request.app));
    return;
  }
  abandon_focus_session(now);
  pending_.push_back(
      fill_message("attempt app={} learned={}", {request.app, request.composer ? "true" : "false"}));
  // Both times start at now and attempt at 0, so the tick below runs the first search at once.
  session_ = FocusSession{
      request.app, take_activity_snapshot(ports_.ax.events), std::move(request.composer), now, now, 0};
  tick_focus_session(now);
}

void ChatFocusWorker::tick_focus_session(std::uint64_t now) {
  // A pending confirmation is checked first; the session was already cleared when it was created,
  // so each tick either settles the confirmation or keeps waiting up to kChatFocusConfirmMs.
  if (auto pending = std::exchange(confirmation_, std::nullopt)) {
    if (!front_unchanged(pending->app, pending->activity)) {
      finish(pending->app, ChatFocusCode::Changed, pending->requested_ms, now);
    } else if (focus_confirmed(pending->app, pending->composer)) {
      finish(pending->app, ChatFocusCode::Restored, pending->requested_ms, now);
    } else if (since(now, pending->requested_ms) < kChatFocusConfirmMs) {
      confirmation_ = std::move(pending);
    } else {
      finish(pending->app, ChatFocusCode::Unconfirmed, pending->requested_ms, now);
    }
    return;
  }
  auto session = std::exchange(session_, std::nullopt);
  if (!session) return;
  const std::string& app = session->app;
  if (!front_unchanged(app, session->activity)) {
    finish(app, ChatFocusCode::Changed, session->started_ms, now);
    return;
  }
  const std::uint64_t elapsed = since(now, session->started_ms);
  // Between retries the session keeps waiting unless the give-up time has passed; attempt 0 never
  // waits.
  if (session->attempt > 0 && now < session->next_attempt_ms) {
    if (elapsed < kChatFocusGiveUpMs) {
      session_ = std::move(session);
    } else {
      finish(app, not_found_code(session->composer), session->started_ms, now);
    }
    return;
  }
  auto front = front_app_element(app);
  if (front) ensure_enhanced_ui(*front);
  const AxElement window =
      front ? ax_element_attribute(ports_.ax.ax, front->element, "AXFocusedWindow") : AxElement{};
  // A missing focused window counts as the app still loading, until the give-up time is reached.
  if (!window) {
    if (elapsed < kChatFocusGiveUpMs) {
      record(app, ChatFocusCode::Loading);
      session_ = std::move(session);
    } else {
      finish(app, ChatFocusCode::Unavailable, session->started_ms, now);
    }
    return;
  }
  if (is_modal_window(ports_.ax.ax, window)) {
    finish(app, ChatFocusCode::Blocked, session->started_ms, now);
    return;
  }
  std::optional<AxElement> composer =
      find_composer(ports_.ax, cache_, app, window, session->composer, pending_);
  // For example, the third failure sets attempt to 3 and waits 1100 ms before the next search.
  if (!composer) {
    ++session->attempt;
    if (elapsed >= kChatFocusGiveUpMs || session->attempt >= kMaxAttempts) {
      finish(app, not_found_code(session->composer), session->started_ms, now);
    } else {
      session->next_attempt_ms = now + kAttemptDelayMs[session->attempt];
      record(app, ChatFocusCode::Loading);
      session_ = std::move(session);
    }
    return;
  }
  // front is known to be set here, since the window could only come from it.
  const AxElement focused = ax_element_attribute(ports_.ax.ax, front->element, "AXFocusedUIElement");
  if (focused) {
    // Already on the composer, editing elsewhere, blocked or unreadable ends the session without
    // moving focus.
    if (auto code = place_code(classify_focus(ports_.ax.ax, focused, window, *composer), true)) {
      finish(app, *code, session->started_ms, now);
      return;
    }
  }
  // Checked again just before moving focus, because the search may have taken a while.
  auto now_front = frontmost_process(ports_.ax.workspace);
  if (!now_front || now_front->bundle_id != app ||
      take_activity_snapshot(ports_.ax.events) != session->activity) {
    finish(app, ChatFocusCode::Changed, session->started_ms, now);
    return;
  }
  const bool accepted = request_ax_focus(*composer);
  pending_.push_back(fill_message("focus_request app={} accepted={}", {app, accepted ? "true" : "false"}));
  if (focus_confirmed(app, *composer)) {
    finish(app, ChatFocusCode::Restored, session->started_ms, now);
  } else {
    // Kept with the session's snapshot, to be checked on later ticks.
    confirmation_ = PendingConfirmation{app, session->activity, std::move(*composer), now};
  }
}

// Always replies true, even when it gives up early, so a waiting caller is released.
void ChatFocusWorker::handle_focus_now(FocusNowRequest request, std::uint64_t now) {
  auto reply = [&] {
    if (request.reply) (void)request.reply->try_send(true);
  };
  auto abandoned = [&] { return request.abandoned && request.abandoned->load(); };
  if (abandoned()) {
    abandon_focus_session(now);
    reply();
    return;
  }
  std::string app;
  auto front_process = frontmost_process(ports_.ax.workspace);
  if (request.app) {
    app = *request.app;
  } else if (front_process) {
    app = front_process->bundle_id;
  }
  if (app.empty() || !ports_.ax.ax.is_process_trusted()) {
    abandon_focus_session(now);
    reply();
    return;
  }
  // Any background work is dropped here without a result line, unlike in abandon_focus_session.
  session_.reset();
  confirmation_.reset();

  // Stays Changed whenever decide returns early because the request was abandoned or the front app
  // differs.
  ChatFocusCode code = ChatFocusCode::Changed;
  auto decide = [&]() -> void {
    // front_process was read before decide began; a switch since then is caught by the second
    // front check after the search.
    if (abandoned() || !front_process || front_process->bundle_id != app) return;
    auto front = front_app_element(app);
    const AxElement window =
        front ? ax_element_attribute(ports_.ax.ax, front->element, "AXFocusedWindow") : AxElement{};
    if (!window) {
      code = ChatFocusCode::Loading;
      return;
    }
    if (is_modal_window(ports_.ax.ax, window)) {
      code = ChatFocusCode::Blocked;
      return;
    }
    if (const AxElement focused = ax_element_attribute(ports_.ax.ax, front->element, "AXFocusedUIElement")) {
      AxElement cached;
      // The cached composer is used only when it was cached for this same window; otherwise
      // classify_focus gets no composer.
      if (auto hit = cache_.find(app); hit != cache_.end() && hit->second.first == window)
        cached = hit->second.second;
      // With unknown_ends false, unreadable focus does not end the pass, and the search still
      // runs.
      if (auto place = place_code(classify_focus(ports_.ax.ax, focused, window, cached), false)) {
        code = *place;
        return;
      }
    }
    if (abandoned()) return;
    ensure_enhanced_ui(*front);
    std::optional<AxElement> composer =
        find_composer(ports_.ax, cache_, app, window, request.composer, pending_);
    if (!composer) {
      code = not_found_code(request.composer);
      return;
    }
    auto again = frontmost_process(ports_.ax.workspace);
    if (abandoned() || !again || again->bundle_id != app) return;
    if (const AxElement focused = ax_element_attribute(ports_.ax.ax, front->element, "AXFocusedUIElement")) {
      if (auto place = place_code(classify_focus(ports_.ax.ax, focused, window, *composer), true)) {
        code = *place;
        return;
      }
    }
    if (abandoned()) return;
    (void)request_ax_focus(*composer);
    // Checked once, right after the request; no later tick follows up on this path.
    code = focus_confirmed(app, *composer) ? ChatFocusCode::Restored : ChatFocusCode::Unconfirmed;
  };
  decide();
  record(app, code);
  pending_.push_back(fill_message("voice app={} status={}", {app, code_name(code)}));
  reply();
}

// Returns at once when no lines are pending, and publishes no statuses either in that case.
void ChatFocusWorker::flush() {
  if (pending_.empty()) return;
  for (const std::string& line : pending_) ports_.log(line);
  pending_.clear();
  std::lock_guard lock(statuses_->mutex);
  for (const auto& [app, code] : local_) {
    const ChatFocusCodeText& text = chat_focus_code_text(code);
    auto it = statuses_->entries.find(app);
    // An unchanged message leaves the existing entry as it is, including its time.
    if (it != statuses_->entries.end() && it->second.message == text.message) continue;
    statuses_->entries.insert_or_assign(
        app, ChatFocusStatus{app, std::string(text.code), std::string(text.message), ports_.wall_ms()});
  }
}

void run_chat_focus_worker(Channel<ChatFocusWorkerRequest>& requests, ChatFocusPorts ports,
                           std::shared_ptr<ChatFocusStatusList> statuses, Clock& clock) {
  const std::uint64_t start = clock.now_ms();
  ports.log("started");
  ChatFocusWorker worker(std::move(ports), std::move(statuses));
  while (true) {
    // Waking often while busy lets retries and confirmations move forward on time; when idle, the
    // worker wakes rarely.
    const std::uint64_t wait = worker.busy() ? kChatFocusBusyWakeMs : kChatFocusIdleWakeMs;
    std::optional<ChatFocusWorkerRequest> request = receive_within(requests, clock, wait);
    // Milliseconds since the worker started, which is the time base used by every session field.
    const std::uint64_t now = clock.now_ms() - start;
    if (request) {
      worker.handle(std::move(*request), now);
    } else if (requests.closed()) {
      break;
    } else {
      worker.tick_focus_session(now);
    }
    worker.flush();
  }
}

}  // namespace zx
