#pragma once

// Every way the engine's copy of the library changes while the program runs, and what follows a change:
// all held input is released, key blocking is re-applied and the summary status recomputed.

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "chat_focus/chat_focus_config.hpp"
#include "engine/source_event.hpp"
#include "engine/write_guard.hpp"
#include "model/library.hpp"

namespace zx {

class PlatformBackend;
struct EngineState;

// The keys of the Android TV remote kept from the system while learning from it.
inline constexpr std::array<std::string_view, 17> kAtvLearnBlockedKeys = {
    "hid:12:65",  "hid:12:66",  "hid:12:67",  "hid:12:68",  "hid:12:69",  "hid:12:119",
    "hid:12:120", "hid:12:121", "hid:12:137", "hid:12:205", "hid:12:226", "hid:12:233",
    "hid:12:234", "hid:12:414", "hid:12:545", "hid:12:547", "hid:12:548"};

// A library edited on what its writer has seen of "remotes.json" (the page's revision, or engine_seen for
// a change made on the running library; none when its writer read no file), saved through the write
// guard and applied. The refusal is worded by its writer (write_refusal_text.hpp).
std::expected<UiNotifications, WriteRefusal> save_library_and_apply(EngineState& engine,
                                                                    RemoteLibrary library,
                                                                    const SeenRevisions& seen,
                                                                    const PlatformBackend& backend);

// Saves the running library after a settings change; gives the path of "remotes.json". The refusal is
// worded by its writer.
std::expected<std::filesystem::path, WriteRefusal> save_library_settings(EngineState& engine,
                                                                         std::string_view platform_name);

// Takes over a library (and chat-focus settings, when given) that is already on disk.
UiNotifications apply_library_change(EngineState& engine, RemoteLibrary library,
                                     std::optional<ChatFocusConfig> chat_focus,
                                     std::optional<std::string> remotes_revision,
                                     std::optional<std::string> chat_focus_revision,
                                     const PlatformBackend& backend);

// Switches the active remote to its next profile and saves that. A refusal because the file changed also
// asks the program to take the files over (TakeOverFiles), so that the next switch lands on them.
std::expected<void, std::string> switch_profile(EngineState& engine, std::uint64_t now_ms,
                                                const PlatformBackend& backend,
                                                UiNotifications& notifications);

// Which devices' keys the system must not see, and which keys; devices no longer wanted are unblocked.
// A device whose unblocking failed stays recorded, so the next sync retries it.
void sync_key_blocking(EngineState& engine, const PlatformBackend& backend);

}  // namespace zx
