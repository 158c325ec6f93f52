#pragma once

// The import of a backup, a library file or one profile into the running program: the text is checked
// and prepared without the engine lock, then saved through the write guard and taken over by the engine
// under it. The window's two import commands and every other caller go through `backup_import_parser`.

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "backup/backup_import.hpp"
#include "library_commands/library_commands.hpp"

namespace zx {

// Imports `text` by replace or merge into the library whose revision the importer has seen (the page's
// "expectedRevision": the library on which it asked "replace or add"; none when it read no library, which
// may then only create "remotes.json"). A refusal because the file is not what the importer has seen takes
// the file over, and the windows reload.
std::expected<ImportResult, std::string> backup_import_parser(
    LibraryCommandRuntime& runtime, std::string_view text, bool replace,
    const std::optional<std::string>& seen_revision);

// {"rawJson": text, "replace": bool, "expectedRevision": text or null} -> {"library", "summary", "revision"}.
CommandResult import_backup_json(const nlohmann::json& args, LibraryCommandRuntime& runtime);
// The same arguments and operation -> the library alone.
CommandResult import_profile_json(const nlohmann::json& args, LibraryCommandRuntime& runtime);

}  // namespace zx
