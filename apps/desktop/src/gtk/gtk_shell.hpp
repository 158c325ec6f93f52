#pragma once

// The shell on a real display: GTK 3 windows holding WebKitGTK views, an Ayatana indicator for the tray.
// Pages are the program's own, served from the embedded asset table on the "zentravox" scheme; only
// documents of that scheme in our windows get the bridge (`window.__ZENTRAVOX_BRIDGE__`), and other
// navigation is refused.
//
// Threading: GTK is touched only on the main thread (the one calling `run`). Every operation called on
// another thread is posted to it in FIFO order and never waits; queries (windows, monitors, the cursor)
// answer from a cache the main thread keeps.

#include <memory>

#include "assets/embedded_assets.hpp"
#include "shell/shell.hpp"

namespace zx {

class GtkShell final : public Shell {
 public:
  // True when GTK can open the display named by the environment.
  static bool display_available();

  // Serves the given packed front end; the program serves its web build.
  explicit GtkShell(EmbeddedAssetTable assets = web_asset_table());
  ~GtkShell() override;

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
  ShellStatus center_window(std::string_view label) override;
  ShellStatus set_always_on_top(std::string_view label, bool on) override;
  ShellStatus set_ignore_cursor_events(std::string_view label, bool ignore) override;
  ShellStatus set_visible_on_all_workspaces(std::string_view label, bool visible) override;
  bool window_visible(std::string_view label) const override;

  ShellStatus set_activation_policy(AppActivationPolicy policy) override;
  std::vector<Monitor> monitors() const override;
  std::expected<MonitorLayout, std::string> monitor_layout() const override;
  std::expected<LogicalPoint, std::string> cursor_position() const override;
  std::optional<std::filesystem::path> resource_dir() const override;
  std::optional<ShellIcon> default_window_icon() const override;
  std::expected<std::filesystem::path, std::string> desktop_dir() const override;

  ShellStatus create_tray(TrayIconSpec spec) override;
  ShellStatus set_tray_menu(std::string_view id, Menu menu) override;
  ShellStatus set_tray_tooltip(std::string_view id, std::string_view tooltip) override;
  bool has_tray(std::string_view id) const override;

  ShellStatus emit(std::string_view event, std::string_view payload_json) override;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace zx
