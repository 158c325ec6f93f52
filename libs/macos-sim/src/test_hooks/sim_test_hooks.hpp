#pragma once

// The stand-ins' test hooks. An end-to-end test starts the real program with some of these environment
// variables set; the stand-ins read them, the macOS ports they stand in for have no such thing, and the
// shipped helper daemon never reads any of them.
//
//   ZENTRAVOX_SIM_EVENT_LOG=FILE      every posted keyboard, mouse, scroll and system event, and every event
//                                     the headless shell emits to the front end, appended as one JSON line
//   ZENTRAVOX_SIM_TOOL_ROOT=DIR       system tools ("/usr/bin/hidutil", ...) are run from under DIR
//   ZENTRAVOX_SIM_HELPER_SOCKET=PATH  the USB receiver client connects to PATH instead of the daemon's socket
//   ZENTRAVOX_SIM_HELPER_UID=N        ... and accepts a peer running as user N instead of root
//   ZENTRAVOX_SIM_USB_RECEIVER=1      the device registry lists the built-in USB receiver as attached
//   ZENTRAVOX_SIM_SCENE=FILE          the running and front applications and their accessibility trees
//                                     (scene/scene_workspace.hpp); the accessibility twin's calls that
//                                     change something go to the event log too
//   ZENTRAVOX_SIM_BLE_DONGLE=1        the Bluetooth LE host finds a simulated dongle with a remote on the air

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

namespace zx {

inline constexpr std::string_view kSimEventLogVariable = "ZENTRAVOX_SIM_EVENT_LOG";
inline constexpr std::string_view kSimToolRootVariable = "ZENTRAVOX_SIM_TOOL_ROOT";
inline constexpr std::string_view kSimHelperSocketVariable = "ZENTRAVOX_SIM_HELPER_SOCKET";
inline constexpr std::string_view kSimHelperUidVariable = "ZENTRAVOX_SIM_HELPER_UID";
inline constexpr std::string_view kSimUsbReceiverVariable = "ZENTRAVOX_SIM_USB_RECEIVER";
inline constexpr std::string_view kSimSceneVariable = "ZENTRAVOX_SIM_SCENE";
inline constexpr std::string_view kSimBleDongleVariable = "ZENTRAVOX_SIM_BLE_DONGLE";

// The event log's file, when set and not empty.
std::optional<std::string> sim_event_log_path();
// The tools' root, when set and not empty.
std::optional<std::string> sim_tool_root();
// The scene file, when set and not empty.
std::optional<std::string> sim_scene_path();

struct SimHelperEndpoint {
  std::string socket_path;
  std::optional<uid_t> daemon_uid;  // none: the daemon's own (root)
};
// The helper socket a test plays the daemon on, when ZENTRAVOX_SIM_HELPER_SOCKET is set; a uid that is
// not a plain decimal number is ignored.
std::optional<SimHelperEndpoint> sim_helper_endpoint();

// ZENTRAVOX_SIM_USB_RECEIVER is "1".
bool sim_usb_receiver_attached();

// ZENTRAVOX_SIM_BLE_DONGLE is "1".
bool sim_ble_dongle_attached();

// Appends `line` and a line feed to `path` in one write (O_APPEND), so lines of several writers in the
// process never mix. Failures are ignored: the log is for tests and must never disturb the program.
void append_sim_log_line(const std::string& path, std::string_view line);

}  // namespace zx
