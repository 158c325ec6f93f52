/*
 * Each FakeBackend override turns its arguments into text and passes them to record. It then
 * returns either the scripted failure message as the error or the matching field of answers_.
 * record holds mutex_ while it appends to calls_ and takes a failure, using one-shot ones before
 * standing ones. ZX_FAKE_STATUS wraps this for operations that return no value. Operations that
 * cannot fail still call record but ignore what it answers.
 */
#include "support/fake_backend.hpp"

#include <cstdio>

namespace zx::testing {
namespace {

// The separator goes only between items, so {"cmd","c"} gives "cmd+c" and an empty list gives "".
std::string join_keys(const std::vector<std::string>& keys, const char* sep = "+") {
  std::string out;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (i > 0) out += sep;
    out += keys[i];
  }
  return out;
}

// The text overloads give every logged argument one fixed spelling, so tests can compare FakeCall
// args as plain strings.
std::string text(bool b) {
  return b ? "true" : "false";
}
std::string text(const std::optional<std::string>& s) {
  return s ? *s : "<none>";
}
std::string text(const std::optional<UiElementSpec>& s) {
  return s ? s->role + "#" + s->signature : "<none>";
}
// %g drops trailing zeros, so -6.0f is logged as "-6" and 1.5f as "1.5".
std::string text(float f) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%g", static_cast<double>(f));
  return buf;
}

}  // namespace

void FakeBackend::set_platform_name(std::string name) {
  // platform_name reads platform_ under the same mutex.
  std::lock_guard lock(mutex_);
  platform_ = std::move(name);
}

void FakeBackend::fail(const std::string& op, const std::string& message) {
  std::lock_guard lock(mutex_);
  // This replaces any earlier standing message for op, and it stays until clear_failures.
  failures_[op] = message;
}

void FakeBackend::fail_once(const std::string& op, const std::string& message) {
  std::lock_guard lock(mutex_);
  // Messages queue per op, so two fail_once calls make the next two calls fail, in that order.
  once_failures_[op].push_back(message);
}

void FakeBackend::clear_failures() {
  std::lock_guard lock(mutex_);
  // Both failure tables are cleared; the call log is kept.
  failures_.clear();
  once_failures_.clear();
}

std::vector<FakeCall> FakeBackend::calls() const {
  std::lock_guard lock(mutex_);
  // This returns a copy, so the caller can inspect it while other threads keep calling.
  return calls_;
}

std::vector<std::string> FakeBackend::call_names() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> names;
  for (const FakeCall& c : calls_) names.push_back(c.op);
  return names;
}

std::vector<FakeCall> FakeBackend::calls_of(const std::string& op) const {
  std::lock_guard lock(mutex_);
  std::vector<FakeCall> out;
  for (const FakeCall& c : calls_) {
    if (c.op == op) out.push_back(c);
  }
  return out;
}

void FakeBackend::clear_calls() {
  std::lock_guard lock(mutex_);
  // Scripted failures stay set.
  calls_.clear();
}

// Every override calls this. It is const because the overrides are const, which is why calls_,
// once_failures_ and mutex_ are mutable.
std::optional<std::string> FakeBackend::record(std::string op, std::vector<std::string> args) const {
  std::lock_guard lock(mutex_);
  // The call is logged before any failure is chosen, so calls that fail also show up in calls().
  calls_.push_back({op, std::move(args)});
  // A queue emptied by earlier pops stays in the map, hence the empty check. With
  // fail_once("x","a") and fail("x","c"), calls of x give "a" first and then "c" every time after.
  if (auto it = once_failures_.find(op); it != once_failures_.end() && !it->second.empty()) {
    std::string message = std::move(it->second.front());
    it->second.pop_front();
    return message;
  }
  if (auto it = failures_.find(op); it != failures_.end()) return it->second;
  return std::nullopt;
}

// The macro expands to two statements, so it must be the whole body of a function returning
// BackendStatus. A failure becomes std::unexpected(message), and otherwise {} is the success
// value. With no extra arguments the argument list is {}.
#define ZX_FAKE_STATUS(op, ...)                                                   \
  if (auto failure = record(op, {__VA_ARGS__})) return std::unexpected(*failure); \
  return {}

