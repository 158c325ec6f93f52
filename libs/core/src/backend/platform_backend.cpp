/*
 * Supplies the default bodies of PlatformBackend's non-pure operations, so an implementation
 * overrides only what its platform supports. The unsupported ones answer nothing, false or a
 * failure text from backend_msg. focus_ui_element is the only default with logic, and it is built
 * from the pure operations frontmost_bundle_id, activate_ui_element and focus_text_input.
 */
#include "backend/platform_backend.hpp"

#include "backend/backend_messages.hpp"
#include "util/utf8.hpp"

namespace zx {

std::string_view built_platform_name() {
  return backend_msg::kPlatformDarwin;
}

std::string PlatformBackend::platform_name() const {
  return std::string(built_platform_name());
}

std::optional<bool> PlatformBackend::app_switcher_modifier_held() const {
  return std::nullopt;
}

BackendResult<bool> PlatformBackend::focus_ui_element(const std::optional<std::string>& application,
                                                      const std::optional<UiElementSpec>& spec) const {
  // A missing application, or one that is blank after trimming, skips the frontmost check, so any
  // frontmost application is accepted.
  if (application) {
    const std::string_view wanted = trim_white_space(*application);
    if (!wanted.empty()) {
      const std::optional<std::string> front = frontmost_bundle_id();
      // Having no frontmost application counts as a mismatch: the answer is false, not an error,
      // and nothing is focused.
      if (!front) return false;
      const std::string_view front_trimmed = trim_white_space(*front);
      if (front_trimmed.empty() || !ascii_iequals(front_trimmed, wanted)) return false;
    }
  }
  if (spec) {
    // Example: the application " com.x.Chat " with the frontmost id "COM.X.CHAT" passes the check,
    // and activate_ui_element receives " com.x.Chat " with its spaces kept.
    auto done = activate_ui_element(application ? std::string_view(*application) : std::string_view(),
                                    UiElementOp::Focus, *spec);
    if (!done) return std::unexpected(done.error());
    return true;
  }
  // Reached only without a spec; the bool or the error is passed through unchanged.
  return focus_text_input();
}

BackendResult<bool> PlatformBackend::focus_ui_element_spec(const std::optional<UiElementSpec>& spec) const {
  return focus_ui_element(std::nullopt, spec);
}

bool PlatformBackend::set_voice_take_dir(const std::optional<std::string>&) const {
  return false;
}

BackendResult<VirtualMicCheck> PlatformBackend::self_test_virtual_mic(
    const std::optional<std::string>&) const {
  return std::unexpected(std::string(backend_msg::kSelfTestUnsupported));
}

std::optional<bool> PlatformBackend::virtual_mic_in_use() const {
  return std::nullopt;
}

BackendResult<std::string> PlatformBackend::install_virtual_mic_driver() const {
  return std::unexpected(std::string(backend_msg::kDriverBuiltIn));
}

BackendResult<std::string> PlatformBackend::takeover_exclusive_keys(std::optional<std::uint16_t>,
                                                                    std::optional<std::uint16_t>,
                                                                    const std::optional<std::string>&,
                                                                    bool) const {
  // All four arguments are ignored, so this default does the same for every device and for both
  // values of enable.
  return exclusive_keys_notice();
}

BackendStatus PlatformBackend::confirm_exclusive_keys(bool) const {
  return {};
}

}  // namespace zx
