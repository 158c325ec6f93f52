#pragma once

// The grammar of zentravox-cli: the root command with its global options, the command tree below it,
// and the typed record a successful parse yields.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace zx {

// The gesture names of the command line; a button's single, double and long action.
enum class Gesture { kTap, kDouble, kHold };

std::string_view gesture_name(Gesture gesture);

struct StatusCommand {};
struct RemotesList {};
struct RemotesUse {
  std::string remote;
};
struct ProfilesList {};
struct ProfilesUse {
  std::string profile;
};
struct KeysList {};
struct KeysSet {
  std::string key;
  Gesture gesture = Gesture::kTap;
  std::string action;
};
struct KeysClear {
  std::string key;
  Gesture gesture = Gesture::kTap;
};
struct LayersList {};
struct LayersSet {
  std::string app;
  std::string key;
  Gesture gesture = Gesture::kTap;
  std::string action;
  std::string name;
};
struct LayersClear {
  std::string app;
  std::string key;
  Gesture gesture = Gesture::kTap;
};
struct ActionsKinds {};
struct ConfigValidate {};
struct ConfigMigrate {};
struct ConfigExportBackup {
  std::filesystem::path out;
  std::optional<std::string> remote;  // absent: the whole library
};
struct ConfigImportBackup {
  std::filesystem::path file;
  bool replace = false;
};

using CliCommand = std::variant<StatusCommand, RemotesList, RemotesUse, ProfilesList, ProfilesUse, KeysList,
                                KeysSet, KeysClear, LayersList, LayersSet, LayersClear, ActionsKinds,
                                ConfigValidate, ConfigMigrate, ConfigExportBackup, ConfigImportBackup>;

// The parse result: the three global options and exactly one command.
struct Cli {
  bool json = false;
  bool dry_run = false;
  std::optional<std::filesystem::path> config_dir;
  CliCommand command;
};

// What the parser prints itself and the status the process then ends with: help, version, or a parse
// failure (usage errors, a group given without subcommand).
struct ParserExit {
  std::uint8_t status = 2;
  std::string out;  // for standard output
  std::string err;  // for standard error
};

// Parses the process arguments; `args[0]` is the program's own path. Never throws.
std::variant<Cli, ParserExit> parse_command_line(std::span<const std::string> args);

}  // namespace zx
