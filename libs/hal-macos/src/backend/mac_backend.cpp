#include "backend/mac_backend.hpp"

#include <unistd.h>

#include <cassert>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "accessibility/sim_accessibility_tree.hpp"
#include "apps_menus/app_menus.hpp"
#include "apps_menus/running_apps.hpp"
#include "audio_bridge/audio_devices.hpp"
#include "audio_hal/sim_audio_hal.hpp"
#include "backend/applications.hpp"
#include "backend/hidutil_mapping.hpp"
#include "backend/launchable_apps.hpp"
#include "backend/login_item.hpp"
#include "backend/mouse_output.hpp"
#include "backend/permissions.hpp"
#include "backend/system_actions.hpp"
#include "backend/text_typing.hpp"
#include "events/sim_event_poster.hpp"
#include "hid_manager/sim_hid_manager.hpp"
#include "scene/scene_workspace.hpp"
#include "sources/hid_device_listing.hpp"
#include "test_hooks/sim_test_hooks.hpp"
#include "ui_elements/ui_element_picking.hpp"
#include "workspace/sim_workspace.hpp"

namespace zx {

MacBackend::MacBackend(MacBackendParts parts) : parts_(std::move(parts)) {
  // ports() dereferences these members without checks, so each must be set; hid and usb may be
  // empty. The assert only acts in builds that keep assertions.
  assert(parts_.events && parts_.accessibility && parts_.workspace && parts_.audio && parts_.clock &&
         parts_.keys && parts_.clicks && parts_.scroll_direction);
  // The bridge holds the audio port and clock by reference, so both must outlive it.
  audio_bridge_ = std::make_unique<AudioBridge>(*parts_.audio, *parts_.clock);
}

MacBackend::~MacBackend() {
  // The chat-focus worker is stopped first and the audio bridge released next, explicitly, before
  // the members are destroyed in declaration order.
  stop_chat_focus_worker();
  audio_bridge_.reset();
}

// Only references and the tool root are copied, so building the view per call is cheap and nothing
// goes stale.
MacPorts MacBackend::ports() const {
  return MacPorts{*parts_.events, *parts_.accessibility, *parts_.workspace, *parts_.audio,
                  *parts_.clock,  *parts_.keys,          *parts_.clicks,    *parts_.scroll_direction,
                  parts_.tools};
}

BackendStatus MacBackend::hold_key_combo(const KeyNames& keys, bool down) const {
  return post_key_transitions(ports().key_output(), keys, down);
}

BackendStatus MacBackend::press_key_combo(const KeyNames& keys) const {
  return post_key_combo(ports().key_output(), keys);
}

BackendStatus MacBackend::repeat_keys(const KeyNames& keys) const {
  // The zx:: qualification is needed: unqualified, the name would find this member function rather
  // than the free function.
  return zx::repeat_keys(ports().key_output(), keys);
}

BackendStatus MacBackend::post_media_key(std::string_view name) const {
  return post_system_defined_key(ports(), name);
}

BackendStatus MacBackend::scroll_lines(bool up) const {
  return post_scroll_lines(ports(), up);
}

BackendStatus MacBackend::mouse_button(MouseButton button, bool down) const {
  return zx::mouse_button(ports().mouse_output(), button, down);
}

BackendStatus MacBackend::double_click() const {
  return zx::double_click(ports().mouse_output());
}

BackendStatus MacBackend::move_mouse_by(std::int32_t dx, std::int32_t dy) const {
  return zx::move_mouse_by(ports().mouse_output(), dx, dy);
}

BackendStatus MacBackend::type_text(std::string_view text, bool press_enter) const {
  return zx::type_text(ports(), text, press_enter);
}

BackendStatus MacBackend::run_system_action(std::string_view name) const {
  return zx::run_system_action(ports(), name);
}

BackendStatus MacBackend::show_or_hide_app(std::string_view application) const {
  return zx::show_or_hide_app(ports(), application);
}

BackendStatus MacBackend::open_target(std::string_view path,
                                      const std::optional<std::string>& application) const {
  return zx::open_target(ports(), path, application);
}

BackendStatus MacBackend::window_command(WindowCommand command) const {
  return zx::window_command(ports(), command);
}

BackendStatus MacBackend::run_shortcut(std::string_view name) const {
  return zx::run_shortcut(ports(), name);
}

std::vector<std::string> MacBackend::shortcut_names() const {
  return zx::shortcut_names(ports());
}

BackendResult<std::optional<std::string>> MacBackend::choose_path(std::string_view kind) const {
  return zx::choose_path(ports(), kind);
}

std::optional<std::string> MacBackend::frontmost_bundle_id() const {
  return query_frontmost_bundle_id(ports());
}

std::vector<InstalledApp> MacBackend::enumerate_launchable_apps() const {
  return zx::enumerate_launchable_apps(ports());
}

std::vector<AudioOutputDevice> MacBackend::enumerate_audio_outputs() const {
  return zx::enumerate_audio_outputs(ports());
}

std::vector<HidDeviceInfo> MacBackend::scan_input_devices() const {
  // Without a HID system the scan finds nothing.
  if (!parts_.hid) return {};
  const UsbDeviceListTwin nothing_attached;
  // With no USB list given, a default-built UsbDeviceListTwin stands in for this call. The cast
  // gives both branches of the conditional the same base type.
  const UsbDeviceList& usb = parts_.usb ? static_cast<const UsbDeviceList&>(*parts_.usb) : nothing_attached;
  return zx::scan_input_devices(*parts_.hid, usb);
}

std::vector<HidDescriptorDump> MacBackend::dump_hid_report_descriptors() const {
  return parts_.hid ? zx::dump_hid_report_descriptors(*parts_.hid) : std::vector<HidDescriptorDump>{};
}

bool MacBackend::virtual_mic_present() const {
  // Probes the audio port directly, without building the ports view.
  return probe_virtual_mic(*parts_.audio);
}

bool MacBackend::login_item_enabled() const {
  return zx::login_item_enabled(ports());
}

BackendStatus MacBackend::write_login_item(bool enabled) const {
  return zx::write_login_item(ports(), enabled);
}

BackendResult<bool> MacBackend::refresh_login_item() const {
  return zx::refresh_login_item(ports());
}

PermissionStatus MacBackend::permission_status() const {
  return zx::permission_status(ports());
}

BackendStatus MacBackend::open_settings_pane(std::string_view kind) const {
  return zx::open_settings_pane(ports(), kind);
}

BackendStatus MacBackend::apply_hidutil_mapping(std::uint16_t vendor, std::uint16_t product,
                                                const std::vector<std::string>& key_ids) const {
  return zx::apply_hidutil_mapping(ports(), vendor, product, key_ids);
}

BackendResult<std::string> MacBackend::exclusive_keys_notice() const {
  return zx::exclusive_keys_notice();
}

// ---- Running applications, menus and controls of other applications ----

BackendStatus MacBackend::activate_ui_element(std::string_view application, UiElementOp op,
                                              const UiElementSpec& spec) const {
  return zx::activate_ui_element(ports().ax_ports(), application, op, spec);
}

BackendResult<PickedUiElement> MacBackend::pick_ui_element_at_mouse() const {
  return zx::pick_ui_element_at_mouse(ports().ax_ports());
}

BackendResult<std::optional<PickedUiElement>> MacBackend::probe_ui_element_at_mouse(
    const std::optional<std::string>& application, UiElementOp op) const {
  return zx::probe_ui_element_at_mouse(ports().ax_ports(), application, op);
}

std::vector<RunningAppInfo> MacBackend::enumerate_running_apps() const {
  // Reads the workspace port directly; the accessibility ports are not involved.
  return collect_running_apps(*parts_.workspace);
}

BackendResult<std::vector<AppMenuEntry>> MacBackend::read_app_menus(std::string_view application) const {
  return zx::read_app_menus(ports().ax_ports(), application);
}

BackendStatus MacBackend::press_menu_item(std::string_view application,
                                          const std::vector<std::string>& path) const {
  return zx::press_menu_item(ports().ax_ports(), application, path);
}

BackendResult<bool> MacBackend::focus_text_input() const {
  return zx::focus_text_input(ports().ax_ports());
}

BackendResult<std::optional<PickedUiElement>> MacBackend::learn_input_box(
    const std::optional<std::string>& application) const {
  return zx::learn_input_box(ports().ax_ports(), application);
}

MacBackendParts platform_backend_parts(Clock& clock) {
  MacBackendParts parts;
  // A bounded record: the stand-in runs for the life of the program.
  auto events = std::make_shared<SimEventPoster>(clock, 1024);
  // Events are logged only when the test hook names a log path.
  if (const auto log = sim_event_log_path()) events->set_event_log(*log);
  parts.events = std::move(events);
  auto accessibility = std::make_shared<SimAccessibilityTree>(true);
  auto workspace = std::make_shared<SimWorkspace>();
  // The process's own facts are real even on the stand-ins.
  workspace->set_own_pid(static_cast<std::int32_t>(::getpid()));
  // Without HOME, the home directory stays unset, so neither the LaunchAgent path nor the home
  // Applications folder exist.
  if (const char* home = std::getenv("HOME")) workspace->set_home_directory(std::string(home));
  std::error_code ec;
  // When this link cannot be read, the executable path stays unset and the login item falls back
  // to kFallbackProgramPath.
  if (const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec); !ec) {
    workspace->set_executable_path(exe.string());
  }
  parts.workspace = workspace;
  // An end-to-end test names the applications and their trees in a scene file, and reads back what the
  // program did to the trees in the event log (the stand-ins' hooks).
  if (const auto scene = sim_scene_path()) {
    // A scene that fails to load is reported on standard error, and startup continues with the
    // tree as it then stands.
    if (auto loaded = load_scene_accessibility(*scene, *accessibility); !loaded) {
      std::fprintf(stderr, "zentravox: scene %s: %s\n", scene->c_str(), loaded.error().c_str());
    }
    // The scene workspace takes over the plain workspace and replaces the one stored a few lines
    // above.
    parts.workspace = std::make_shared<SceneWorkspace>(*scene, std::move(workspace));
  }
  // The action log is attached after the scene is loaded.
  if (const auto log = sim_event_log_path()) accessibility->set_action_log(*log);
  parts.accessibility = std::move(accessibility);
  parts.audio = std::make_shared<SimAudioHal>();
  parts.hid = std::make_shared<SimHidSystem>(clock);
  parts.usb = std::make_shared<SystemUsbDeviceList>();
  // Raw pointers: the clock and the process-wide state objects are not owned and must outlive the
  // backend.
  parts.clock = &clock;
  parts.keys = &process_key_output_state();
  parts.clicks = &process_click_state();
  parts.scroll_direction = &process_scroll_direction_cache();
  // Without the hook the root is "/", so tool paths are used as written.
  parts.tools = ToolRoot(sim_tool_root().value_or("/"));
  return parts;
}

SharedBackend new_platform_backend(Clock& clock) {
  // The backend is shared as const; its chat-focus request slot changes only through mutable
  // members.
  return std::make_shared<const MacBackend>(platform_backend_parts(clock));
}

}  // namespace zx
