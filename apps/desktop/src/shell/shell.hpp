#pragma once

// The application shell the desktop program runs in: windows by label, the activation policy, monitors
// and the cursor, the tray icon with its menu, app events to the pages, front-end command invocations,
// the resource directory, posting work to the main thread, and the event loop with its run events.
// The program is written once against this interface; a window system implements it (GtkShell) and
// HeadlessShell implements it headless for tests and for runs without a display.
//
// Every operation may be called from any thread unless it says otherwise; an implementation carries
// window work out on its main thread. Window and tray failures are texts for standard error only.

#include <any>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

namespace zx {

using ShellStatus = std::expected<void, std::string>;

// Regular: Dock icon and menu bar. Accessory: menu bar only.
enum class AppActivationPolicy : std::uint8_t { Regular, Accessory };

struct LogicalPoint {
  double x = 0.0;
  double y = 0.0;
  bool operator==(const LogicalPoint&) const = default;
};

struct LogicalSize {
  double width = 0.0;
  double height = 0.0;
  bool operator==(const LogicalSize&) const = default;
};

// One display as the shell reports it; position and size in physical pixels, with the scale that turns
// them into logical points.
struct Monitor {
  std::string name;
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  double scale_factor = 1.0;
  bool operator==(const Monitor&) const = default;
};

// A rectangle in physical pixels.
struct MonitorArea {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const MonitorArea&) const = default;
};

// The monitors with their work areas (the part not covered by menu bar, panels or dock), in the same
// order, and which one shows the main display.
struct MonitorLayout {
  std::vector<Monitor> monitors;
  std::vector<MonitorArea> work_areas;
  std::optional<std::size_t> main;
};

// A window the application context declares; the shell creates it when the event loop starts.
struct WindowDeclaration {
  std::string label;
  std::string title;
  std::string url;  // the page, relative to the embedded front end
  LogicalSize size{};
  std::optional<LogicalSize> min_size;  // none: the window can be made as small as the system allows
  bool visible = true;
  bool transparent = false;
  bool decorations = true;
  bool always_on_top = false;
  bool focusable = true;
  bool resizable = true;
  bool skip_taskbar = false;
  bool operator==(const WindowDeclaration&) const = default;
};

// An image as RGBA pixels.
struct ShellIcon {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;
  bool operator==(const ShellIcon&) const = default;
};

// What the run builds once before the event loop: windows, page policy and package facts.
struct AppContext {
  std::vector<WindowDeclaration> windows;
  std::string content_security_policy;
  std::vector<std::string> capabilities;
  std::string product_name;
  std::string version;
  std::string identifier;
  std::optional<ShellIcon> default_window_icon;
};

// Menus of the tray: items, check items, submenus and separators.
struct MenuEntry {
  enum class Kind : std::uint8_t { Item, Check, Submenu, Separator };
  Kind kind = Kind::Item;
  std::string id;
  std::string text;
  bool enabled = true;
  bool checked = false;
  std::vector<MenuEntry> children;  // submenus only
  bool operator==(const MenuEntry&) const = default;
};

struct Menu {
  std::vector<MenuEntry> entries;
  bool operator==(const Menu&) const = default;
};

struct TrayIconSpec {
  std::string id;
  Menu menu;
  std::string tooltip;
  std::optional<ShellIcon> icon;
  std::function<void(std::string_view menu_item_id)> on_menu_event;
  std::function<void()> on_icon_click;
};

// Window events the program reacts to; other events are not delivered.
enum class WindowEventKind : std::uint8_t { CloseRequested, Destroyed, Focused, Moved, Resized };

struct WindowEvent {
  std::string label;
  WindowEventKind kind = WindowEventKind::CloseRequested;
  // Set by a close-request handler to keep the window open.
  bool prevent_close = false;
};

// Run events of the event loop. Exit is the last one of a run and carries the status asked for.
struct RunEvent {
  enum class Kind : std::uint8_t { Ready, Reopen, Exit };
  Kind kind = Kind::Ready;
  int exit_status = 0;
};

// The answer of a front-end command: its JSON text, or its failure text (sent as a JSON string).
using InvocationOutcome = std::expected<std::string, std::string>;

// One front-end command call from a page. Exactly one answer goes through `resolve`; an invocation
// dropped unanswered answers nothing (the page's call stays pending, which only a broken start risks).
class Invocation {
 public:
  using Resolver = std::function<void(InvocationOutcome)>;
  // Arguments sent as a JSON object, or as raw bytes.
  using Arguments = std::variant<nlohmann::json, std::vector<std::uint8_t>>;

  Invocation(std::string name, Arguments arguments, Resolver resolver)
      : name_(std::move(name)), arguments_(std::move(arguments)), resolver_(std::move(resolver)) {}

  const std::string& name() const { return name_; }
  const Arguments& arguments() const { return arguments_; }
  // Sends the answer; a second answer is ignored.
  void resolve(InvocationOutcome outcome) {
    if (!resolver_) return;
    auto resolver = std::move(resolver_);
    resolver_ = nullptr;
    resolver(std::move(outcome));
  }
  bool resolved() const { return !resolver_; }

