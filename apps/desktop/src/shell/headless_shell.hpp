#pragma once

// The headless shell: the program's shell wherever there is no display (a server, a session over SSH,
// CI). Windows, tray, policy and events are records, nothing is drawn; emitted events reach an optional
// observer (the end-to-end tests' event log).
//
// `run` is `start`, then `pump` until an exit is requested, then `finish`. The program uses the `Shell`
// interface, the record limit, the resource folder and the emit observer. Everything under "Test-facing"
// exists for tests: they step the loop themselves on their own thread, drive it (invocations, closing a
// window, reopening, tray menu items), script it (monitors, cursor, failures) and inspect its records.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <set>

#include "shell/shell.hpp"

namespace zx {

struct HeadlessWindow {
  WindowDeclaration declaration;
  bool visible = false;
  bool minimized = false;
  bool focused = false;
  std::string title;
  LogicalSize size{};
  std::optional<LogicalPoint> position;
  bool always_on_top = false;
  bool ignore_cursor_events = false;
  bool visible_on_all_workspaces = false;
};

struct EmittedEvent {
  std::string event;
  std::string payload_json;
  bool operator==(const EmittedEvent&) const = default;
};

// Test-facing: the answer of one invocation driven through `HeadlessShell::invoke`; `wait` blocks until the
// command answered.
class InvocationAnswer {
 public:
  void set(InvocationOutcome outcome);
  bool answered() const;
  // Waits at most `timeout` (a task command answers on another thread).
  std::optional<InvocationOutcome> wait(std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
  // Whether the dispatcher knew the name.
  bool dispatched = false;

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::optional<InvocationOutcome> outcome_;
};

class HeadlessShell final : public Shell {
 public:
  // Keeps at most `record_limit` calls and events (the oldest go first), so a long headless run stays
  // bounded; tests keep everything.
  explicit HeadlessShell(std::size_t record_limit = SIZE_MAX);

  // ---- Shell ----
  int run(const AppContext& context, ShellHandlers handlers) override;
  void request_exit(int status) override;
  void post_to_main(std::function<void()> work) override;

  bool has_window(std::string_view label) const override;
  ShellStatus show_window(std::string_view label) override;
  ShellStatus hide_window(std::string_view label) override;
  ShellStatus unminimize_window(std::string_view label) override;
  ShellStatus focus_window(std::string_view label) override;
  ShellStatus set_window_title(std::string_view label, std::string_view title) override;
  ShellStatus set_window_size(std::string_view label, LogicalSize size) override;
  ShellStatus set_window_position(std::string_view label, LogicalPoint position) override;
  ShellStatus set_always_on_top(std::string_view label, bool on) override;
  ShellStatus set_ignore_cursor_events(std::string_view label, bool ignore) override;
  ShellStatus set_visible_on_all_workspaces(std::string_view label, bool visible) override;
  bool window_visible(std::string_view label) const override;

  ShellStatus set_activation_policy(AppActivationPolicy policy) override;
  std::vector<Monitor> monitors() const override;
  std::expected<LogicalPoint, std::string> cursor_position() const override;
  std::optional<std::filesystem::path> resource_dir() const override;
  std::optional<ShellIcon> default_window_icon() const override;
  std::expected<std::filesystem::path, std::string> desktop_dir() const override;

  ShellStatus create_tray(TrayIconSpec spec) override;
  ShellStatus set_tray_menu(std::string_view id, Menu menu) override;
  ShellStatus set_tray_tooltip(std::string_view id, std::string_view tooltip) override;
  bool has_tray(std::string_view id) const override;

  ShellStatus emit(std::string_view event, std::string_view payload_json) override;

  // ---- Set by the program ----
  void set_resource_dir(std::optional<std::filesystem::path> dir);
  // Told every emitted event (outside the shell's lock), after it was recorded.
  void set_emit_observer(std::function<void(std::string_view event, std::string_view payload_json)> observer);

  // ======== Test-facing: what only tests call ========

  // ---- Stepping the loop ----
  // Creates the windows, runs setup, delivers Ready.
  void start(const AppContext& context, ShellHandlers handlers);
  // Runs the work posted so far (and what it posts meanwhile); answers how many items ran.
  std::size_t pump();
  // Waits until work is posted or an exit is requested, at most `timeout`.
  void wait_for_work(std::chrono::milliseconds timeout);
  bool exit_requested() const;
  // Setup has run and Ready was delivered.
  bool started() const;
  std::optional<int> requested_status() const;
  // Delivers Exit with the requested status (0 when none) and answers it.
  int finish();

  // ---- Driving ----
  // One front-end call delivered on the calling thread, as the shell delivers them.
  std::shared_ptr<InvocationAnswer> invoke(std::string name, Invocation::Arguments arguments);
  // The user clicks a window's close button: the window-event handler may prevent it; else it closes.
  // Runs on the calling thread (tests) and answers whether the window closed.
  bool request_close(std::string_view label);
  // The user opens the running application again.
  void reopen();
  // A click on a tray menu item.
  void click_tray_item(std::string_view item_id);

  // ---- Scripting ----
  void set_monitors(std::vector<Monitor> monitors);
  void set_cursor(std::expected<LogicalPoint, std::string> cursor);
  void set_desktop_dir(std::expected<std::filesystem::path, std::string> dir);
  // The next calls of `operation` ("set_activation_policy", "create_tray", "hide_window", ...) fail with
  // `text`.
  void fail_operation(std::string operation, std::string text);

  // ---- Inspecting ----
  std::optional<HeadlessWindow> window(std::string_view label) const;
  // Every window and application call in order, as "show_window main", "set_activation_policy accessory".
  std::vector<std::string> calls() const;
  std::vector<AppActivationPolicy> policies() const;
  std::vector<EmittedEvent> events() const;
  std::optional<TrayIconSpec> tray(std::string_view id) const;
  std::size_t tray_count() const;

 private:
  void push_call_locked(std::string call);
  ShellStatus window_op(std::string_view operation, std::string_view label,
                        const std::function<void(HeadlessWindow&)>& change);

  mutable std::mutex mutex_;
  std::condition_variable work_ready_;
  ShellHandlers handlers_;
  std::map<std::string, HeadlessWindow, std::less<>> windows_;
  std::vector<std::string> calls_;
  std::vector<AppActivationPolicy> policies_;
  std::vector<EmittedEvent> events_;
  std::map<std::string, TrayIconSpec, std::less<>> trays_;
  std::deque<std::function<void()>> posted_;
  std::optional<int> exit_status_;
  bool finished_ = false;
  bool started_ = false;
  std::vector<Monitor> monitors_;
  std::expected<LogicalPoint, std::string> cursor_ = LogicalPoint{};
  std::optional<std::filesystem::path> resource_dir_;
  std::function<void(std::string_view, std::string_view)> emit_observer_;
  std::optional<ShellIcon> icon_;
  std::expected<std::filesystem::path, std::string> desktop_dir_;
  std::map<std::string, std::string, std::less<>> failures_;
  std::size_t record_limit_;
};

}  // namespace zx
