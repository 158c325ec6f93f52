#pragma once

// Which chat input phone dictation focuses first: the front application's chat-focus entry, or the
// built-in chat applications when it has none. A disabled entry of its own falls to the built-in list
// (unlike the engine's own lookup, where it ends the search).

#include <optional>
#include <string>
#include <string_view>

#include "chat_focus/chat_focus_config.hpp"
#include "model/action.hpp"

namespace zx {

struct PhoneVoiceFocus {
  std::string application;
  std::optional<UiElementSpec> spec;  // the learned composer of a manual entry
  bool operator==(const PhoneVoiceFocus&) const = default;
};

// Nothing: no focusing.
std::optional<PhoneVoiceFocus> phone_voice_focus_target(const ChatFocusConfig& config,
                                                        std::string_view bundle_id);

}  // namespace zx
