#include "shell/app_context.hpp"

#include "shell/data_dir.hpp"
#include "shell/main_window.hpp"

namespace zx {

AppContext build_app_context(const std::filesystem::path& frontend_dir) {
  AppContext context;
  WindowDeclaration main;
  main.label = std::string(kMainWindow);
  main.title = "Zentravox";
  main.url = "index.html";
  main.size = LogicalSize{1100.0, 760.0};
  main.visible = true;
  context.windows.push_back(main);

  WindowDeclaration hud;
  hud.label = std::string(kHudWindow);
  hud.title = "Zentravox HUD";
  hud.url = "index.html#hud";
  hud.size = LogicalSize{360.0, 240.0};
  hud.visible = false;
  hud.transparent = true;
  hud.decorations = false;
  hud.always_on_top = true;
  hud.focusable = false;
  hud.resizable = false;
  hud.skip_taskbar = true;
  context.windows.push_back(hud);

  // Pages load only the program's own assets; nothing from the network runs in them.
  context.content_security_policy =
      "default-src 'self'; img-src 'self' data: blob:; style-src 'self' 'unsafe-inline'; connect-src 'self'";
  context.capabilities = {"main", "hud"};
  context.product_name = "Zentravox";
  context.version = std::string(kAppVersion);
  context.identifier = "org.zentravox.desktop";
  context.frontend_dir = frontend_dir;
  return context;
}

void hide_main_window_declaration(AppContext& context) {
  for (auto& window : context.windows) {
    if (window.label == kMainWindow) window.visible = false;
  }
}

}  // namespace zx
