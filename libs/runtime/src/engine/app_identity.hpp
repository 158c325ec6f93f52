#pragma once

// Whether two application ids name the same program, and the lookups built on it: the app layer of the
// front application and the chat-focus entry of an application. Ids are bundle ids or paths; only ids
// "exe:" + executable name take part in the fuzzy comparison.

#include <optional>
#include <string>
#include <string_view>

#include "chat_focus/chat_focus_config.hpp"
#include "model/library.hpp"

namespace zx {

struct EngineState;

// "exe:Foo.EXE " -> "foo.exe"; none for anything that is not an "exe:" id of a ".exe" name.
std::optional<std::string> normalize_app_identity(std::string_view text);
// "foo-app.exe" -> "foo"; none without ".exe" or for an empty or too generic stem.
std::optional<std::string> app_name_stem(std::string_view normalized);
bool same_app_identity(std::string_view a, std::string_view b);

// The app layer for the front application: an exact (ASCII case-insensitive) match decides, enabled or
// not; otherwise the first enabled layer naming the same application identity.
const AppLayer* front_app_layer(const EngineState& engine, bool layers_enabled,
                                const std::vector<AppLayer>& layers);
// The same two passes over the chat-focus entries, in ascending key order.
const ChatFocusAppEntry* chat_focus_app_entry(const EngineState& engine, std::string_view app);

}  // namespace zx
