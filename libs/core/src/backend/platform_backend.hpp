#pragma once

// The one seam through which the system acts on the operating system: synthetic keys and mouse events,
// system actions, applications, menus and controls of other applications, chat-focus requests, the
// audio feed into the virtual microphone, device scans, permissions, settings panes, the login item and
// key blocking. The engine, the voice take, the phone executor, the commands and the overlay manager
// hold a shared handle and never call the platform themselves.
//
// Every operation is const: one instance is shared by all holders for the life of the program, and an
// implementation keeps whatever it changes behind its own locks or atomics. Any thread may call any
// operation. No operation calls back into the engine. Failures are one complete sentence for the user.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "backend/backend_records.hpp"
#include "model/action.hpp"

namespace zx {

// Success without a value, or the user-facing failure message.
using BackendStatus = std::expected<void, std::string>;
template <typename T>
using BackendResult = std::expected<T, std::string>;

// Key names are those of the key tables ("a", "f5", "enter", "num_0", ...) or the modifier names
// "shift", "ctrl", "alt", "cmd", "rshift", "rctrl", "ralt", "rcmd".
using KeyNames = std::vector<std::string>;

// The platform name of the backend the program is built for ("darwin"): what PlatformBackend reports by
// default, and what programs without a backend instance (the command-line client) validate against.
std::string_view built_platform_name();

class PlatformBackend {
 public:
  virtual ~PlatformBackend() = default;

  // 1. The platform's name; "darwin" on the Mac. The validations refuse keys the platform cannot press
  // when it is "darwin" or "macos"; the application switcher holds "cmd" on "darwin", else "alt".
  virtual std::string platform_name() const;

  // ---- Keys and mouse -------------------------------------------------------------------------

  // 2. down: key-downs in list order, the keys stay down (held modifiers are remembered and carried by
  // every later synthetic key); up: key-ups in reverse order.
  virtual BackendStatus hold_key_combo(const KeyNames& keys, bool down) const = 0;
  // 3. One complete tap: press in list order, wait 25 ms, release in reverse order.
  virtual BackendStatus press_key_combo(const KeyNames& keys) const = 0;
  // 4. One auto-repeat key-down per key, with the flags of the modifiers held now (long-press repeat).
  virtual BackendStatus repeat_keys(const KeyNames& keys) const = 0;
  // 5. A media key: "mute", "volume_up", "volume_down", "play_pause", "next_track", "previous_track".
  virtual BackendStatus post_media_key(std::string_view name) const = 0;
  // 6. One scroll step of 4 lines in the direction the user sees.
  virtual BackendStatus scroll_lines(bool up) const = 0;
  // 7. Press or release at the pointer; consecutive left clicks count as double and triple clicks.
  virtual BackendStatus mouse_button(MouseButton button, bool down) const = 0;
  // 8. A complete left double click at the pointer.
  virtual BackendStatus double_click() const = 0;
  // 9. Relative pointer move in points, kept on a display; a drag while the left button is held.
  virtual BackendStatus move_mouse_by(std::int32_t dx, std::int32_t dy) const = 0;
  // 10. Types the text into the focused control, then presses Return when asked.
  virtual BackendStatus type_text(std::string_view text, bool press_enter) const = 0;

  // ---- System actions and applications --------------------------------------------------------

  // 11. One named system action of the common-action catalog (a key combination, the user's system
  // shortcut, a media key, scrolling or System Settings); unknown names fail.
  virtual BackendStatus run_system_action(std::string_view name) const = 0;
  // 12. Hides the application when it is frontmost, else launches or activates it (path or bundle id).
  virtual BackendStatus show_or_hide_app(std::string_view application) const = 0;
  // 13. Opens a file or folder with the named application, or with the system's default.
  virtual BackendStatus open_target(std::string_view path,
                                    const std::optional<std::string>& application) const = 0;
  // 14. Minimises, closes or quits the frontmost application's window; refused while this program
  // itself is frontmost.
  virtual BackendStatus window_command(WindowCommand command) const = 0;
  // 15. Starts a Shortcuts shortcut without waiting for it to finish.
  virtual BackendStatus run_shortcut(std::string_view name) const = 0;
  // 16. The user's shortcuts: the trimmed, non-empty, distinct lines of "/usr/bin/shortcuts list" in
  // the tool's order. Empty when the tool cannot be started or fails; never fails itself.
  virtual std::vector<std::string> shortcut_names() const = 0;

  // ---- Controls and menus of other applications -----------------------------------------------

