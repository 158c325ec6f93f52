/*
 * Reads the switches, picks one mode, and then either runs the GUI or runs one one-shot mode and
 * prints its result. The one-shot modes return an OneShotResult instead of printing, so only
 * desktop_main writes to stdout and stderr and answers the status. The self-check builds its text
 * and the device listing its JSON from the backend's scans. The virtual-microphone check answers 0
 * when the microphone is detected, 1 when it is not, and 2 when the check itself fails.
 */
#include "app/desktop_entry.hpp"

#include <cstdio>
#include <vector>

#include "app/desktop_run.hpp"
#include "app/quit_signals.hpp"
#include "backend/mac_backend.hpp"
#include "commands/diagnostics_report.hpp"
#include "commands/voice_test.hpp"
#include "engine/engine_state.hpp"
#include "json/json_writer.hpp"
#include "shell/data_dir.hpp"
#include "shell/resource_dir.hpp"
#include "shell/shell_messages.hpp"

namespace zx {

namespace {

constexpr std::string_view kConfigDirSwitch = "--config-dir";
constexpr std::string_view kConfigDirPrefix = "--config-dir=";

nlohmann::json detected_device_json(const HidDeviceInfo& device) {
  // The optional fields start as null so that their keys appear for every device; a known value
  // replaces the null, and instance_id is added only when present.
  nlohmann::json item = {
      {"exclusive_ready", device.exclusive_ready},
      {"id", device.id},
      {"name", device.name},
      {"needs_takeover", device.needs_takeover},
      {"product", device.product},
      {"transport", device.transport},
      {"vendor", device.vendor},
      {"vendor_id_source", nullptr},
      {"voice_protocol", nullptr},
  };
  if (device.instance_id) item["instance_id"] = *device.instance_id;
  if (device.vendor_id_source) item["vendor_id_source"] = *device.vendor_id_source;
  if (device.voice_protocol) item["voice_protocol"] = *device.voice_protocol;
  return item;
}

nlohmann::json unlisted_device_json(const HidDescriptorDump& device) {
  nlohmann::json collections = nlohmann::json::array();
  // Each collection becomes a two-element [page, usage] array.
  for (const auto& [page, usage] : device.collections)
    collections.push_back(nlohmann::json::array({page, usage}));
  return nlohmann::json{
      {"collections", std::move(collections)},
      {"listed", device.listed},
      {"name", device.name},
      {"pages", device.pages},
      {"product", device.product},
      {"rejected_by_system", device.rejected_by_system},
      {"transport", device.transport},
      {"vendor", device.vendor},
  };
}

void write_all(std::FILE* stream, const std::string& text) {
  // Empty text writes nothing, but the stream is still flushed.
  if (!text.empty()) std::fwrite(text.data(), 1, text.size(), stream);
  std::fflush(stream);
}

}  // namespace

DesktopArgs parse_desktop_args(std::span<const std::string> args) {
  DesktopArgs parsed;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == kConfigDirSwitch) {
      // The next argument is the value whatever it looks like; as the last argument the switch is ignored.
      if (i + 1 < args.size()) parsed.config_dir = args[++i];
    } else if (arg.starts_with(kConfigDirPrefix)) {
      // "--config-dir=" takes everything after the equals sign, even an empty value.
      parsed.config_dir = arg.substr(kConfigDirPrefix.size());
    } else if (arg == "--start-hidden") {
      parsed.start_hidden = true;
    } else if (arg == "--smoke") {
      parsed.smoke = true;
    } else if (arg == "--list-devices") {
      parsed.list_devices = true;
    } else if (arg == "--check-virtual-mic") {
      parsed.check_virtual_mic = true;
    } else if (arg == "--mapping-e2e") {
      parsed.mapping_e2e = true;
    }
  }
  return parsed;
}

DesktopMode choose_desktop_mode(const DesktopArgs& args) {
  // For example, given both --smoke and --list-devices, the report runs; with no mode switch at
  // all, the GUI runs.
  if (args.mapping_e2e) return DesktopMode::MappingE2e;
  if (args.smoke) return DesktopMode::Smoke;
  if (args.list_devices) return DesktopMode::ListDevices;
  if (args.check_virtual_mic) return DesktopMode::CheckVirtualMic;
  return DesktopMode::GuiRun;
}

OneShotResult run_smoke_report(const PlatformBackend& backend, const std::filesystem::path& default_dir) {
  EngineState engine = load_engine_state(default_dir);
  // The start event records the version and platform name so that the report includes them.
  engine.recent_events.push(AppStartedEvent{std::string(kAppVersion), backend.platform_name()});
  // The running program's report without its Bluetooth redaction: this one is printed, not exported.
  DiagnosticsReport report = fill_diagnostics_report(engine, backend);
  // Resources missing from beside the executable are listed in the report.
  report.missing_resources = missing_program_resources(executable_dir());
  return OneShotResult{0, build_diagnostics_text(report) + "\n", ""};
}

OneShotResult run_device_listing(const PlatformBackend& backend) {
  nlohmann::json detected = nlohmann::json::array();
  // Detected devices come from the input scan, and unlisted ones come from the raw HID descriptor
  // dump.
  for (const auto& device : backend.scan_input_devices()) detected.push_back(detected_device_json(device));
  nlohmann::json unlisted = nlohmann::json::array();
  for (const auto& device : backend.dump_hid_report_descriptors())
    unlisted.push_back(unlisted_device_json(device));
  const nlohmann::json document = {{"detected", std::move(detected)}, {"unlisted", std::move(unlisted)}};
  return OneShotResult{0, json_to_pretty(document) + "\n", ""};
}

OneShotResult run_virtual_mic_check(const PlatformBackend& backend) {
  const auto check = backend.self_test_virtual_mic(std::nullopt);
  // A check that cannot run exits with 2 and prints its error on stderr.
  if (!check) return OneShotResult{2, "", check.error() + "\n"};
  JsonWriter out(JsonStyle::Pretty);
  write_virtual_mic_check(*check, out);
  // A completed check exits with 0 when the microphone is detected and 1 when it is not.
  return OneShotResult{check->detected ? 0 : 1, out.take() + "\n", ""};
}

OneShotResult run_mapping_e2e_notice() {
  // Exits with 2 and prints the notice on stderr.
  return OneShotResult{2, "", std::string(shell_msg::kMappingE2eMissing) + "\n"};
}

int desktop_main(int argc, char** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  const DesktopArgs parsed = parse_desktop_args(args);
  const DesktopMode mode = choose_desktop_mode(parsed);
  // The GUI run does not return, so what follows runs only for the one-shot modes.
  if (mode == DesktopMode::GuiRun) run_desktop_app(parsed.config_dir, parsed.start_hidden);
  // A one-shot mode has no exit sequence: the quit signals end it as they end any program.
  restore_default_quit_signals();

  OneShotResult result;
  if (mode == DesktopMode::MappingE2e) {
    result = run_mapping_e2e_notice();
  } else {
    // Each one-shot mode makes its own backend (on a clock of its own run) and releases it before the
    // process ends.
    StartRelativeClock clock(system_clock());
    // The backend is released at the end of this block, before anything is written.
    const SharedBackend backend = new_platform_backend(clock);
    if (mode == DesktopMode::Smoke) result = run_smoke_report(*backend, default_data_dir());
    if (mode == DesktopMode::ListDevices) result = run_device_listing(*backend);
    if (mode == DesktopMode::CheckVirtualMic) result = run_virtual_mic_check(*backend);
  }
  write_all(stdout, result.out);
  write_all(stderr, result.err);
  return result.status;
}

}  // namespace zx
