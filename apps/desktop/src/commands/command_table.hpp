#pragma once

// The front end's 85 commands: name, whether the command receives the runtime, its JSON keys with their
// types in reading order, and how it runs.

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace zx {

enum class ArgType : std::uint8_t {
  Text,     // string; required
  OptText,  // string, null or absent
  Bool,     // true or false; required
  OptBool,  // true, false, null or absent
  OptU16,   // integer 0..65535, null or absent
  U32,      // integer 0..4294967295; required
  U64,      // non-negative integer; required
  OptU64,   // non-negative integer, null or absent
  Number,   // any JSON number; required
  Bytes,    // array of integers 0..255; required
  Record,   // any JSON value, read by the command's own reader; required
  Strict,   // a Record whose reader refuses a key given twice at any level; required
};

// Direct: runs on the delivering thread and has answered before the dispatcher returns. Task: runs on the
// command pool. Blocking: a task whose synchronous work runs as a blocking job.
enum class RunsAs : std::uint8_t { Direct, Task, Blocking };

struct ArgSpec {
  std::string_view key;
  ArgType type;
};

struct CommandSpec {
  std::string_view name;
  bool needs_state = true;
  std::vector<ArgSpec> args;
  RunsAs runs_as = RunsAs::Task;
};

// All 85, in the table's order.
std::span<const CommandSpec> frontend_commands();
// Exact, case-sensitive, whole-name lookup; nullptr for any other name.
const CommandSpec* find_frontend_command(std::string_view name);

}  // namespace zx
