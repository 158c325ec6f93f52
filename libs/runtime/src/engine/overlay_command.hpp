/*
 * Describes as one variant the seven outcomes of a key taken by an open overlay: nothing, an
 * action, typed text, a switcher step, commit or cancel, or a toast. run_overlay_command carries
 * each one out on the engine.
 */
#pragma once

// What a key taken by an open overlay leaves to do, and doing it.

#include <cstdint>
#include <string>
#include <variant>

#include "engine/ui_notification.hpp"
#include "model/action.hpp"

namespace zx {

class PlatformBackend;
struct EngineState;

struct OverlayNothing {
  bool operator==(const OverlayNothing&) const = default;
};
struct OverlayAction {
  Action action;  // performed under the key id "overlay"
  bool operator==(const OverlayAction&) const = default;
};
struct OverlayTypeText {
  std::string text;
  bool operator==(const OverlayTypeText&) const = default;
};
struct SwitcherStep {
  // A forward step presses tab, a backward one shift+tab.
  bool forward = true;
  bool operator==(const SwitcherStep&) const = default;
};
struct SwitcherCommit {
  bool operator==(const SwitcherCommit&) const = default;
};
struct SwitcherCancel {
  bool operator==(const SwitcherCancel&) const = default;
};
struct OverlayToast {
  std::string message;
  bool operator==(const OverlayToast&) const = default;
};

using OverlayCommand = std::variant<OverlayNothing, OverlayAction, OverlayTypeText, SwitcherStep,
                                    SwitcherCommit, SwitcherCancel, OverlayToast>;

// The button id passed with each OverlayAction to perform_action_with_toast.
inline constexpr std::string_view kOverlayButtonId = "overlay";

void run_overlay_command(EngineState& engine, const OverlayCommand& command, std::uint64_t now_ms,
                         const PlatformBackend& backend, UiNotifications& notifications);

}  // namespace zx
