#pragma once

// "备份原文件并重置": the way out of an unreadable "remotes.json". The file as it is when the user presses it
// decides: one that reads (mended meanwhile) or is absent is taken over; one that does not is copied into
// "backups", and the save refusal is lifted for exactly that file. When the program runs a library it read
// in this session (the file was damaged since), that library, which the page goes on showing, is written
// over the damaged bytes; after a damaged start the next save replaces them.

#include <cstdint>

#include <nlohmann/json.hpp>

#include "library_commands/library_commands.hpp"

namespace zx {

// Acts on "remotes.json" as it is when called. One that reads (or is absent) is taken over and null is
// answered. One that cannot be read is copied into "backups" under a name no earlier copy has, with the
// file's mode, and the save refusal is lifted for exactly that file (the engine keeps its library); answers
// the copy's path. A library the program read in this session is then written over the damaged bytes
// (unless they changed again since the copy: then the file is taken over).
CommandResult recover_corrupt_config(const nlohmann::json& args, LibraryCommandRuntime& runtime,
                                     std::uint64_t unix_seconds);

}  // namespace zx
