/*
 * Test hosts that log each call as a JSON array of the operation's name and its arguments into a
 * shared HostCallLog, then return a value the test sets in a public field. The log appends under a
 * mutex and passes each call to an optional sink after the lock is released; tests read the log
 * back whole or filtered by operation name.
 */
#include "support/recording_hosts.hpp"

#include "util/base64.hpp"

namespace zx::testing {

using Json = nlohmann::json;

void HostCallLog::set_sink(Sink sink) {
  std::lock_guard lock(mutex_);
  sink_ = std::move(sink);
}

// The sink is copied under the lock and called outside it, so mutex_ is not held while the sink
// runs.
void HostCallLog::record(Json call) {
  Sink sink;
  {
    std::lock_guard lock(mutex_);
    calls_.push_back(call);
    sink = sink_;
  }
  if (sink) sink(call);
}

// Returns a copy, so callers can read it while other threads keep recording.
std::vector<Json> HostCallLog::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

// Filters on the first element; entries that are not arrays, or are empty, are skipped.
std::vector<Json> HostCallLog::calls_of(const std::string& op) const {
  std::vector<Json> out;
  for (auto& call : calls()) {
    if (call.is_array() && !call.empty() && call[0] == op) out.push_back(call);
  }
  return out;
}

std::string RecordingInputHost::os_name() {
  log_->record(Json::array({"os_name"}));
  // Always "macos", the os named in the input_blocked event.
  return "macos";
}
bool RecordingInputHost::input_permission_granted() {
  log_->record(Json::array({"input_permission_granted"}));
  return permission;
}
bool RecordingInputHost::supports_act() {
  log_->record(Json::array({"supports_act"}));
  return true;
}
std::expected<void, std::string> RecordingInputHost::run_action(const Json& action) {
  log_->record(Json::array({"run_action", action}));
  return {};
}
std::optional<std::string> RecordingInputHost::frontmost_app() {
  log_->record(Json::array({"frontmost_app"}));
  return frontmost;
}
std::expected<void, std::string> RecordingInputHost::key_event(std::string_view key, bool down,
                                                               const std::vector<std::string>& modifiers) {
  log_->record(Json::array({"key_event", key, down, modifiers}));
  // The call is logged first, so a key listed in failing_keys still shows up in the log.
  for (const auto& failing : failing_keys)
    if (failing == key) return std::unexpected("key failed: " + failing);
  return {};
}
std::expected<void, std::string> RecordingInputHost::media_key(std::uint8_t code) {
  log_->record(Json::array({"media_key", code}));
  return {};
}
std::expected<void, std::string> RecordingInputHost::move_pointer(std::int32_t dx, std::int32_t dy,
                                                                  std::uint8_t drag_button) {
  log_->record(Json::array({"move_pointer", dx, dy, drag_button}));
  return {};
}
std::expected<void, std::string> RecordingInputHost::press_pointer_button(std::uint8_t button, bool down,
                                                                          std::int64_t clicks) {
  log_->record(Json::array({"press_pointer_button", button, down, clicks}));
  return {};
}
std::optional<std::pair<double, double>> RecordingInputHost::pointer_location() {
  log_->record(Json::array({"pointer_location"}));
  return pointer;
}
std::expected<void, std::string> RecordingInputHost::scroll_pointer(std::int32_t dx, std::int32_t dy) {
  log_->record(Json::array({"scroll_pointer", dx, dy}));
  return {};
}
std::expected<std::string, std::string> RecordingInputHost::read_clipboard() {
  log_->record(Json::array({"read_clipboard"}));
  return clipboard;
}
std::expected<void, std::string> RecordingInputHost::write_clipboard(std::string_view text) {
  log_->record(Json::array({"write_clipboard", text}));
  return {};
}
std::expected<TypeTextOutcome, std::string> RecordingInputHost::type_text(std::string_view text) {
  log_->record(Json::array({"type_text", text}));
  // typing_supported picks the outcome; the host never returns an error here.
  return typing_supported ? TypeTextOutcome::Typed : TypeTextOutcome::Unsupported;
}
std::expected<void, std::string> RecordingInputHost::lock_computer() {
  log_->record(Json::array({"lock_computer"}));
  return {};
}
std::expected<void, std::string> RecordingInputHost::open_target(std::string_view target) {
  log_->record(Json::array({"open_target", target}));
  return {};
}
bool RecordingInputHost::supports_app_icons() {
  log_->record(Json::array({"supports_app_icons"}));
  return true;
}
std::optional<std::string> RecordingInputHost::app_icon_png(std::string_view app_path,
                                                            std::uint32_t edge_px) {
  log_->record(Json::array({"app_icon_png", app_path, edge_px}));
  // Returns icon_png as set; the icon test sets it to nullopt.
  return icon_png;
}
std::expected<bool, std::string> RecordingInputHost::system_shortcut(std::string_view name) {
  log_->record(Json::array({"system_shortcut", name}));
  return system_shortcut_set;
}
bool RecordingInputHost::supports_window_ops() {
  log_->record(Json::array({"supports_window_ops"}));
  return true;
}
std::expected<void, std::string> RecordingInputHost::window_op(std::uint8_t op) {
  log_->record(Json::array({"window_op", op}));
  return {};
}
bool RecordingInputHost::supports_mac_shortcuts() {
  log_->record(Json::array({"supports_mac_shortcuts"}));
  return true;
}
std::expected<std::vector<std::string>, std::string> RecordingInputHost::list_user_shortcuts() {
  log_->record(Json::array({"list_user_shortcuts"}));
  return std::vector<std::string>{};
}
std::expected<void, std::string> RecordingInputHost::run_user_shortcut(std::string_view name) {
  log_->record(Json::array({"run_user_shortcut", name}));
  return {};
}

bool RecordingVoiceHost::voice_input_ready() {
  log_->record(Json::array({"voice_input_ready"}));
  return ready;
}
std::expected<void, std::string> RecordingVoiceHost::begin_voice() {
  log_->record(Json::array({"begin_voice"}));
  // begin_error, when set, is returned as the failure after the call is logged.
  if (begin_error) return std::unexpected(*begin_error);
  return {};
}
void RecordingVoiceHost::push_voice_audio(std::span<const std::uint8_t> pcm) {
  // The PCM bytes are logged as base64, so the entry stays a JSON string.
  log_->record(Json::array(
      {"push_voice_audio", encode_base64(std::span<const unsigned char>(pcm.data(), pcm.size()))}));
}
void RecordingVoiceHost::end_voice() {
  log_->record(Json::array({"end_voice"}));
}

}  // namespace zx::testing
