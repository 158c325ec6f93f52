#pragma once

// The front end's library commands over the running engine: the library and its revision as the engine
// holds them, and saving an edited library (recovery from an unreadable one: library_recovery.hpp). Each
// takes the command's JSON arguments and the runtime, and answers compact JSON text or the error text for the
// user. Notifications are published only after the engine lock is released.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "engine/engine_lock.hpp"
#include "engine/source_handles.hpp"
#include "engine/ui_publisher.hpp"

namespace zx {

class PlatformBackend;

// What the library commands use of the running program.
struct LibraryCommandRuntime {
  SharedEngine& engine;
  UiPublisher& publisher;
  SourceHandles& sources;
  const PlatformBackend& backend;
  // Points every input source at the active remote of the library (none: the sources are not running).
  std::function<void(const RemoteLibrary&)> sync_sources_with_active_remote;
};

using CommandResult = std::expected<std::string, std::string>;

// The running library, compact; fails with the load error while no good library was read.
CommandResult load_library(const nlohmann::json& args, LibraryCommandRuntime& runtime);
// {"library": ..., "revision": text or null} as "remotes.json" holds them now: a file another program
// changed is taken over first; one that cannot be read fails with its read error and changes nothing.
CommandResult load_library_snapshot(const nlohmann::json& args, LibraryCommandRuntime& runtime);
// The revision of "remotes.json" as the engine holds it, or null; answers even after a failed load.
CommandResult get_library_revision(const nlohmann::json& args, LibraryCommandRuntime& runtime);
// {"library": ..., "expectedRevision": text or null}: saves and applies; answers the new revision. A
// refused save reads the file again: another program's version is taken over (the refusal stands), and
// one that cannot be read is answered with its read error.
CommandResult save_library(const nlohmann::json& args, LibraryCommandRuntime& runtime);

// The command layer's error for an argument that is missing or cannot be read.
std::string invalid_argument(std::string_view command, std::string_view argument, std::string_view why);

// A backup file as the pruning of "backups" orders it.
struct BackupEntry {
  std::string name;
  std::filesystem::path path;
};
// Oldest first by modification time (a file that cannot be examined first of all), then by name bytes.
bool compare_backup_entries(const BackupEntry& a, const BackupEntry& b);

}  // namespace zx
