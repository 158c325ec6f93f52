/*
 * Chooses the application, and optionally a learned composer, that phone dictation focuses. It
 * looks first for a case-insensitive bundle-id key, then for an enabled entry with the same app
 * identity, and finally checks the built-in chat list.
 */
#include "phone_remote/phone_voice_focus.hpp"

#include "engine/app_identity.hpp"

namespace zx {
namespace {

// ASCII-only folding: bytes outside A–Z, including UTF-8 bytes, must match exactly.
bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace

std::optional<PhoneVoiceFocus> phone_voice_focus_target(const ChatFocusConfig& config,
                                                        std::string_view bundle_id) {
  const ChatFocusAppEntry* entry = nullptr;
  bool own_entry_disabled = false;
  for (const auto& [key, candidate] : config.apps) {
    // The first key that matches ends this loop, enabled or not. A disabled match also skips the
    // identity search below.
    if (!equal_ignoring_ascii_case(key, bundle_id)) continue;
    if (candidate.enabled) {
      entry = &candidate;
    } else {
      own_entry_disabled = true;
    }
    break;
  }
  if (!entry && !own_entry_disabled) {
    for (const auto& [key, candidate] : config.apps) {
      if (candidate.enabled && same_app_identity(key, bundle_id)) {
        entry = &candidate;
        break;
      }
    }
  }
  if (entry) {
    PhoneVoiceFocus focus{std::string(bundle_id), std::nullopt};
    // Only a manual entry with a learned spec passes it on. Every other entry focuses the
    // application without a spec.
    if (entry->mode == "manual" && entry->spec) focus.spec = entry->spec;
    return focus;
  }
  if (is_builtin_chat_app(bundle_id)) return PhoneVoiceFocus{std::string(bundle_id), std::nullopt};
  return std::nullopt;
}

}  // namespace zx
