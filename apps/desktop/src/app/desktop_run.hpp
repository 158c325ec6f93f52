#pragma once

// The GUI run: the data directory, the panic hook, the shared runtime, the application context on a
// large-stack thread, the shell's handlers, and the event loop. The process ends when the loop does.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "app/desktop_extensions.hpp"
#include "backend/platform_backend.hpp"
#include "backend/system_tools.hpp"
#include "base/clock.hpp"
#include "commands/command_pools.hpp"
#include "hud/hud_focus_log.hpp"
#include "input/phone_hosts.hpp"
#include "shell/shell.hpp"

namespace zx {

inline constexpr std::size_t kContextThreadStack = 8 * 1024 * 1024;

struct DesktopRunOptions {
  std::optional<std::string> config_dir;  // absent: the default data directory
  bool start_hidden = false;
  // The program's clock; absent: one started now on the system clock. A given backend must read it too.
  std::shared_ptr<Clock> clock;
  SharedBackend backend;  // absent: the platform's (platform_backend_parts)
  // The HUD focus log's accessibility questions; absent: answered by the platform backend's ports when
  // the platform's backend is used, else not asked ("front=? trusted=false").
  std::shared_ptr<HudFocusProbe> focus_probe;
  // The phone server's hosts; absent: the Mac's, over the platform backend's ports (the platform's own
  // when the backend is) and the runtime's engine.
  std::shared_ptr<PhoneInputHost> phone_input_host;
  std::shared_ptr<PhoneVoiceHost> phone_voice_host;
  // Where the commands' fixed system paths resolve ("/" in the program).
  ToolRoot tools;
};

// The configuration directory when given (an empty one is the working directory), else the default.
std::filesystem::path run_data_dir(const std::optional<std::string>& config_dir);

// Runs `work` on a thread with an 8 MiB stack and waits for it; false when the thread cannot be made.
bool run_on_large_stack(const std::function<void()>& work);

// Steps 3 to 12 of the run on a given shell; answers the status the loop ended with.
int run_desktop_app_on(Shell& shell, const DesktopRunOptions& options, const DesktopExtensions& extensions,
                       CommandPools& pools);

// The whole run: panic hook, quit signals, the shell (headless without a display), the loop; then the
// streams are flushed and the process ends with the loop's status. Never returns.
[[noreturn]] void run_desktop_app(std::optional<std::string> config_dir, bool start_hidden);

}  // namespace zx
