#pragma once

// The phone's input host on the Mac: keyboard, pointer, wheel and system events posted straight to the
// event port (not through the backend's key output, whose tap hold and held modifiers serve remotes), the
// clipboard and "open" through the system tools, and the rest forwarded to the platform backend.

#include <memory>

#include "backend/mac_backend.hpp"
#include "backend/platform_backend.hpp"
#include "input/phone_hosts.hpp"

namespace zx {

class DesktopPhoneInputHost final : public PhoneInputHost {
 public:
  // `parts` are those `backend` was built from (platform_backend_parts in the program).
  DesktopPhoneInputHost(SharedBackend backend, MacBackendParts parts);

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
                                                        std::int64_t click_count) override;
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
  SharedBackend backend_;
  MacBackendParts parts_;
};

// Where a relative move from `from` lands: clamped into the display whose clamped point is nearest
// (the first on ties); unchanged when no display has an area.
ScreenPoint clamp_to_displays(ScreenPoint target, const std::vector<DisplayBounds>& displays);

// "name:" with an RFC 3986 scheme name of at least two characters ("x-apple.systempreferences:").
bool starts_with_url_scheme(std::string_view target);

}  // namespace zx
