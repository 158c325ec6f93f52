#pragma once

// The program's entry: the switches, the one-shot modes (self-check report, device listing,
// virtual-microphone check, the absent mapping test) and otherwise the GUI run.

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "backend/platform_backend.hpp"

namespace zx {

struct DesktopArgs {
  std::optional<std::string> config_dir;  // used unchanged; the last one given wins
  bool start_hidden = false;
  bool smoke = false;
  bool list_devices = false;
  bool check_virtual_mic = false;
  bool mapping_e2e = false;
};

// The arguments after the program's path; any argument that is no switch is ignored.
DesktopArgs parse_desktop_args(std::span<const std::string> args);

enum class DesktopMode { MappingE2e, Smoke, ListDevices, CheckVirtualMic, GuiRun };
// In that order of precedence, whatever the order on the command line.
DesktopMode choose_desktop_mode(const DesktopArgs& args);

// What a one-shot mode prints and its exit status.
struct OneShotResult {
  int status = 0;
  std::string out;
  std::string err;
};

// The self-check report of the default data directory (a given configuration directory is not read).
OneShotResult run_smoke_report(const PlatformBackend& backend, const std::filesystem::path& default_dir);
// {"detected": [...], "unlisted": [...]}, keys ascending, indented.
OneShotResult run_device_listing(const PlatformBackend& backend);
OneShotResult run_virtual_mic_check(const PlatformBackend& backend);
OneShotResult run_mapping_e2e_notice();

// The body of main(): a one-shot mode prints and answers its status; the GUI run never returns.
int desktop_main(int argc, char** argv);

}  // namespace zx