  // 17. Presses or focuses a learned control in the application's focused window.
  virtual BackendStatus activate_ui_element(std::string_view application, UiElementOp op,
                                            const UiElementSpec& spec) const = 0;
  // 18. The pressable control under the pointer; fails when there is none.
  virtual BackendResult<PickedUiElement> pick_ui_element_at_mouse() const = 0;
  // 19. Like picking, for either kind of control, limited to one application when a filter is given;
  // nothing when no suitable control is there.
  virtual BackendResult<std::optional<PickedUiElement>> probe_ui_element_at_mouse(
      const std::optional<std::string>& application, UiElementOp op) const = 0;
  // 20. Regular applications running now, without this program.
  virtual std::vector<RunningAppInfo> enumerate_running_apps() const = 0;
  // 21. Application bundles in the usual folders.
  virtual std::vector<InstalledApp> enumerate_launchable_apps() const = 0;
  // 22. The menu commands of a running application; an empty application means the frontmost one.
  virtual BackendResult<std::vector<AppMenuEntry>> read_app_menus(std::string_view application) const = 0;
  // 23. A chooser dialog: "folder", "app", anything else a file. Nothing when the user cancels.
  virtual BackendResult<std::optional<std::string>> choose_path(std::string_view kind) const = 0;
  // 24. Presses the menu item found by its titles from the menu bar down.
  virtual BackendStatus press_menu_item(std::string_view application,
                                        const std::vector<std::string>& path) const = 0;
  // 25. Bundle id of the frontmost application, trimmed; nothing when there is none or it is empty.
  virtual std::optional<std::string> frontmost_bundle_id() const = 0;
  // 26. Whether the key that keeps the system's application switcher open is still held; nothing when
  // the platform cannot tell (the default).
  virtual std::optional<bool> app_switcher_modifier_held() const;
  // 27. Focuses the one plausible text input of the frontmost window; false when there is none.
  virtual BackendResult<bool> focus_text_input() const = 0;
  // 28. Where the caret, its text element and the focused window are on screen.
  virtual FocusGeometry caret_bounds() const = 0;
  // 29. Focuses a control, but only while the named application is frontmost:
  //  - an application that is not blank after trimming must equal the frontmost bundle id (trimmed,
  //    ASCII case-insensitive), else false and nothing else happens;
  //  - with a spec: activate_ui_element(application untrimmed or "", focus, spec) → true or its error;
  //  - without a spec: what focus_text_input answers.
  virtual BackendResult<bool> focus_ui_element(const std::optional<std::string>& application,
                                               const std::optional<UiElementSpec>& spec) const;
  // 30. focus_ui_element without an application.
  virtual BackendResult<bool> focus_ui_element_spec(const std::optional<UiElementSpec>& spec) const;

  // ---- Chat focus -----------------------------------------------------------------------------

  // 31. Queues a chat-input focus request for the chat-focus worker and returns at once.
  virtual void request_chat_focus(std::string_view application,
                                  const std::optional<UiElementSpec>& input) const = 0;
  // 32. Queues a focus request and waits at most 350 ms for the worker.
  virtual void focus_chat_input_now(const std::optional<std::string>& application,
                                    const std::optional<UiElementSpec>& input) const = 0;
  // 33. Queues a history scroll for the worker; answers whether it was handled (queued: true).
  virtual BackendResult<bool> scroll_chat_history(std::string_view application,
                                                  const std::optional<UiElementSpec>& history,
                                                  const std::optional<UiElementSpec>& composer,
                                                  bool up) const = 0;
  // 34. Learns the chat history area under the pointer; nothing when none is there.
  virtual BackendResult<std::optional<PickedUiElement>> learn_chat_history_area(
      const std::optional<std::string>& application) const = 0;
  // 35. Learns the chat input box under the pointer; nothing when none is there.
  virtual BackendResult<std::optional<PickedUiElement>> learn_input_box(
      const std::optional<std::string>& application) const = 0;
  // 36. The worker drops what it cached for that application (posted, not waited for).
  virtual void forget_chat_app(std::string_view application) const = 0;
  // 37. The last focus outcome per application, in ascending byte order of the application.
  virtual std::vector<ChatFocusStatus> chat_focus_statuses() const = 0;

  // ---- Virtual microphone ---------------------------------------------------------------------

