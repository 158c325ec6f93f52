#pragma once

// The platform backend of the Mac: every effect the program has on the Mac outside its own windows, written
// against the ports of libs/macos-sim.

#include <memory>
#include <mutex>
#include <thread>

#include "accessibility/accessibility_tree.hpp"
#include "audio_bridge/audio_bridge.hpp"
#include "audio_hal/audio_hal.hpp"
#include "backend/mac_ports.hpp"
#include "backend/platform_backend.hpp"
#include "chat_focus/chat_focus_worker.hpp"
#include "events/event_poster.hpp"
#include "hid_manager/hid_manager.hpp"
#include "usb_devices/usb_device_list.hpp"
#include "workspace/workspace.hpp"

namespace zx {

// What a MacBackend is built from. The ports are shared with whoever scripts them (tests); the clock and
// the state objects must outlive the backend (the program passes its process-wide ones).
struct MacBackendParts {
  std::shared_ptr<EventPoster> events;
  std::shared_ptr<AccessibilityTree> accessibility;
  std::shared_ptr<Workspace> workspace;
  std::shared_ptr<AudioHal> audio;
  // The device scans (none: nothing is found).
  std::shared_ptr<HidSystem> hid;
  std::shared_ptr<UsbDeviceList> usb;
  Clock* clock = nullptr;
  KeyOutputState* keys = nullptr;
  ClickState* clicks = nullptr;
  ScrollDirectionCache* scroll_direction = nullptr;
  ToolRoot tools;
};

class MacBackend final : public PlatformBackend {
 public:
  explicit MacBackend(MacBackendParts parts);
  // Stops a running feed and puts the saved default input back before anything else goes.
  ~MacBackend() override;

  // ---- Keys, mouse, typing, system actions ----
  BackendStatus hold_key_combo(const KeyNames& keys, bool down) const override;
  BackendStatus press_key_combo(const KeyNames& keys) const override;
  BackendStatus repeat_keys(const KeyNames& keys) const override;
  BackendStatus post_media_key(std::string_view name) const override;
  BackendStatus scroll_lines(bool up) const override;
  BackendStatus mouse_button(MouseButton button, bool down) const override;
  BackendStatus double_click() const override;
  BackendStatus move_mouse_by(std::int32_t dx, std::int32_t dy) const override;
  BackendStatus type_text(std::string_view text, bool press_enter) const override;
  BackendStatus run_system_action(std::string_view name) const override;

  // ---- Applications, Shortcuts, permissions, audio outputs, login item, key blocking ----
  BackendStatus show_or_hide_app(std::string_view application) const override;
  BackendStatus open_target(std::string_view path,
                            const std::optional<std::string>& application) const override;
  BackendStatus window_command(WindowCommand command) const override;
  BackendStatus run_shortcut(std::string_view name) const override;
  std::vector<std::string> shortcut_names() const override;
  BackendResult<std::optional<std::string>> choose_path(std::string_view kind) const override;
  std::optional<std::string> frontmost_bundle_id() const override;
  std::vector<InstalledApp> enumerate_launchable_apps() const override;
  std::vector<AudioOutputDevice> enumerate_audio_outputs() const override;
  bool virtual_mic_present() const override;
  bool login_item_enabled() const override;
  BackendStatus write_login_item(bool enabled) const override;
  BackendResult<bool> refresh_login_item() const override;
  PermissionStatus permission_status() const override;
  BackendStatus open_settings_pane(std::string_view kind) const override;
  BackendStatus apply_hidutil_mapping(std::uint16_t vendor, std::uint16_t product,
                                      const std::vector<std::string>& key_ids) const override;
  BackendResult<std::string> exclusive_keys_notice() const override;

  // ---- The feed into the virtual microphone, through the audio bridge (mac_backend_audio.cpp) ----
  BackendStatus open_virtual_mic_feed(bool switch_default_input, float gain_db) const override;
  BackendStatus open_virtual_mic_feed_on(bool switch_default_input, const std::optional<std::string>& device,
                                         float gain_db) const override;
  BackendStatus write_virtual_mic_test_pcm(std::span<const std::uint8_t> pcm) const override;
  BackendResult<bool> write_virtual_mic_pcm(std::span<const std::uint8_t> pcm) const override;
  void close_virtual_mic_test_feed() const override;
  std::uint64_t virtual_mic_feed_state() const override;
  BackendStatus close_virtual_mic_feed() const override;
  BackendStatus virtual_mic_readiness(const std::optional<std::string>& device) const override;

  // ---- Running applications, menus and controls of other applications ----
  BackendStatus activate_ui_element(std::string_view application, UiElementOp op,
                                    const UiElementSpec& spec) const override;
  BackendResult<PickedUiElement> pick_ui_element_at_mouse() const override;
  BackendResult<std::optional<PickedUiElement>> probe_ui_element_at_mouse(
      const std::optional<std::string>& application, UiElementOp op) const override;
  std::vector<RunningAppInfo> enumerate_running_apps() const override;
  BackendResult<std::vector<AppMenuEntry>> read_app_menus(std::string_view application) const override;
  BackendStatus press_menu_item(std::string_view application,
                                const std::vector<std::string>& path) const override;
  BackendResult<bool> focus_text_input() const override;
  BackendResult<std::optional<PickedUiElement>> learn_input_box(
      const std::optional<std::string>& application) const override;

  // ---- Chat focus (mac_backend_chat_focus.cpp) ----
  FocusGeometry caret_bounds() const override;
  void request_chat_focus(std::string_view application,
                          const std::optional<UiElementSpec>& input) const override;
  void focus_chat_input_now(const std::optional<std::string>& application,
                            const std::optional<UiElementSpec>& input) const override;
  BackendResult<bool> scroll_chat_history(std::string_view application,
                                          const std::optional<UiElementSpec>& history,
                                          const std::optional<UiElementSpec>& composer,
                                          bool up) const override;
  BackendResult<std::optional<PickedUiElement>> learn_chat_history_area(
      const std::optional<std::string>& application) const override;
  void forget_chat_app(std::string_view application) const override;
  std::vector<ChatFocusStatus> chat_focus_statuses() const override;

  // ---- Device scans ----
  std::vector<HidDeviceInfo> scan_input_devices() const override;
  std::vector<HidDescriptorDump> dump_hid_report_descriptors() const override;

 private:
  MacPorts ports() const;
  ChatFocusPorts chat_focus_ports() const;
  // Starts the worker on the first request (and again should it have ended), then sends; never waits.
  void post_chat_focus_request(ChatFocusWorkerRequest request) const;
  void stop_chat_focus_worker();

  MacBackendParts parts_;
  std::unique_ptr<AudioBridge> audio_bridge_;
  std::shared_ptr<ChatFocusStatusList> chat_statuses_ = std::make_shared<ChatFocusStatusList>();
  // The request slot: the worker's channel and thread, made on the first request.
  mutable std::mutex chat_mutex_;
  mutable std::shared_ptr<Channel<ChatFocusWorkerRequest>> chat_requests_;
  mutable std::thread chat_worker_;
};

// The parts of the backend the program uses: the process-wide key, click and scroll-direction state, the
// program's clock (it must outlive the parts), tools under "/", and on this platform the in-memory
// stand-ins of the event, accessibility, workspace and audio ports. The program shares the accessibility
// and workspace ports with its HUD. The stand-ins' test hooks (test_hooks/sim_test_hooks.hpp) may log the
// posted events and move the tools' root.
MacBackendParts platform_backend_parts(Clock& clock);
// A backend over `platform_backend_parts(clock)`.
SharedBackend new_platform_backend(Clock& clock);

}  // namespace zx
