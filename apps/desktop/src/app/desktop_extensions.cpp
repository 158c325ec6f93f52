#include "app/desktop_extensions.hpp"

#include "tray/tray_actions.hpp"
#include "tray/tray_refresh.hpp"
#include "ui_events/desktop_publish_steps.hpp"

namespace zx {

DesktopExtensions default_desktop_extensions() {
  DesktopExtensions extensions;
  // The input sources and the engine tick are added here as they land.
  extensions.ui_steps = desktop_publish_steps();
  extensions.tray.build_tray_menu = [](Shell& shell, LiveRuntime& runtime) {
    return build_tray_menu(shell, runtime);
  };
  extensions.tray.tooltip = [](Shell&, LiveRuntime& runtime) { return tray_tooltip_text(runtime); };
  extensions.tray.on_tray_event = [](Shell& shell, std::string_view id) { on_tray_event(shell, id); };
  extensions.tray.request_tray_refresh = [](Shell& shell) { request_tray_refresh(shell); };
  return extensions;
}

}  // namespace zx
