#include "app/shell_factory.hpp"

#include <cstdlib>
#include <system_error>

#include "gtk/gtk_shell.hpp"
#include "shell/fake_shell.hpp"

namespace zx {

namespace {

// The headless shell keeps only the latest window calls and events of a long run.
constexpr std::size_t kHeadlessRecordLimit = 256;

}  // namespace

bool headless_environment() {
  return std::getenv("DISPLAY") == nullptr && std::getenv("WAYLAND_DISPLAY") == nullptr;
}

std::unique_ptr<Shell> make_platform_shell() {
  // A display that GTK can open gets the real windows and tray; everything else runs headless.
  if (!headless_environment() && GtkShell::display_available()) return std::make_unique<GtkShell>();
  return std::make_unique<FakeShell>(kHeadlessRecordLimit);
}

std::filesystem::path frontend_assets_dir() {
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return "web";
  return exe.parent_path() / "web";
}

}  // namespace zx