std::string FakeBackend::platform_name() const {
  // record takes mutex_ itself, and std::mutex is not recursive, so record is called before the
  // lock_guard below and not under it.
  record("platform_name", {});
  std::lock_guard lock(mutex_);
  return platform_;
}

BackendStatus FakeBackend::hold_key_combo(const KeyNames& keys, bool down) const {
  // The keys are logged joined, for example "ctrl+alt", and down as "true" or "false".
  ZX_FAKE_STATUS("hold_key_combo", join_keys(keys), text(down));
}
BackendStatus FakeBackend::press_key_combo(const KeyNames& keys) const {
  ZX_FAKE_STATUS("press_key_combo", join_keys(keys));
}
BackendStatus FakeBackend::repeat_keys(const KeyNames& keys) const {
  ZX_FAKE_STATUS("repeat_keys", join_keys(keys));
}
BackendStatus FakeBackend::post_media_key(std::string_view name) const {
  ZX_FAKE_STATUS("post_media_key", std::string(name));
}
BackendStatus FakeBackend::scroll_lines(bool up) const {
  ZX_FAKE_STATUS("scroll_lines", text(up));
}
BackendStatus FakeBackend::mouse_button(MouseButton button, bool down) const {
  // Enum values are logged as their integer value.
  ZX_FAKE_STATUS("mouse_button", std::to_string(static_cast<int>(button)), text(down));
}
BackendStatus FakeBackend::double_click() const {
  ZX_FAKE_STATUS("double_click");
}
BackendStatus FakeBackend::move_mouse_by(std::int32_t dx, std::int32_t dy) const {
  // dx and dy keep their sign, so -5 is logged as "-5".
  ZX_FAKE_STATUS("move_mouse_by", std::to_string(dx), std::to_string(dy));
}
BackendStatus FakeBackend::type_text(std::string_view t, bool press_enter) const {
  ZX_FAKE_STATUS("type_text", std::string(t), text(press_enter));
}
BackendStatus FakeBackend::run_system_action(std::string_view name) const {
  ZX_FAKE_STATUS("run_system_action", std::string(name));
}
BackendStatus FakeBackend::show_or_hide_app(std::string_view application) const {
  ZX_FAKE_STATUS("show_or_hide_app", std::string(application));
}
BackendStatus FakeBackend::open_target(std::string_view path,
                                       const std::optional<std::string>& application) const {
  ZX_FAKE_STATUS("open_target", std::string(path), text(application));
}
BackendStatus FakeBackend::window_command(WindowCommand command) const {
  ZX_FAKE_STATUS("window_command", std::to_string(static_cast<int>(command)));
}
BackendStatus FakeBackend::run_shortcut(std::string_view name) const {
  ZX_FAKE_STATUS("run_shortcut", std::string(name));
}
std::vector<std::string> FakeBackend::shortcut_names() const {
  // This call cannot fail, so what record answers is ignored and the scripted list is returned;
  // answers_ is read without mutex_.
  record("shortcut_names", {});
  return answers_.shortcut_names;
}
BackendStatus FakeBackend::activate_ui_element(std::string_view application, UiElementOp op,
                                               const UiElementSpec& spec) const {
  // The spec is wrapped in an optional only to reuse the role#signature formatter.
  ZX_FAKE_STATUS("activate_ui_element", std::string(application), std::to_string(static_cast<int>(op)),
                 text(std::optional<UiElementSpec>(spec)));
}
BackendResult<PickedUiElement> FakeBackend::pick_ui_element_at_mouse() const {
  if (auto failure = record("pick_ui_element_at_mouse", {})) return std::unexpected(*failure);
  // answers_.picked is returned as set, or default-constructed if the test never set it.
  return answers_.picked;
}
BackendResult<std::optional<PickedUiElement>> FakeBackend::probe_ui_element_at_mouse(
    const std::optional<std::string>& application, UiElementOp op) const {
  if (auto failure =
          record("probe_ui_element_at_mouse", {text(application), std::to_string(static_cast<int>(op))})) {
    return std::unexpected(*failure);
  }
  return answers_.probed;
}
std::vector<RunningAppInfo> FakeBackend::enumerate_running_apps() const {
  record("enumerate_running_apps", {});
  return answers_.running_apps;
}
std::vector<InstalledApp> FakeBackend::enumerate_launchable_apps() const {
  record("enumerate_launchable_apps", {});
  return answers_.launchable_apps;
}
BackendResult<std::vector<AppMenuEntry>> FakeBackend::read_app_menus(std::string_view application) const {
  if (auto failure = record("read_app_menus", {std::string(application)})) return std::unexpected(*failure);
  return answers_.app_menus;
}
BackendResult<std::optional<std::string>> FakeBackend::choose_path(std::string_view kind) const {
  if (auto failure = record("choose_path", {std::string(kind)})) return std::unexpected(*failure);
  return answers_.chosen_path;
}
BackendStatus FakeBackend::press_menu_item(std::string_view application,
                                           const std::vector<std::string>& path) const {
  // The menu path is logged as one string with " > " between items, for example "File > Save".
  ZX_FAKE_STATUS("press_menu_item", std::string(application), join_keys(path, " > "));
}
std::optional<std::string> FakeBackend::frontmost_bundle_id() const {
  record("frontmost_bundle_id", {});
  return answers_.frontmost_bundle_id;
}
std::optional<bool> FakeBackend::app_switcher_modifier_held() const {
  record("app_switcher_modifier_held", {});
  return answers_.app_switcher_modifier_held;
}
BackendResult<bool> FakeBackend::focus_text_input() const {
  if (auto failure = record("focus_text_input", {})) return std::unexpected(*failure);
  return answers_.focus_text_input;
}
FocusGeometry FakeBackend::caret_bounds() const {
  record("caret_bounds", {});
  return answers_.caret_bounds;
}
void FakeBackend::request_chat_focus(std::string_view application,
                                     const std::optional<UiElementSpec>& input) const {
  // This returns nothing, so only the call is logged; a failure set for this op has no effect.
  record("request_chat_focus", {std::string(application), text(input)});
}
void FakeBackend::focus_chat_input_now(const std::optional<std::string>& application,
                                       const std::optional<UiElementSpec>& input) const {
  record("focus_chat_input_now", {text(application), text(input)});
}
BackendResult<bool> FakeBackend::scroll_chat_history(std::string_view application,
                                                     const std::optional<UiElementSpec>& history,
                                                     const std::optional<UiElementSpec>& composer,
                                                     bool up) const {
  if (auto failure = record("scroll_chat_history",
                            {std::string(application), text(history), text(composer), text(up)})) {
    return std::unexpected(*failure);
  }
  return answers_.scroll_chat_history;
}
BackendResult<std::optional<PickedUiElement>> FakeBackend::learn_chat_history_area(
    const std::optional<std::string>& application) const {
  if (auto failure = record("learn_chat_history_area", {text(application)})) return std::unexpected(*failure);
  return answers_.learned_history_area;
}
BackendResult<std::optional<PickedUiElement>> FakeBackend::learn_input_box(
    const std::optional<std::string>& application) const {
  if (auto failure = record("learn_input_box", {text(application)})) return std::unexpected(*failure);
  return answers_.learned_input_box;
}
void FakeBackend::forget_chat_app(std::string_view application) const {
  record("forget_chat_app", {std::string(application)});
}
std::vector<ChatFocusStatus> FakeBackend::chat_focus_statuses() const {
  record("chat_focus_statuses", {});
  return answers_.chat_focus_statuses;
}
BackendStatus FakeBackend::open_virtual_mic_feed(bool switch_default_input, float gain_db) const {
  ZX_FAKE_STATUS("open_virtual_mic_feed", text(switch_default_input), text(gain_db));
}
BackendStatus FakeBackend::open_virtual_mic_feed_on(bool switch_default_input,
                                                    const std::optional<std::string>& device,
                                                    float gain_db) const {
  ZX_FAKE_STATUS("open_virtual_mic_feed_on", text(switch_default_input), text(device), text(gain_db));
}
BackendStatus FakeBackend::write_virtual_mic_test_pcm(std::span<const std::uint8_t> pcm) const {
  // Only the byte count is logged, not the samples.
  ZX_FAKE_STATUS("write_virtual_mic_test_pcm", std::to_string(pcm.size()));
}
BackendResult<bool> FakeBackend::write_virtual_mic_pcm(std::span<const std::uint8_t> pcm) const {
  if (auto failure = record("write_virtual_mic_pcm", {std::to_string(pcm.size())}))
    return std::unexpected(*failure);
  return answers_.write_virtual_mic_pcm;
}
void FakeBackend::close_virtual_mic_test_feed() const {
  record("close_virtual_mic_test_feed", {});
}
std::optional<bool> FakeBackend::virtual_mic_in_use() const {
  record("virtual_mic_in_use", {});
  return answers_.virtual_mic_in_use;
}
// This returns the scripted number unchanged, which is 0 unless a test sets it.
std::uint64_t FakeBackend::virtual_mic_feed_state() const {
  record("virtual_mic_feed_state", {});
  return answers_.virtual_mic_feed_state;
}
BackendStatus FakeBackend::close_virtual_mic_feed() const {
  ZX_FAKE_STATUS("close_virtual_mic_feed");
}
std::vector<AudioOutputDevice> FakeBackend::enumerate_audio_outputs() const {
  record("enumerate_audio_outputs", {});
  return answers_.audio_outputs;
}
bool FakeBackend::virtual_mic_present() const {
  record("virtual_mic_present", {});
  return answers_.virtual_mic_present;
}
BackendStatus FakeBackend::virtual_mic_readiness(const std::optional<std::string>& device) const {
  ZX_FAKE_STATUS("virtual_mic_readiness", text(device));
}
BackendResult<VirtualMicCheck> FakeBackend::self_test_virtual_mic(
    const std::optional<std::string>& output_device) const {
  if (auto failure = record("self_test_virtual_mic", {text(output_device)})) return std::unexpected(*failure);
  // Without a scripted failure, the base PlatformBackend implementation gives the answer.
  return PlatformBackend::self_test_virtual_mic(output_device);
}
bool FakeBackend::login_item_enabled() const {
  record("login_item_enabled", {});
  return answers_.login_item_enabled;
}
BackendStatus FakeBackend::write_login_item(bool enabled) const {
  ZX_FAKE_STATUS("write_login_item", text(enabled));
}
BackendResult<bool> FakeBackend::refresh_login_item() const {
  if (auto failure = record("refresh_login_item", {})) return std::unexpected(*failure);
  return answers_.refresh_login_item;
}
PermissionStatus FakeBackend::permission_status() const {
  record("permission_status", {});
  return answers_.permission_status;
}
BackendStatus FakeBackend::open_settings_pane(std::string_view kind) const {
  ZX_FAKE_STATUS("open_settings_pane", std::string(kind));
}
std::vector<HidDeviceInfo> FakeBackend::scan_input_devices() const {
  record("scan_input_devices", {});
  return answers_.input_devices;
}
std::vector<HidDescriptorDump> FakeBackend::dump_hid_report_descriptors() const {
  record("dump_hid_report_descriptors", {});
  return answers_.descriptor_dumps;
}
BackendStatus FakeBackend::apply_hidutil_mapping(std::uint16_t vendor, std::uint16_t product,
                                                 const std::vector<std::string>& key_ids) const {
  // vendor and product are logged in decimal, and key_ids joined with commas.
  ZX_FAKE_STATUS("apply_hidutil_mapping", std::to_string(vendor), std::to_string(product),
                 join_keys(key_ids, ","));
}
BackendResult<std::string> FakeBackend::exclusive_keys_notice() const {
  if (auto failure = record("exclusive_keys_notice", {})) return std::unexpected(*failure);
  return answers_.exclusive_keys_notice;
}

#undef ZX_FAKE_STATUS

}  // namespace zx::testing
