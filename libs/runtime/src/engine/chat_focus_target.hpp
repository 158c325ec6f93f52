#pragma once

// Which application's chat input should get the keyboard focus now (after the front application
// changed, or when dictation starts), and with which learned input element.

#include <optional>
#include <string>

#include "model/action.hpp"

namespace zx {

class PlatformBackend;
struct EngineState;

struct ChatFocusPick {
  std::string application;
  std::optional<UiElementSpec> input;  // the learned input element of a "manual" entry
  bool operator==(const ChatFocusPick&) const = default;
};

// Asks the backend for the front application (a non-blank answer also replaces `front_app`).
std::optional<ChatFocusPick> chat_focus_target(EngineState& engine, bool for_voice, bool remote_auto_focus,
                                               const PlatformBackend& backend);

}  // namespace zx
