/*
 * Reports macOS permission and install state, opens System Settings panes or resets a permission
 * through external tools, lists audio output devices, and finds the indent of a plist string line.
 * Every tool path comes from ports.tools. Pane and reveal requests only start the open tool and do
 * not wait for it. A permission reset runs tccutil to completion and turns its failure into a
 * user-facing message.
 */
#include "backend/permissions.hpp"

#include <sys/stat.h>

#include <filesystem>

#include "audio_bridge/audio_devices.hpp"
#include "backend/applications.hpp"
#include "backend/backend_messages.hpp"
#include "backend/mac_backend_messages.hpp"
#include "process/process_runner.hpp"
#include "util/message_template.hpp"
#include "util/utf8.hpp"

namespace zx {
namespace {

constexpr std::int32_t kHidAccessGranted = 0;

// Any stat failure, including lack of permission, counts as absent.
bool exists(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

// Only the start of the process is checked; its exit is not awaited.
BackendStatus open_address(const MacPorts& ports, std::string_view address) {
  auto started = start_process(ports.tools.path(kOpenTool), {std::string(address)});
  if (!started) return std::unexpected(started.error());
  return {};
}

// The leading Unicode white space of a line.
std::string_view leading_white_space(std::string_view line) {
  // An all-white-space line is wholly indent. Otherwise the indent is the bytes before the trimmed
  // rest, found by pointer difference, which requires the trimmed view to point into line.
  const std::string_view rest = trim_white_space(line);
  if (rest.empty()) return line;
  return line.substr(0, static_cast<std::size_t>(rest.data() - line.data()));
}

}  // namespace

PermissionStatus permission_status(const MacPorts& ports) {
  PermissionStatus status;
  status.accessibility_granted = ports.accessibility.is_process_trusted();
  // Either check is enough: the event preflight, or the HID access check equal to
  // kHidAccessGranted.
  status.input_monitoring_granted = ports.events.preflight_listen_event_access() ||
                                    ports.events.hid_check_listen_access() == kHidAccessGranted;
  status.virtual_mic_installed = probe_virtual_mic(ports.audio);
  // Counts as installed only when both the collector and its daemon plist exist.
  status.driver_service_installed =
      exists(ports.tools.path(kCaptureCollectorPath)) && exists(ports.tools.path(kCaptureDaemonPlistPath));
  status.platform = std::string(backend_msg::kPlatformDarwin);
  return status;
}

void prompt_accessibility_trust(const MacPorts& ports) {
  ports.accessibility.prompt_trust();
}

// Walks up from the executable to the first ancestor with an .app extension, so
// /Applications/X.app/Contents/MacOS/x gives /Applications/X.app. The root check stops the loop
// once parent_path no longer changes. A missing, empty or bundle-less path gives
// kFallbackAppBundle.
std::string application_bundle_path(const std::optional<std::string>& executable_path) {
  if (executable_path && !executable_path->empty()) {
    for (std::filesystem::path p(*executable_path); !p.empty(); p = p.parent_path()) {
      if (p.extension() == ".app") return p.string();
      if (p == p.parent_path()) break;
    }
  }
  return std::string(kFallbackAppBundle);
}

// Kind is matched exactly, and any unknown kind falls through to the privacy pane.
BackendStatus open_settings_pane(const MacPorts& ports, std::string_view kind) {
  if (kind == "reveal_app") {
    const std::string bundle = application_bundle_path(ports.workspace.executable_path());
    auto started = start_process(ports.tools.path(kOpenTool), {"-R", bundle});
    if (!started) return std::unexpected(fill_message(mac_msg::kRevealFailed, {started.error()}));
    return {};
  }
  if (kind == "reset_accessibility" || kind == "reset_input_monitoring") {
    const bool accessibility = kind == "reset_accessibility";
    auto run =
        run_process(ports.tools.path(kTccutilTool),
                    {"reset", accessibility ? "Accessibility" : "ListenEvent", std::string(kOwnBundleId)});
    if (!run) return std::unexpected(fill_message(mac_msg::kResetToolFailed, {run.error()}));
    // The detail is the trimmed stderr. If that is empty, it is an exit-code message for a normal
    // exit, or otherwise exit_description's wording of how the process ended.
    if (!run->succeeded()) {
      std::string detail(trim_white_space(decode_utf8_lossy(run->stderr_bytes)));
      if (detail.empty()) {
        detail = run->exited ? fill_message(mac_msg::kResetExitCode, {std::to_string(run->status)})
                             : exit_description(run->exited, run->status);
      }
      return std::unexpected(fill_message(mac_msg::kResetFailed, {detail}));
    }
    // A successful reset then follows the same prompt-then-open sequence as the plain
    // accessibility and input_monitoring kinds.
    if (accessibility) {
      prompt_accessibility_trust(ports);
      return open_address(ports, kAccessibilityPaneUrl);
    }
    ports.events.request_listen_event_access();
    return open_address(ports, kInputMonitoringPaneUrl);
  }
  if (kind == "accessibility") {
    prompt_accessibility_trust(ports);
    return open_address(ports, kAccessibilityPaneUrl);
  }
  if (kind == "input_monitoring") {
    ports.events.request_listen_event_access();
    return open_address(ports, kInputMonitoringPaneUrl);
  }
  if (kind == "bluetooth") return open_address(ports, kBluetoothPaneUrl);
  return open_address(ports, kPrivacyPaneUrl);
}

std::vector<AudioOutputDevice> enumerate_audio_outputs(const MacPorts& ports) {
  std::vector<AudioOutputDevice> out;
  // Devices without output channels or without a readable UID are skipped; a device with no
  // readable name uses its UID as the name.
  for (const std::uint32_t id : list_audio_device_ids(ports.audio)) {
    if (!device_has_output_channels(ports.audio, id)) continue;
    auto uid = read_device_string_property(ports.audio, id, kAudioDevicePropertyDeviceUid);
    if (!uid) continue;
    std::string name = read_device_string_property(ports.audio, id, kAudioObjectPropertyName).value_or(*uid);
    // A device counts as the virtual mic by exact UID, or when either known name appears anywhere
    // in its name.
    const bool is_virtual_mic = *uid == kVirtualMicUid || name.find(kVirtualMicName) != std::string::npos ||
                                name.find(kVirtualMicFeedName) != std::string::npos;
    out.push_back(AudioOutputDevice{std::move(*uid), std::move(name), is_virtual_mic});
  }
  return out;
}

BackendResult<std::string> exclusive_keys_notice() {
  return std::string(backend_msg::kExclusiveKeysNotice);
}

// Splits on \n and drops a trailing \r, then returns the indent of the first line whose text after
// the indent starts with <string>, or nullopt when none does. Because of start <= size, the empty
// line after a trailing newline is also checked; the end == size test stops after the last line.
std::optional<std::string> plist_string_indent(std::string_view text) {
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    const std::string_view indent = leading_white_space(line);
    if (line.substr(indent.size()).starts_with("<string>")) return std::string(indent);
    if (end == text.size()) break;
    start = end + 1;
  }
  return std::nullopt;
}

}  // namespace zx
