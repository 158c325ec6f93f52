#include "engine/overlay_state.hpp"

#include "engine/press_gesture.hpp"

namespace zx {
namespace {

// Idle, the voice status and a toast give way to a toast or the voice status.
bool overlay_is_passive(const OverlayState& overlay) {
  return std::holds_alternative<IdleOverlay>(overlay) ||
         std::holds_alternative<VoiceStatusOverlay>(overlay) || std::holds_alternative<ToastOverlay>(overlay);
}

}  // namespace

bool overlay_is_idle(const OverlayState& overlay) {
  return std::holds_alternative<IdleOverlay>(overlay);
}

void show_toast_overlay(OverlayState& overlay, std::string message, bool is_error, std::uint64_t now_ms) {
  if (!overlay_is_passive(overlay)) return;
  overlay = ToastOverlay{std::move(message), saturating_add(now_ms, kToastOverlayMs), is_error};
}

bool show_voice_status_overlay(OverlayState& overlay, std::string label, bool remote_mic) {
  if (!overlay_is_passive(overlay)) return false;
  overlay = VoiceStatusOverlay{std::move(label), remote_mic, 0};
  return true;
}

}  // namespace zx