  // 38. Starts the feed into the virtual microphone, switching the default input when asked.
  virtual BackendStatus open_virtual_mic_feed(bool switch_default_input, float gain_db) const = 0;
  // 39. Starts the feed into the named output device, or the virtual microphone without a name.
  virtual BackendStatus open_virtual_mic_feed_on(bool switch_default_input,
                                                 const std::optional<std::string>& device,
                                                 float gain_db) const = 0;
  // 40. Queues test audio (16 kHz mono 16-bit little-endian PCM).
  virtual BackendStatus write_virtual_mic_test_pcm(std::span<const std::uint8_t> pcm) const = 0;
  // 41. Queues conditioned voice audio; false when the feed overflowed and its oldest audio was dropped,
  // true when no feed runs.
  virtual BackendResult<bool> write_virtual_mic_pcm(std::span<const std::uint8_t> pcm) const = 0;
  // 42. Stops the test feed; errors are discarded.
  virtual void close_virtual_mic_test_feed() const = 0;
  // 43. Whether the platform records voice takes into the directory; false (the default): not supported.
  virtual bool set_voice_take_dir(const std::optional<std::string>& directory) const;
  // 44. The loopback check of the virtual microphone, played through the output device when one is given.
  // The default refuses: not supported here.
  virtual BackendResult<VirtualMicCheck> self_test_virtual_mic(
      const std::optional<std::string>& output_device) const;
  // 45. Whether some application records from the virtual microphone; nothing (the default) when the
  // platform cannot tell, and callers then wait a fixed time.
  virtual std::optional<bool> virtual_mic_in_use() const;
  // 46. The running feed's settle delay in milliseconds; 0 when no feed runs.
  virtual std::uint64_t virtual_mic_feed_state() const = 0;
  // 47. Stops the feed and restores the default input.
  virtual BackendStatus close_virtual_mic_feed() const = 0;
  // 48. Devices that can play audio, with the virtual microphone marked.
  virtual std::vector<AudioOutputDevice> enumerate_audio_outputs() const = 0;
  // 49. Whether the virtual microphone device exists.
  virtual bool virtual_mic_present() const = 0;
  // 50. Whether the chosen feed device (the virtual microphone without a name) can be used now.
  virtual BackendStatus virtual_mic_readiness(const std::optional<std::string>& device) const = 0;
  // 51. Installs the virtual microphone where the platform needs a separate step. The default fails with
  // the notice that the installer already carries it.
  virtual BackendResult<std::string> install_virtual_mic_driver() const;

  // ---- Login item, permissions, devices, key blocking -------------------------------------------

  // 52. Whether the program starts at login.
  virtual bool login_item_enabled() const = 0;
  // 53. Turns start at login on or off.
  virtual BackendStatus write_login_item(bool enabled) const = 0;
  // 54. Adds "--start-hidden" to an existing login item that lacks it; true when the file was rewritten.
  virtual BackendResult<bool> refresh_login_item() const = 0;
  // 55. Accessibility, input monitoring, virtual microphone and capture-service state; never fails.
  virtual PermissionStatus permission_status() const = 0;
  // 56. Opens a settings pane ("accessibility", "input_monitoring", "bluetooth"), resets a permission
  // ("reset_accessibility", "reset_input_monitoring") or reveals the application ("reveal_app"); any
  // other kind opens the general privacy pane.
  virtual BackendStatus open_settings_pane(std::string_view kind) const = 0;
  // 57. Detected remotes among the attached HID and USB devices.
  virtual std::vector<HidDeviceInfo> scan_input_devices() const = 0;
  // 58. HID interfaces that are not listed as remotes, for diagnostics.
  virtual std::vector<HidDescriptorDump> dump_hid_report_descriptors() const = 0;
  // 59. Keeps the listed keys of one device from reaching the system; an empty list lifts the blocking.
  virtual BackendStatus apply_hidutil_mapping(std::uint16_t vendor, std::uint16_t product,
                                              const std::vector<std::string>& key_ids) const = 0;
  // 60. The text that explains how exclusive keys work on this platform.
  virtual BackendResult<std::string> exclusive_keys_notice() const = 0;
  // 61. Takes a remote's keys away from other programs where a driver switch is needed. The default
  // ignores its arguments and answers exclusive_keys_notice().
  virtual BackendResult<std::string> takeover_exclusive_keys(std::optional<std::uint16_t> vendor,
                                                             std::optional<std::uint16_t> product,
                                                             const std::optional<std::string>& instance_id,
                                                             bool enable) const;
  // 62. Confirms or rolls back a takeover. The default succeeds without doing anything.
  virtual BackendStatus confirm_exclusive_keys(bool keep) const;
};

using SharedBackend = std::shared_ptr<const PlatformBackend>;

}  // namespace zx
