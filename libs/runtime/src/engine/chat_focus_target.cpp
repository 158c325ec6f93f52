#include "engine/chat_focus_target.hpp"

#include "backend/platform_backend.hpp"
#include "engine/app_identity.hpp"
#include "engine/engine_state.hpp"
#include "util/utf8.hpp"

namespace zx {
namespace {

// Unlike the layer lookup, a disabled exact match does not hide an enabled one of the same identity.
const ChatFocusAppEntry* enabled_chat_entry(const ChatFocusConfig& config, std::string_view app) {
  for (const auto& [key, entry] : config.apps) {
    if (entry.enabled && ascii_iequals(key, app)) return &entry;
  }
  for (const auto& [key, entry] : config.apps) {
    if (entry.enabled && same_app_identity(key, app)) return &entry;
  }
  return nullptr;
}

}  // namespace

std::optional<ChatFocusPick> chat_focus_target(EngineState& engine, bool for_voice, bool remote_auto_focus,
                                               const PlatformBackend& backend) {
  std::optional<std::string> application;
  if (auto front = backend.frontmost_bundle_id()) {
    const std::string_view trimmed = trim_white_space(*front);
    if (!trimmed.empty()) {
      application = std::string(trimmed);
      engine.front_app = application;
    }
  }
  const ChatFocusConfig& config = engine.chat_focus;
  const bool enabled = for_voice ? remote_auto_focus && config.voice_auto_focus : config.enabled;
  if (!enabled) return std::nullopt;
  if (!application) {
    if (!config.apps.empty() || !engine.front_app) return std::nullopt;
    const std::string_view fallback = trim_white_space(*engine.front_app);
    if (fallback.empty()) return std::nullopt;
    application = std::string(fallback);
  }
  // The keys' grammar is lower case ("exe:foo.exe"); the system reports the front application in its own
  // case, which the request keeps.
  if (!check_chat_focus_app_allowed(ascii_lower(*application))) return std::nullopt;
  if (!config.apps.empty()) {
    const ChatFocusAppEntry* entry = enabled_chat_entry(config, *application);
    if (entry == nullptr) return std::nullopt;
    if (entry->mode != "manual") return ChatFocusPick{*application, std::nullopt};
    if (!entry->spec) return std::nullopt;
    return ChatFocusPick{*application, entry->spec};
  }
  if (for_voice || is_known_chat_app(*application)) return ChatFocusPick{*application, std::nullopt};
  return std::nullopt;
}

}  // namespace zx
