/*
 * FakeBackend is a PlatformBackend whose overrides log each call as a FakeCall and answer from a
 * test-filled Answers or with a failure message. Tests fill answers() and set failures before
 * sharing the backend, then run the code under test. Afterwards they read the log through calls,
 * call_names or calls_of. mutex_ guards the log, the failure tables and the platform name. The
 * answers are read without the lock, so they must not change while other threads call in.
 */
#pragma once

// A recording platform backend for tests: every call is recorded with its arguments in call order;
// answers are scripted per operation and any operation that can fail can be told to fail with a message.
// The platform name is configurable ("darwin" turns on the macOS key refusals).

#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "backend/platform_backend.hpp"

namespace zx::testing {

// One logged call: the operation name as the override spells it, for example "press_key_combo",
// and its arguments.
struct FakeCall {
  std::string op;
  std::vector<std::string> args;  // each argument as text ("true", "cmd+c", "<none>", ...)
  // Defaulted equality lets tests compare whole calls, or vectors of them, with EXPECT_EQ.
  bool operator==(const FakeCall&) const = default;
};

class FakeBackend : public PlatformBackend {
 public:
  // Answers of the operations that return a value. Set them before the backend is shared.
  struct Answers {
    // Each field is returned unchanged by the override of the same name; fields left alone give
    // the defaults below.
    std::vector<std::string> shortcut_names;
    PickedUiElement picked;
    std::optional<PickedUiElement> probed;
    std::vector<RunningAppInfo> running_apps;
    std::vector<InstalledApp> launchable_apps;
    std::vector<AppMenuEntry> app_menus;
    std::optional<std::string> chosen_path;
    std::optional<std::string> frontmost_bundle_id;
    std::optional<bool> app_switcher_modifier_held;
    // focus_text_input starts false. scroll_chat_history, write_virtual_mic_pcm and
    // virtual_mic_present start true, so those paths succeed unless a test says otherwise.
    bool focus_text_input = false;
    FocusGeometry caret_bounds;
    bool scroll_chat_history = true;
    std::optional<PickedUiElement> learned_history_area;
    std::optional<PickedUiElement> learned_input_box;
    std::vector<ChatFocusStatus> chat_focus_statuses;
    bool write_virtual_mic_pcm = true;
    std::optional<bool> virtual_mic_in_use;
    std::uint64_t virtual_mic_feed_state = 0;
    std::vector<AudioOutputDevice> audio_outputs;
    bool virtual_mic_present = true;
    bool login_item_enabled = false;
    bool refresh_login_item = false;
    // This default stays as written when set_platform_name changes the platform; the two are
    // separate.
    PermissionStatus permission_status{true, true, true, true, "darwin"};
    std::vector<HidDeviceInfo> input_devices;
    std::vector<HidDescriptorDump> descriptor_dumps;
    // This is the notice exclusive_keys_notice returns when no failure is scripted.
    std::string exclusive_keys_notice = "macOS 专属按键屏蔽已自动启用，无需额外驱动切换。";
  };

  // The platform name defaults to "darwin", the same value the default permission_status carries.
  explicit FakeBackend(std::string platform = "darwin") : platform_(std::move(platform)) {}

  void set_platform_name(std::string name);
  // This returns a plain reference with no locking, which is why answers belong to setup.
  Answers& answers() { return answers_; }

  // Every later call of `op` fails with `message` (for operations that can fail).
  void fail(const std::string& op, const std::string& message);
  // Only the next call of `op` fails; queued failures are used before a standing one.
  void fail_once(const std::string& op, const std::string& message);
  // This clears standing and one-shot failures; the call log is left as it is.
  void clear_failures();

  // A copy of the whole log in call order, taken under the mutex.
  std::vector<FakeCall> calls() const;
  // Just the operation names, in call order.
  std::vector<std::string> call_names() const;
  // The calls of one operation.
  std::vector<FakeCall> calls_of(const std::string& op) const;
  // This empties the log, so a test can look only at calls made after this point.
  void clear_calls();

