#pragma once

// Teaching the system a control of another application and acting on it later: the element under the
// pointer, picking (the nearest pressable or focusable element up from it, never a password field),
// learning a chat input box, pressing or focusing a learned control in the front window, and focusing the
// one plausible message composer of the front window when no locator is known.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "accessibility/ax_ports.hpp"
#include "backend/platform_backend.hpp"

namespace zx {

inline constexpr float kPointerTimeoutSeconds = 0.15f;
inline constexpr float kActivateTimeoutSeconds = 0.1f;
inline constexpr float kFocusInputTimeoutSeconds = 0.08f;
inline constexpr int kMaxPickSteps = 16;
inline constexpr std::size_t kMaxActionNames = 32;
inline constexpr int kMaxDescendantDepth = 4;
inline constexpr std::size_t kDescendantChildren = 16;
inline constexpr std::size_t kFocusSearchElements = 700;
inline constexpr std::uint64_t kFocusSearchBudgetMs = 450;
inline constexpr int kFocusSearchMaxDepth = 48;

// The element under the pointer (of the target application when one is given), null when there is none.
std::expected<AxElement, std::string> ui_element_at_mouse(const AxPorts& ports,
                                                          const std::optional<std::string>& target);

// A focusable text input (not a password field) among the first 16 children, searched five levels deep;
// the element and its role.
std::optional<std::pair<AxElement, std::string>> find_focusable_descendant(AccessibilityTree& ax,
                                                                           const AxElement& element,
                                                                           int depth);

// The control under the pointer for pressing or focusing, limited to one application by the filter.
BackendResult<std::optional<PickedUiElement>> pick_ui_element_core(const AxPorts& ports,
                                                                   const std::optional<std::string>& filter,
                                                                   UiElementOp op);
// Picking for pressing, any application; nothing under the pointer is an error.
BackendResult<PickedUiElement> pick_ui_element_at_mouse(const AxPorts& ports);
// Picking as the probe command asks it.
BackendResult<std::optional<PickedUiElement>> probe_ui_element_at_mouse(
    const AxPorts& ports, const std::optional<std::string>& filter, UiElementOp op);
// The chat input box under the pointer, remembered by its structural locator.
BackendResult<std::optional<PickedUiElement>> learn_input_box(const AxPorts& ports,
                                                              const std::optional<std::string>& filter);

// Presses or focuses the learned control in the frontmost application's focused window.
BackendStatus activate_ui_element(const AxPorts& ports, std::string_view application, UiElementOp op,
                                  const UiElementSpec& spec);
// True when the keyboard focus is (now) in a text input of the frontmost application.
BackendResult<bool> focus_text_input(const AxPorts& ports);

}  // namespace zx