 private:
  std::string name_;
  Arguments arguments_;
  Resolver resolver_;
};

class Shell;

// The handlers the run registers before the event loop starts.
struct ShellHandlers {
  // Runs once when the event loop is ready, before `on_run_event` sees Ready.
  std::function<void(Shell&)> setup;
  // Every event of every window.
  std::function<void(Shell&, WindowEvent&)> on_window_event;
  // Front-end commands; false when the name is not a command (the shell then rejects the call with
  // "Command {} not found").
  std::function<bool(Shell&, Invocation)> on_invocation;
  // Every run event, Exit last.
  std::function<void(Shell&, const RunEvent&)> on_run_event;
};

class Shell {
 public:
  virtual ~Shell() = default;

  // ---- Managed state by type (registered before the event loop) ----
  // Registers `state` as the record of type T. A second record of the same type is a programming error
  // and gives false.
  template <class T>
  bool manage(std::shared_ptr<T> state) {
    std::lock_guard lock(states_mutex_);
    return states_.emplace(std::type_index(typeid(T)), std::move(state)).second;
  }
  // The record of type T, or none when none was registered.
  template <class T>
  std::shared_ptr<T> state() const {
    std::lock_guard lock(states_mutex_);
    const auto it = states_.find(std::type_index(typeid(T)));
    if (it == states_.end()) return nullptr;
    return std::any_cast<std::shared_ptr<T>>(it->second);
  }

  // ---- Event loop ----
  // Creates the context's windows, runs `handlers.setup`, then the loop until an exit is requested;
  // delivers Exit and answers the status asked for. Called once, on the main thread.
  virtual int run(const AppContext& context, ShellHandlers handlers) = 0;
  // Asks the loop to end with `status` (any thread). The first request's status counts.
  virtual void request_exit(int status) = 0;
  // Runs `work` on the main thread, after what was posted before; dropped when the loop has ended.
  virtual void post_to_main(std::function<void()> work) = 0;

  // ---- Windows by label ----
  virtual bool has_window(std::string_view label) const = 0;
  virtual ShellStatus show_window(std::string_view label) = 0;
  virtual ShellStatus hide_window(std::string_view label) = 0;
  virtual ShellStatus unminimize_window(std::string_view label) = 0;
  virtual ShellStatus focus_window(std::string_view label) = 0;
  virtual ShellStatus set_window_title(std::string_view label, std::string_view title) = 0;
  virtual ShellStatus set_window_size(std::string_view label, LogicalSize size) = 0;
  virtual ShellStatus set_window_position(std::string_view label, LogicalPoint position) = 0;
  virtual ShellStatus set_always_on_top(std::string_view label, bool on) = 0;
  virtual ShellStatus set_ignore_cursor_events(std::string_view label, bool ignore) = 0;
  virtual ShellStatus set_visible_on_all_workspaces(std::string_view label, bool visible) = 0;
  virtual bool window_visible(std::string_view label) const = 0;
  // Centres the window on the main display's work area. Shells without that call answer an error.
  virtual ShellStatus center_window(std::string_view label) {
    return std::unexpected("center_window: not supported by this shell (" + std::string(label) + ")");
  }

  // ---- Application ----
  virtual ShellStatus set_activation_policy(AppActivationPolicy policy) = 0;
  virtual std::vector<Monitor> monitors() const = 0;
  // The mouse cursor in physical pixels, like the monitors.
  virtual std::expected<LogicalPoint, std::string> cursor_position() const = 0;
  // The monitors with their work areas; by default each work area is the whole monitor and the first
  // monitor shows the main display.
  virtual std::expected<MonitorLayout, std::string> monitor_layout() const {
    MonitorLayout layout;
    layout.monitors = monitors();
    if (layout.monitors.empty()) return std::unexpected("no monitors");
    for (const auto& m : layout.monitors)
      layout.work_areas.push_back(MonitorArea{m.x, m.y, m.width, m.height});
    layout.main = 0;
    return layout;
  }
  virtual std::optional<std::filesystem::path> resource_dir() const = 0;
  virtual std::optional<ShellIcon> default_window_icon() const = 0;
  // The user's Desktop folder, as the path lookup gives it.
  virtual std::expected<std::filesystem::path, std::string> desktop_dir() const = 0;

  // ---- Tray ----
  virtual ShellStatus create_tray(TrayIconSpec spec) = 0;
  virtual ShellStatus set_tray_menu(std::string_view id, Menu menu) = 0;
  virtual ShellStatus set_tray_tooltip(std::string_view id, std::string_view tooltip) = 0;
  // Whether the tray icon with this id was created.
  virtual bool has_tray(std::string_view id) const = 0;

  // ---- Pages ----
  // An app event to every page: `payload_json` is the event's JSON text.
  virtual ShellStatus emit(std::string_view event, std::string_view payload_json) = 0;

 private:
  mutable std::mutex states_mutex_;
  std::unordered_map<std::type_index, std::any> states_;
};

// Texts the shell itself answers with.
inline constexpr std::string_view kCommandNotFound = "Command {} not found";

}  // namespace zx
