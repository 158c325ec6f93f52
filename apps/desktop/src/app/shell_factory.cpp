#include "app/shell_factory.hpp"

#include <cstdlib>
#include <system_error>

#include "shell/fake_shell.hpp"

namespace zx {

bool headless_environment() {
  return std::getenv("DISPLAY") == nullptr && std::getenv("WAYLAND_DISPLAY") == nullptr;
}

std::unique_ptr<Shell> make_platform_shell() {
  // The window system's shell comes with the on-screen half of the program; until then every run is
  // headless.
  return std::make_unique<FakeShell>();
}

std::filesystem::path frontend_assets_dir() {
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return "web";
  return exe.parent_path() / "web";
}

}  // namespace zx
