/*
 * Declares test fakes of the phone input and voice hosts. Both hosts hold one shared HostCallLog
 * and add each call to it. Tests then read the log back whole or by operation name, and an
 * optional sink sees each call as it arrives. The public fields on each host are the answers those
 * hosts give. Tests set them before the server starts, since nothing here guards them against
 * concurrent reads.
 */
#pragma once

// Recording fakes of the phone hosts: every call is kept (and handed to an optional sink) as a JSON array
// ["op", arg, ...] with bytes as Base64. They answer true or success; the platform is "macos".

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "input/phone_hosts.hpp"

namespace zx::testing {

// The one record of host calls, shared by both hosts through shared_ptr. It is locked by its own
// mutex, because the server calls the hosts from its own threads while the test reads the log.
class HostCallLog {
 public:
  using Sink = std::function<void(const nlohmann::json&)>;
  // The sink gets each recorded call in addition to the stored list; an empty std::function means
  // nothing is forwarded.
  void set_sink(Sink sink);
  void record(nlohmann::json call);
  // Returns a copy by value, so the caller's snapshot does not change as later calls arrive.
  std::vector<nlohmann::json> calls() const;
  // The calls whose operation is `op`.
  std::vector<nlohmann::json> calls_of(const std::string& op) const;

 private:
  // Mutable so that the const readers calls() and calls_of() can still lock it.
  mutable std::mutex mutex_;
  std::vector<nlohmann::json> calls_;
  Sink sink_;
};

class RecordingInputHost final : public PhoneInputHost {
 public:
  // Takes shared ownership, so the log outlives whichever host or test drops its pointer first.
  explicit RecordingInputHost(std::shared_ptr<HostCallLog> log) : log_(std::move(log)) {}

  // What some answers are; tests change them before the server starts.
  bool permission = true;
  // An empty optional here means the host has no icon to give; the default is a fixed 8-byte
  // string.
  std::optional<std::string> icon_png = std::string("\x89PNG\r\n\x1a\n", 8);
  // Empty by default, so the host reports no frontmost app until a test sets one.
  std::optional<std::string> frontmost;
  // Starts at the origin; setting it to std::nullopt makes the host report no pointer location.
  std::optional<std::pair<double, double>> pointer = std::pair<double, double>{0.0, 0.0};
  bool typing_supported = true;
  bool system_shortcut_set = true;
  // The clipboard text the host holds; its default is empty.
  std::string clipboard;
  // Key names whose events fail with "key failed: " and the name.
  std::vector<std::string> failing_keys;

  std::string os_name() override;
  bool input_permission_granted() override;
  bool supports_act() override;
  std::expected<void, std::string> run_action(const nlohmann::json& action) override;
  std::optional<std::string> frontmost_app() override;
  std::expected<void, std::string> key_event(std::string_view key, bool down,
                                             const std::vector<std::string>& modifiers) override;
  std::expected<void, std::string> media_key(std::uint8_t code) override;
  std::expected<void, std::string> move_pointer(std::int32_t dx, std::int32_t dy,
                                                std::uint8_t drag_button) override;
  std::expected<void, std::string> press_pointer_button(std::uint8_t button, bool down,
                                                        std::int64_t clicks) override;
  std::optional<std::pair<double, double>> pointer_location() override;
  std::expected<void, std::string> scroll_pointer(std::int32_t dx, std::int32_t dy) override;
  std::expected<std::string, std::string> read_clipboard() override;
  std::expected<void, std::string> write_clipboard(std::string_view text) override;
  std::expected<TypeTextOutcome, std::string> type_text(std::string_view text) override;
  std::expected<void, std::string> lock_computer() override;
  std::expected<void, std::string> open_target(std::string_view target) override;
  bool supports_app_icons() override;
  std::optional<std::string> app_icon_png(std::string_view app_path, std::uint32_t edge_px) override;
  std::expected<bool, std::string> system_shortcut(std::string_view name) override;
  bool supports_window_ops() override;
  std::expected<void, std::string> window_op(std::uint8_t op) override;
  bool supports_mac_shortcuts() override;
  std::expected<std::vector<std::string>, std::string> list_user_shortcuts() override;
  std::expected<void, std::string> run_user_shortcut(std::string_view name) override;

 private:
  std::shared_ptr<HostCallLog> log_;
};

class RecordingVoiceHost final : public PhoneVoiceHost {
 public:
  // Shares the same log as the input host, so voice and input calls land in one ordered list.
  explicit RecordingVoiceHost(std::shared_ptr<HostCallLog> log) : log_(std::move(log)) {}
  bool ready = true;
  // Empty by default; a test sets it to give begin_voice an error message.
  std::optional<std::string> begin_error;
  bool voice_input_ready() override;
  std::expected<void, std::string> begin_voice() override;
  void push_voice_audio(std::span<const std::uint8_t> pcm) override;
  void end_voice() override;

 private:
  std::shared_ptr<HostCallLog> log_;
};

}  // namespace zx::testing
