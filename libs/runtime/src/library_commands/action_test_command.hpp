#pragma once

// The action editor's "try it" command: one action in its stored form, read and checked as a saved
// action is, performed at once by the engine as if a key with the id "test" had fired it. Nothing is
// written to the library.

#include <cstdint>

#include <nlohmann/json.hpp>

#include "library_commands/library_commands.hpp"

namespace zx {

inline constexpr std::string_view kTestActionKeyId = "test";

// {"action": {...}} → "null"; a reading error carries the argument prefix, a validation error is bare.
CommandResult test_action(const nlohmann::json& args, LibraryCommandRuntime& runtime, std::uint64_t now_ms);

}  // namespace zx
