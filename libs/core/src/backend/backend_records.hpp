#pragma once

// Records that pass through the platform backend interface. Each is filled by the backend operation
// that produces it; the field order is the order of their JSON forms.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "model/action.hpp"

namespace zx {

// Mouse buttons of `mouse_button`: left (with click counting), double, right, middle.
enum class MouseButton : std::uint8_t { Left = 0, Double = 1, Right = 2, Middle = 3 };

// What `window_command` does to the frontmost application's window.
enum class WindowCommand : std::uint8_t { Minimize = 0, Close = 1, Quit = 2 };

// A control found under the pointer (picking, probing, learning).
struct PickedUiElement {
  std::string application;  // bundle id of the control's application; empty when unknown
  UiElementSpec spec;
  bool operator==(const PickedUiElement&) const = default;
};

// One running regular application.
struct RunningAppInfo {
  std::string app_id;  // bundle id, trimmed, never empty
  std::string name;    // localized name, or the bundle id when that is empty
  std::int32_t pid = 0;
  bool operator==(const RunningAppInfo&) const = default;
};

// One application bundle found on disk.
struct InstalledApp {
  std::string name;    // file name without ".app"
  std::string path;    // full path
  std::string source;  // "applications"
  bool operator==(const InstalledApp&) const = default;
};

// One menu command that can be pressed.
struct AppMenuEntry {
  std::vector<std::string> path;  // titles from the menu bar down to the command (at least two)
  std::string display;            // titles cut to 60 characters, joined by " → "
  std::string shortcut;           // "⌃⌥⇧⌘" symbols then the key character; empty when none
  bool operator==(const AppMenuEntry&) const = default;
};

// The chat-focus worker's last outcome for one application.
struct ChatFocusStatus {
  std::string app;
  std::string code;
  std::string message;
  std::uint64_t at_ms = 0;  // Unix time in milliseconds of the last change
  bool operator==(const ChatFocusStatus&) const = default;
};

// A device that can play audio.
struct AudioOutputDevice {
  std::string id;  // the device's unique identifier
  std::string name;
  bool is_virtual_mic = false;
  bool operator==(const AudioOutputDevice&) const = default;
};

// The permissions and installed parts the program depends on.
struct PermissionStatus {
  bool accessibility_granted = false;
  bool input_monitoring_granted = false;
  bool virtual_mic_installed = false;
  bool driver_service_installed = false;
  std::string platform;
  bool operator==(const PermissionStatus&) const = default;
};

// One detected remote among the attached HID and USB devices.
struct HidDeviceInfo {
  std::string id;  // "usb:0416:0602", "bt:..."
  std::string name;
  std::string transport;  // "USB" or "蓝牙"
  std::uint16_t vendor = 0;
  std::uint16_t product = 0;
  std::optional<std::uint8_t> vendor_id_source;
  std::optional<std::string> voice_protocol;
  bool exclusive_ready = false;
  bool needs_takeover = false;
  std::optional<std::string> instance_id;
  bool operator==(const HidDeviceInfo&) const = default;
};

// A device with HID interfaces that carry neither keyboard nor consumer input.
struct HidDescriptorDump {
  std::string name;
  std::string transport;
  std::uint16_t vendor = 0;
  std::uint16_t product = 0;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> collections;  // (usage page, usage), ascending
  std::vector<std::uint32_t> pages;                                  // ascending
  bool listed = false;
  bool rejected_by_system = false;
  bool operator==(const HidDescriptorDump&) const = default;
};

// The loopback check of the virtual microphone.
struct VirtualMicCheck {
  bool detected = false;
  std::optional<std::uint32_t> latency_ms;
  float tone_over_baseline_db = 0.0f;
  bool operator==(const VirtualMicCheck&) const = default;
};

// A rectangle in screen points, origin at the top-left corner of the main display.
struct ScreenRect {
  double x = 0.0;
  double y = 0.0;
  double width = 0.0;
  double height = 0.0;
  bool operator==(const ScreenRect&) const = default;
};

// Where the text caret is: the focused text element's frame, the caret, the focused window.
struct FocusGeometry {
  std::optional<ScreenRect> field;
  std::optional<ScreenRect> caret;
  std::optional<ScreenRect> window;
  bool operator==(const FocusGeometry&) const = default;
};

}  // namespace zx
