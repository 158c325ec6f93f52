#include "shell/app_context.hpp"

#include <cstdio>
#include <cstdlib>

#include "shell/data_dir.hpp"
#include "shell/main_window.hpp"
#include "shell/page_policy.hpp"
#include "shell/window_icon.hpp"
#include "update/update_value_rules.hpp"

namespace zx {
namespace {

// The version the front end reads, as major.minor.patch of the parsed release version.
std::string parsed_version(std::string_view text) {
  const auto version = parse_release_version(text);
  if (!version || !version->pre.empty()) {
    std::fprintf(stderr, "zentravox: the program's version \"%.*s\" does not parse\n",
                 static_cast<int>(text.size()), text.data());
    std::abort();
  }
  return std::to_string(version->major) + "." + std::to_string(version->minor) + "." +
         std::to_string(version->patch);
}

}  // namespace

AppContext build_app_context() {
  AppContext context;
  WindowDeclaration main;
  main.label = std::string(kMainWindow);
  main.title = "Zentravox";
  main.url = "index.html";
  main.size = LogicalSize{1280.0, 840.0};
  main.min_size = LogicalSize{1160.0, 700.0};
  main.visible = true;
  context.windows.push_back(main);

  WindowDeclaration hud;
  hud.label = std::string(kHudWindow);
  hud.title = "Zentravox HUD";
  hud.url = "index.html#hud";
  hud.size = LogicalSize{560.0, 420.0};
  hud.visible = false;
  hud.transparent = true;
  hud.decorations = false;
  hud.always_on_top = true;
  hud.focusable = false;
  hud.resizable = false;
  hud.skip_taskbar = true;
  context.windows.push_back(hud);

  // Pages load only the program's own assets; besides their own origin they may reach WebSocket servers
  // on 127.0.0.1 (the phone panel editor talks to the phone server there).
  context.content_security_policy = std::string(kPageSecurityPolicy);
  context.capabilities = {"main", "hud"};
  context.product_name = "Zentravox";
  context.version = parsed_version(kAppVersion);
  context.identifier = "org.zentravox.desktop";
  context.default_window_icon =
      ShellIcon{kWindowIconSize, kWindowIconSize,
                std::vector<std::uint8_t>(kWindowIconRgba.begin(), kWindowIconRgba.end())};
  return context;
}

void hide_main_window_declaration(AppContext& context) {
  for (auto& window : context.windows) {
    if (window.label == kMainWindow) window.visible = false;
  }
}

}  // namespace zx
