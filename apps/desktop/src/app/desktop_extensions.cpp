#include "app/desktop_extensions.hpp"

namespace zx {

DesktopExtensions default_desktop_extensions() {
  DesktopExtensions extensions;
  // The tray, the HUD step, the input sources and the engine tick are added here as they land.
  return extensions;
}

}  // namespace zx
