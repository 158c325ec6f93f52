#pragma once

// The two import commands over the running engine: the text is checked and prepared without the engine
// lock, then committed to the files and taken over by the engine under it.

#include <nlohmann/json.hpp>

#include "library_commands/library_commands.hpp"

namespace zx {

// {"rawJson": text, "replace": bool} -> {"library", "summary", "revision"}.
CommandResult import_backup_json(const nlohmann::json& args, LibraryCommandRuntime& runtime);
// The same arguments and operation -> the library alone.
CommandResult import_profile_json(const nlohmann::json& args, LibraryCommandRuntime& runtime);

}  // namespace zx
