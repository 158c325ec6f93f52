#pragma once

// What the phone server may do on the computer: the input host (keys, pointer, clipboard, applications,
// icons, Shortcuts) and the voice host (the virtual-microphone feed). The program implements both on its
// platform backend; tests use recording fakes. Operations that may fail answer an error message text.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace zx {

// How typing a text went when it did not fail.
enum class TypeTextOutcome : std::uint8_t { Typed, Unsupported };

class PhoneInputHost {
 public:
  virtual ~PhoneInputHost() = default;
  virtual std::string os_name() = 0;
  virtual bool input_permission_granted() = 0;
  virtual bool supports_act() = 0;
  virtual std::expected<void, std::string> run_action(const nlohmann::json& action) = 0;
  virtual std::optional<std::string> frontmost_app() = 0;
  virtual std::expected<void, std::string> key_event(std::string_view key, bool down,
                                                     const std::vector<std::string>& modifiers) = 0;
  // 0 volume up, 1 volume down, 2 mute, 3 play or pause, 4 next track, 5 previous track.
  virtual std::expected<void, std::string> media_key(std::uint8_t code) = 0;
  // `drag_button` 255: no button held.
  virtual std::expected<void, std::string> move_pointer(std::int32_t dx, std::int32_t dy,
                                                        std::uint8_t drag_button) = 0;
  virtual std::expected<void, std::string> press_pointer_button(std::uint8_t button, bool down,
                                                                std::int64_t click_count) = 0;
  virtual std::optional<std::pair<double, double>> pointer_location() = 0;
  virtual std::expected<void, std::string> scroll_pointer(std::int32_t dx, std::int32_t dy) = 0;
  virtual std::expected<std::string, std::string> read_clipboard() = 0;
  virtual std::expected<void, std::string> write_clipboard(std::string_view text) = 0;
  virtual std::expected<TypeTextOutcome, std::string> type_text(std::string_view text) = 0;
  virtual std::expected<void, std::string> lock_computer() = 0;
  virtual std::expected<void, std::string> open_target(std::string_view target) = 0;
  virtual bool supports_app_icons() = 0;
  // PNG bytes, or nothing when no icon can be made.
  virtual std::optional<std::string> app_icon_png(std::string_view app_path, std::uint32_t edge_px) = 0;
  // True when posted, false when the user has no such system shortcut.
  virtual std::expected<bool, std::string> system_shortcut(std::string_view name) = 0;
  virtual bool supports_window_ops() = 0;
  // 0 close, 1 minimize, 2 quit.
  virtual std::expected<void, std::string> window_op(std::uint8_t op) = 0;
  virtual bool supports_mac_shortcuts() = 0;
  virtual std::expected<std::vector<std::string>, std::string> list_user_shortcuts() = 0;
  virtual std::expected<void, std::string> run_user_shortcut(std::string_view name) = 0;
};

class PhoneVoiceHost {
 public:
  virtual ~PhoneVoiceHost() = default;
  virtual bool voice_input_ready() = 0;
  virtual std::expected<void, std::string> begin_voice() = 0;
  // 16 kHz mono 16-bit little-endian PCM.
  virtual void push_voice_audio(std::span<const std::uint8_t> pcm) = 0;
  virtual void end_voice() = 0;
};

}  // namespace zx
