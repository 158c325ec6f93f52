#include "app/shell_factory.hpp"

#include <cstdlib>
#include <system_error>

#include "base/clock.hpp"
#include "gtk/gtk_shell.hpp"
#include "shell/headless_shell.hpp"
#include "shell/resource_dir.hpp"
#include "test_hooks/sim_test_hooks.hpp"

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
  auto shell = std::make_unique<HeadlessShell>(kHeadlessRecordLimit);
  // The same resources as on screen, found by the same rule.
  shell->set_resource_dir(program_resource_dir());
  // An end-to-end test reads what the program showed from the stand-ins' log (their hook).
  if (auto log = sim_event_log_path()) {
    shell->set_emit_observer([log = std::move(*log)](std::string_view event, std::string_view payload) {
      append_sim_log_line(log, headless_emit_log_line(event, payload, wall_clock_ms()));
    });
  }
  return shell;
}

std::string headless_emit_log_line(std::string_view event, std::string_view payload_json,
                                   std::uint64_t wall_ms) {
  // The payload is the JSON the front end would receive; it is embedded as it is.
  std::string line = "{\"wall_ms\":" + std::to_string(wall_ms) + ",\"emit\":\"";
  for (const char c : event) {
    if (c == '"' || c == '\\') line.push_back('\\');
    line.push_back(c);
  }
  line += "\",\"payload\":";
  line += payload_json.empty() ? std::string_view("null") : payload_json;
  line += "}";
  return line;
}

}  // namespace zx
