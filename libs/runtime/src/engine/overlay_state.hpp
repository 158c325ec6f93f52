#pragma once

// The engine's current overlay: what the HUD window shows. Exactly one variant is current; opening a new
// overlay drops the previous one, and toasts and the voice status never displace the four overlays
// that take keys (grid, nine-key pad, cheat sheet, application switcher).

#include <array>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "model/action.hpp"
#include "ninekey/nine_key_state.hpp"

namespace zx {

inline constexpr std::uint64_t kToastOverlayMs = 2600;

struct IdleOverlay {
  bool operator==(const IdleOverlay&) const = default;
};

struct GridOverlay {
  std::string title;
  std::vector<GridCell> cells;
  std::size_t selected = 0;
  bool operator==(const GridOverlay&) const = default;
};

struct CheatSheetEntry {
  std::string name;
  std::string tap;
  std::string double_press;  // "double" in JSON
  std::string hold;
  std::array<std::int32_t, 4> rect{};  // x, y, width, height in thousandths of the photo
  bool operator==(const CheatSheetEntry&) const = default;
};

struct CheatSheetOverlay {
  std::string remote_name;
  std::string profile_name;
  std::vector<CheatSheetEntry> entries;
  std::string remote_id;
  std::string profile_id;
  std::string layer_id;
  std::uint64_t opened_at_ms = 0;
  bool operator==(const CheatSheetOverlay&) const = default;
};

struct AppSwitcherOverlay {
  std::string button_id;
  std::uint64_t opened_at_ms = 0;
  std::uint64_t last_step_at_ms = 0;
  bool operator==(const AppSwitcherOverlay&) const = default;
};

struct VoiceStatusOverlay {
  std::string label;
  bool remote_mic = false;
  std::uint8_t level = 0;
  bool operator==(const VoiceStatusOverlay&) const = default;
};

struct ToastOverlay {
  std::string message;
  std::uint64_t deadline_ms = 0;
  bool is_error = false;
  bool operator==(const ToastOverlay&) const = default;
};

using OverlayState = std::variant<IdleOverlay, GridOverlay, NineKeyState, CheatSheetOverlay,
                                  AppSwitcherOverlay, VoiceStatusOverlay, ToastOverlay>;

bool overlay_is_idle(const OverlayState& overlay);

// Opens the toast overlay unless a key-taking overlay owns the HUD (the message is then dropped here;
// the caller has usually emitted a toast notification already).
void show_toast_overlay(OverlayState& overlay, std::string message, bool is_error, std::uint64_t now_ms);

// Opens or updates the voice-status overlay with level 0; false when a key-taking overlay owns the HUD.
bool show_voice_status_overlay(OverlayState& overlay, std::string label, bool remote_mic);

}  // namespace zx
