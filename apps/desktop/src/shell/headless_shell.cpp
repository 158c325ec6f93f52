/*
 * Models a shell with no display: windows, trays, activation policies, emitted events and a log of
 * calls are kept in containers under one mutex, and each shell operation records its call, checks
 * the scripted failure table, then changes the record. The loop is a queue of posted closures:
 * `start` builds the windows and runs setup, `pump` drains the queue, `wait_for_work` sleeps until
 * posting or `request_exit` signals it, and `finish` delivers Exit and stops further posting.
 * Handlers, observers and posted work run with the mutex released, so they can call back into the
 * shell without deadlocking. `InvocationAnswer` carries one command's outcome across threads.
 */
#include "shell/headless_shell.hpp"

#include <cstdlib>
#include <utility>

#include "util/message_template.hpp"

namespace zx {

// A later call replaces an earlier outcome. The lock is released before notifying, so a woken
// waiter does not at once block on the mutex.
void InvocationAnswer::set(InvocationOutcome outcome) {
  {
    std::lock_guard lock(mutex_);
    outcome_ = std::move(outcome);
  }
  changed_.notify_all();
}

bool InvocationAnswer::answered() const {
  std::lock_guard lock(mutex_);
  return outcome_.has_value();
}

// Returns at once if an outcome is already stored; the predicate absorbs spurious wakeups. Answers
// nullopt when `timeout` passes with no outcome.
std::optional<InvocationOutcome> InvocationAnswer::wait(std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  changed_.wait_for(lock, timeout, [&] { return outcome_.has_value(); });
  return outcome_;
}

namespace {

std::string policy_name(AppActivationPolicy policy) {
  return policy == AppActivationPolicy::Regular ? "regular" : "accessory";
}

// With HOME unset this becomes "./Desktop", relative to the working directory.
std::filesystem::path default_desktop_dir() {
  const char* home = std::getenv("HOME");
  return std::filesystem::path(home != nullptr ? home : ".") / "Desktop";
}

}  // namespace

// Starts with a single monitor named "Built-in" until `set_monitors` replaces it. A limit of 0 is
// raised to 1 because the trimming in `push_call_locked` and `emit` erases `begin()` whenever size
// >= limit, which with 0 would erase from an empty vector.
HeadlessShell::HeadlessShell(std::size_t record_limit)
    : monitors_{Monitor{"Built-in", 0, 0, 2880, 1800, 2.0}},
      desktop_dir_(default_desktop_dir()),
      record_limit_(record_limit == 0 ? 1 : record_limit) {}

// ---- Event loop ----

int HeadlessShell::run(const AppContext& context, ShellHandlers handlers) {
  start(context, std::move(handlers));
  // Posting work and asking to exit both wake the loop; the headless program sleeps until then.
  while (!exit_requested()) {
    // The one-minute timeout only bounds each sleep; the loop re-checks for an exit either way.
    wait_for_work(std::chrono::minutes(1));
    pump();
  }
  // Runs work posted between the last pump and the exit request before Exit is delivered.
  pump();
  return finish();
}

void HeadlessShell::start(const AppContext& context, ShellHandlers handlers) {
  {
    std::lock_guard lock(mutex_);
    handlers_ = std::move(handlers);
    icon_ = context.default_window_icon;
    // `insert_or_assign` means a repeated label keeps the last declaration.
    for (const auto& declaration : context.windows) {
      HeadlessWindow window;
      window.declaration = declaration;
      window.visible = declaration.visible;
      window.title = declaration.title;
      window.size = declaration.size;
      window.always_on_top = declaration.always_on_top;
      windows_.insert_or_assign(declaration.label, std::move(window));
    }
  }
  // Setup and Ready run without the lock because they call shell methods that take the same
  // non-recursive mutex.
  if (handlers_.setup) handlers_.setup(*this);
  if (handlers_.on_run_event) handlers_.on_run_event(*this, RunEvent{RunEvent::Kind::Ready, 0});
  std::lock_guard lock(mutex_);
  // Set only after Ready returns, so `started()` being true means both setup and Ready have run.
  started_ = true;
}

bool HeadlessShell::started() const {
  std::lock_guard lock(mutex_);
  return started_;
}

// Takes one item at a time and releases the lock before running it, so work may post more work,
// which this same call also runs. Example: one item that posts two more makes it answer 3. Stops
// early once `finish` has run.
std::size_t HeadlessShell::pump() {
  std::size_t ran = 0;
  for (;;) {
    std::function<void()> work;
    {
      std::lock_guard lock(mutex_);
      if (posted_.empty() || finished_) return ran;
      work = std::move(posted_.front());
      posted_.pop_front();
    }
    work();
    ++ran;
  }
}

void HeadlessShell::wait_for_work(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  // Returns immediately when work is already queued or an exit was already requested.
  work_ready_.wait_for(lock, timeout, [&] { return !posted_.empty() || exit_status_.has_value(); });
}

bool HeadlessShell::exit_requested() const {
  std::lock_guard lock(mutex_);
  return exit_status_.has_value();
}

std::optional<int> HeadlessShell::requested_status() const {
  std::lock_guard lock(mutex_);
  return exit_status_;
}

int HeadlessShell::finish() {
  int status = 0;
  {
    std::lock_guard lock(mutex_);
    // A second call answers the stored status without delivering Exit again.
    if (finished_) return exit_status_.value_or(0);
    status = exit_status_.value_or(0);
    // Stores 0 when no exit was requested, so `requested_status` and `exit_requested` reflect the
    // finish afterwards.
    exit_status_ = status;
  }
  if (handlers_.on_run_event) handlers_.on_run_event(*this, RunEvent{RunEvent::Kind::Exit, status});
  std::lock_guard lock(mutex_);
  finished_ = true;
  // Work posted while the Exit handler ran is discarded here, and `post_to_main` drops anything
  // posted later.
  posted_.clear();
  return status;
}

void HeadlessShell::request_exit(int status) {
  {
    std::lock_guard lock(mutex_);
    // The call is logged even when an exit status is already set.
    push_call_locked("request_exit " + std::to_string(status));
    // The first status wins: `request_exit(2)` then `request_exit(0)` makes `finish` answer 2.
    if (!exit_status_) exit_status_ = status;
  }
  work_ready_.notify_all();
}

void HeadlessShell::post_to_main(std::function<void()> work) {
  {
    std::lock_guard lock(mutex_);
    if (finished_) return;
    posted_.push_back(std::move(work));
  }
  work_ready_.notify_all();
}

// ---- Windows ----

void HeadlessShell::push_call_locked(std::string call) {
  // Caller holds `mutex_`. Full log drops its oldest entry: with a limit of 3 and ["a","b","c"],
  // pushing "d" leaves ["b","c","d"].
  if (calls_.size() >= record_limit_) calls_.erase(calls_.begin());
  calls_.push_back(std::move(call));
}

ShellStatus HeadlessShell::window_op(std::string_view operation, std::string_view label,
                                     const std::function<void(HeadlessWindow&)>& change) {
  std::lock_guard lock(mutex_);
  // Order matters: the call is logged before the failure and label checks, so failed calls and
  // unknown labels still appear in `calls()`.
  push_call_locked(std::string(operation) + " " + std::string(label));
  // A scripted failure is keyed by operation name and stays in `failures_`, so every later call of
  // that operation fails.
  if (const auto it = failures_.find(operation); it != failures_.end()) return std::unexpected(it->second);
  const auto window = windows_.find(label);
  if (window == windows_.end()) return std::unexpected("no window " + std::string(label));
  // `change` runs under the lock and must not call back into the shell.
  change(window->second);
  return {};
}

bool HeadlessShell::has_window(std::string_view label) const {
  std::lock_guard lock(mutex_);
  return windows_.contains(label);
}

ShellStatus HeadlessShell::show_window(std::string_view label) {
  return window_op("show_window", label, [](HeadlessWindow& w) { w.visible = true; });
}

ShellStatus HeadlessShell::hide_window(std::string_view label) {
  return window_op("hide_window", label, [](HeadlessWindow& w) {
    w.visible = false;
    // Hiding also drops focus.
    w.focused = false;
  });
}

ShellStatus HeadlessShell::unminimize_window(std::string_view label) {
  return window_op("unminimize_window", label, [](HeadlessWindow& w) { w.minimized = false; });
}

ShellStatus HeadlessShell::focus_window(std::string_view label) {
  return window_op("focus_window", label, [](HeadlessWindow& w) { w.focused = true; });
}

ShellStatus HeadlessShell::set_window_title(std::string_view label, std::string_view title) {
  return window_op("set_window_title", label, [&](HeadlessWindow& w) { w.title = std::string(title); });
}

ShellStatus HeadlessShell::set_window_size(std::string_view label, LogicalSize size) {
  return window_op("set_window_size", label, [&](HeadlessWindow& w) { w.size = size; });
}

ShellStatus HeadlessShell::set_window_position(std::string_view label, LogicalPoint position) {
  return window_op("set_window_position", label, [&](HeadlessWindow& w) { w.position = position; });
}

ShellStatus HeadlessShell::set_always_on_top(std::string_view label, bool on) {
  return window_op("set_always_on_top", label, [&](HeadlessWindow& w) { w.always_on_top = on; });
}

ShellStatus HeadlessShell::set_ignore_cursor_events(std::string_view label, bool ignore) {
  return window_op("set_ignore_cursor_events", label,
                   [&](HeadlessWindow& w) { w.ignore_cursor_events = ignore; });
}

ShellStatus HeadlessShell::set_visible_on_all_workspaces(std::string_view label, bool visible) {
  return window_op("set_visible_on_all_workspaces", label,
                   [&](HeadlessWindow& w) { w.visible_on_all_workspaces = visible; });
}

bool HeadlessShell::window_visible(std::string_view label) const {
  std::lock_guard lock(mutex_);
  const auto it = windows_.find(label);
  // An unknown label reads as not visible rather than as an error.
  return it != windows_.end() && it->second.visible;
}

// ---- Application ----

ShellStatus HeadlessShell::set_activation_policy(AppActivationPolicy policy) {
  std::lock_guard lock(mutex_);
  push_call_locked("set_activation_policy " + policy_name(policy));
  if (const auto it = failures_.find("set_activation_policy"); it != failures_.end()) {
    return std::unexpected(it->second);
  }
  // Only successful calls are recorded in `policies_`.
  policies_.push_back(policy);
  return {};
}

std::vector<Monitor> HeadlessShell::monitors() const {
  std::lock_guard lock(mutex_);
  return monitors_;
}

std::expected<LogicalPoint, std::string> HeadlessShell::cursor_position() const {
  std::lock_guard lock(mutex_);
  // May hold the error scripted through `set_cursor`.
  return cursor_;
}

std::optional<std::filesystem::path> HeadlessShell::resource_dir() const {
  std::lock_guard lock(mutex_);
  return resource_dir_;
}

std::optional<ShellIcon> HeadlessShell::default_window_icon() const {
  std::lock_guard lock(mutex_);
  return icon_;
}

std::expected<std::filesystem::path, std::string> HeadlessShell::desktop_dir() const {
  std::lock_guard lock(mutex_);
  return desktop_dir_;
}

// ---- Tray and pages ----

ShellStatus HeadlessShell::create_tray(TrayIconSpec spec) {
  std::lock_guard lock(mutex_);
  push_call_locked("create_tray " + spec.id);
  if (const auto it = failures_.find("create_tray"); it != failures_.end())
    return std::unexpected(it->second);
  // The id is copied first because `spec` is moved into the map in the same call; creating an
  // existing id replaces its spec.
  std::string id = spec.id;
  trays_.insert_or_assign(std::move(id), std::move(spec));
  return {};
}

ShellStatus HeadlessShell::set_tray_menu(std::string_view id, Menu menu) {
  std::lock_guard lock(mutex_);
  push_call_locked("set_tray_menu " + std::string(id));
  const auto it = trays_.find(id);
  // No scripted failure applies here; only a missing tray fails.
  if (it == trays_.end()) return std::unexpected("no tray icon " + std::string(id));
  it->second.menu = std::move(menu);
  return {};
}

bool HeadlessShell::has_tray(std::string_view id) const {
  std::lock_guard lock(mutex_);
  return trays_.contains(id);
}

ShellStatus HeadlessShell::set_tray_tooltip(std::string_view id, std::string_view tooltip) {
  std::lock_guard lock(mutex_);
  push_call_locked("set_tray_tooltip " + std::string(id));
  const auto it = trays_.find(id);
  if (it == trays_.end()) return std::unexpected("no tray icon " + std::string(id));
  it->second.tooltip = std::string(tooltip);
  return {};
}

ShellStatus HeadlessShell::emit(std::string_view event, std::string_view payload_json) {
  std::function<void(std::string_view, std::string_view)> observer;
  {
    std::lock_guard lock(mutex_);
    // A scripted failure is checked before recording, so a failed emit appears in neither
    // `events()` nor `calls()`.
    if (const auto it = failures_.find("emit"); it != failures_.end()) return std::unexpected(it->second);
    if (events_.size() >= record_limit_) events_.erase(events_.begin());
    events_.push_back(EmittedEvent{std::string(event), std::string(payload_json)});
    // Copied under the lock and called after it, so the observer may call back into the shell.
    observer = emit_observer_;
  }
  if (observer) observer(event, payload_json);
  return {};
}

void HeadlessShell::set_emit_observer(std::function<void(std::string_view, std::string_view)> observer) {
  std::lock_guard lock(mutex_);
  emit_observer_ = std::move(observer);
}

// ---- Driving ----

std::shared_ptr<InvocationAnswer> HeadlessShell::invoke(std::string name, Invocation::Arguments arguments) {
  auto answer = std::make_shared<InvocationAnswer>();
  // Kept because `name` is moved into the invocation but the not-found message needs it.
  const std::string sent_name = name;
  Invocation invocation(std::move(name), std::move(arguments),
                        [answer](InvocationOutcome outcome) { answer->set(std::move(outcome)); });
  bool known = false;
  // Without an invocation handler the name counts as unknown.
  if (handlers_.on_invocation) known = handlers_.on_invocation(*this, std::move(invocation));
  answer->dispatched = known;
  // Unknown names are answered at once with the command-not-found message.
  if (!known) answer->set(std::unexpected(fill_message(kCommandNotFound, {sent_name})));
  return answer;
}

bool HeadlessShell::request_close(std::string_view label) {
  if (!has_window(label)) return false;
  WindowEvent event{std::string(label), WindowEventKind::CloseRequested, false};
  // The event is passed by reference so the handler can set `prevent_close`.
  if (handlers_.on_window_event) handlers_.on_window_event(*this, event);
  // A prevented close leaves the window and logs no call.
  if (event.prevent_close) return false;
  std::lock_guard lock(mutex_);
  push_call_locked("close_window " + std::string(label));
  windows_.erase(windows_.find(label));
  return true;
}

void HeadlessShell::reopen() {
  if (handlers_.on_run_event) handlers_.on_run_event(*this, RunEvent{RunEvent::Kind::Reopen, 0});
}

void HeadlessShell::click_tray_item(std::string_view item_id) {
  std::function<void(std::string_view)> handler;
  {
    std::lock_guard lock(mutex_);
    if (trays_.empty()) return;
    // Only the first tray in id order receives the click; with no tray nothing happens.
    handler = trays_.begin()->second.on_menu_event;
  }
  if (handler) handler(item_id);
}

// ---- Scripting and inspecting ----

void HeadlessShell::set_monitors(std::vector<Monitor> monitors) {
  std::lock_guard lock(mutex_);
  monitors_ = std::move(monitors);
}

void HeadlessShell::set_cursor(std::expected<LogicalPoint, std::string> cursor) {
  std::lock_guard lock(mutex_);
  cursor_ = std::move(cursor);
}

void HeadlessShell::set_resource_dir(std::optional<std::filesystem::path> dir) {
  std::lock_guard lock(mutex_);
  resource_dir_ = std::move(dir);
}

void HeadlessShell::set_desktop_dir(std::expected<std::filesystem::path, std::string> dir) {
  std::lock_guard lock(mutex_);
  desktop_dir_ = std::move(dir);
}

void HeadlessShell::fail_operation(std::string operation, std::string text) {
  std::lock_guard lock(mutex_);
  // Replaces any earlier text for the same operation.
  failures_.insert_or_assign(std::move(operation), std::move(text));
}

std::optional<HeadlessWindow> HeadlessShell::window(std::string_view label) const {
  std::lock_guard lock(mutex_);
  const auto it = windows_.find(label);
  if (it == windows_.end()) return std::nullopt;
  return it->second;
}

std::vector<std::string> HeadlessShell::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

std::vector<AppActivationPolicy> HeadlessShell::policies() const {
  std::lock_guard lock(mutex_);
  return policies_;
}

std::vector<EmittedEvent> HeadlessShell::events() const {
  std::lock_guard lock(mutex_);
  return events_;
}

std::optional<TrayIconSpec> HeadlessShell::tray(std::string_view id) const {
  std::lock_guard lock(mutex_);
  const auto it = trays_.find(id);
  if (it == trays_.end()) return std::nullopt;
  return it->second;
}

std::size_t HeadlessShell::tray_count() const {
  std::lock_guard lock(mutex_);
  return trays_.size();
}

}  // namespace zx