  // This call is also logged, as "platform_name" with no arguments.
  std::string platform_name() const override;
  // Operations returning BackendStatus or BackendResult honour scripted failures; the ones
  // returning plain values or void only log.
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
  BackendStatus show_or_hide_app(std::string_view application) const override;
  BackendStatus open_target(std::string_view path,
                            const std::optional<std::string>& application) const override;
  BackendStatus window_command(WindowCommand command) const override;
  BackendStatus run_shortcut(std::string_view name) const override;
  std::vector<std::string> shortcut_names() const override;
  BackendStatus activate_ui_element(std::string_view application, UiElementOp op,
                                    const UiElementSpec& spec) const override;
  BackendResult<PickedUiElement> pick_ui_element_at_mouse() const override;
  BackendResult<std::optional<PickedUiElement>> probe_ui_element_at_mouse(
      const std::optional<std::string>& application, UiElementOp op) const override;
  std::vector<RunningAppInfo> enumerate_running_apps() const override;
  std::vector<InstalledApp> enumerate_launchable_apps() const override;
  BackendResult<std::vector<AppMenuEntry>> read_app_menus(std::string_view application) const override;
  BackendResult<std::optional<std::string>> choose_path(std::string_view kind) const override;
  BackendStatus press_menu_item(std::string_view application,
                                const std::vector<std::string>& path) const override;
  std::optional<std::string> frontmost_bundle_id() const override;
  std::optional<bool> app_switcher_modifier_held() const override;
  BackendResult<bool> focus_text_input() const override;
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
  BackendResult<std::optional<PickedUiElement>> learn_input_box(
      const std::optional<std::string>& application) const override;
  void forget_chat_app(std::string_view application) const override;
  std::vector<ChatFocusStatus> chat_focus_statuses() const override;
  BackendStatus open_virtual_mic_feed(bool switch_default_input, float gain_db) const override;
  BackendStatus open_virtual_mic_feed_on(bool switch_default_input, const std::optional<std::string>& device,
                                         float gain_db) const override;
  BackendStatus write_virtual_mic_test_pcm(std::span<const std::uint8_t> pcm) const override;
  BackendResult<bool> write_virtual_mic_pcm(std::span<const std::uint8_t> pcm) const override;
  void close_virtual_mic_test_feed() const override;
  std::optional<bool> virtual_mic_in_use() const override;
  std::uint64_t virtual_mic_feed_state() const override;
  BackendStatus close_virtual_mic_feed() const override;
  std::vector<AudioOutputDevice> enumerate_audio_outputs() const override;
  bool virtual_mic_present() const override;
  BackendStatus virtual_mic_readiness(const std::optional<std::string>& device) const override;
  // When no failure is set, this falls back to the base class answer.
  BackendResult<VirtualMicCheck> self_test_virtual_mic(
      const std::optional<std::string>& output_device) const override;
  bool login_item_enabled() const override;
  BackendStatus write_login_item(bool enabled) const override;
  BackendResult<bool> refresh_login_item() const override;
  PermissionStatus permission_status() const override;
  BackendStatus open_settings_pane(std::string_view kind) const override;
  std::vector<HidDeviceInfo> scan_input_devices() const override;
  std::vector<HidDescriptorDump> dump_hid_report_descriptors() const override;
  BackendStatus apply_hidutil_mapping(std::uint16_t vendor, std::uint16_t product,
                                      const std::vector<std::string>& key_ids) const override;
  BackendResult<std::string> exclusive_keys_notice() const override;

 private:
  // Records the call and answers the scripted failure for it, if any.
  std::optional<std::string> record(std::string op, std::vector<std::string> args) const;

  // Guarded by mutex_ and changed by set_platform_name.
  std::string platform_;
  Answers answers_;
  // It is mutable so the const overrides can lock it.
  mutable std::mutex mutex_;
  // record appends to it inside const calls.
  mutable std::vector<FakeCall> calls_;
  // For each op, a queue of messages used one per call, front first.
  mutable std::map<std::string, std::deque<std::string>> once_failures_;
  // Standing messages; only fail and clear_failures change this, so it need not be mutable.
  std::map<std::string, std::string> failures_;
};

}  // namespace zx::testing
