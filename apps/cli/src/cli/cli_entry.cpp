/*
 * Top of the command-line program. run_cli parses the arguments; when the parser stops early it
 * prints the parser's own output and returns its status. Otherwise it dispatches the parsed
 * command and prints the outcome as text or JSON. dispatch_command resolves the configuration
 * directory once and routes each command alternative through std::visit with an overload set of
 * lambdas. Commands that take an action or backup-file argument check it before the directory is
 * used.
 */
#include "cli/cli_entry.hpp"

#include <variant>

#include "cli/action_argument.hpp"
#include "cli/action_kinds_catalogue.hpp"
#include "cli/app_layer_commands.hpp"
#include "cli/backup_commands.hpp"
#include "cli/cli_output.hpp"
#include "cli/config_access.hpp"
#include "cli/config_commands.hpp"
#include "cli/key_commands.hpp"
#include "cli/remote_profile_commands.hpp"
#include "cli/status_command.hpp"
#include "util/terminal_text.hpp"
#include "validation/action_validation.hpp"

namespace zx {
namespace {

// Overloaded merges the lambdas into one visitor. With std::visit, a command alternative that no
// lambda accepts fails to compile.
template <typename... Ts>
struct Overloaded : Ts... {
  using Ts::operator()...;
};
// The deduction guide lets Overloaded be built from a braced list of lambdas.
template <typename... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

CliResult run_keys_set(const std::filesystem::path& dir, bool dry_run, const KeysSet& command) {
  // The argument is checked before the directory is touched.
  auto action = parse_action_arg(command.action);
  if (!action) return std::unexpected(std::move(action.error()));
  // The key rule is applied here: voice and mouse only on tap, and hold-only kinds only on hold.
  if (auto allowed = check_key_gesture(command.gesture, *action); !allowed)
    return std::unexpected(std::move(allowed.error()));
  return set_key_action(dir, dry_run, *action, command.key, command.gesture);
}

CliResult run_layers_set(const std::filesystem::path& dir, bool dry_run, const LayersSet& command) {
  auto action = parse_action_arg(command.action);
  if (!action) return std::unexpected(std::move(action.error()));
  if (auto allowed = check_layer_gesture(command.gesture, *action); !allowed) {
    return std::unexpected(std::move(allowed.error()));
  }
  // The app id is checked after the action, so a bad action is reported before a bad app id.
  auto app_id = normalize_app_id(command.app);
  if (!app_id) return std::unexpected(invalid_app_id(command.app, app_id.error()));
  return set_layer_override(dir, dry_run, *action, command.key, *app_id, command.name, command.gesture);
}

// Recognition reads only the file, before the configuration directory is touched.
CliResult run_import_backup(const std::filesystem::path& dir, bool dry_run,
                            const ConfigImportBackup& command) {
  auto document = read_import_document(command.file, command.replace);
  if (!document) return std::unexpected(std::move(document.error()));
  return import_backup_file(dir, dry_run, *document);
}

}  // namespace

CliResult dispatch_command(const Cli& cli) {
  // Resolved once and shared by every command; `actions kinds` ignores it.
  const std::filesystem::path dir = resolve_config_dir(cli.config_dir);
  const bool dry_run = cli.dry_run;
  return std::visit(
      Overloaded{
          [&](const StatusCommand&) { return run_status(dir); },
          [&](const RemotesList&) { return list_remotes(dir); },
          [&](const RemotesUse& c) { return use_remote(dir, dry_run, c.remote); },
          [&](const ProfilesList&) { return list_profiles(dir); },
          [&](const ProfilesUse& c) { return use_profile(dir, dry_run, c.profile); },
          [&](const KeysList&) { return list_keys(dir); },
          [&](const KeysSet& c) { return run_keys_set(dir, dry_run, c); },
          [&](const KeysClear& c) { return clear_key_action(dir, dry_run, c.key, c.gesture); },
          [&](const LayersList&) { return list_layers(dir); },
          [&](const LayersSet& c) { return run_layers_set(dir, dry_run, c); },
          [&](const LayersClear& c) { return clear_layer_override(dir, dry_run, c.app, c.key, c.gesture); },
          [&](const ActionsKinds&) { return CliResult(describe_action_kinds()); },
          [&](const ConfigValidate&) { return validate_config(dir); },
          [&](const ConfigMigrate&) { return migrate_config(dir, dry_run); },
          [&](const ConfigExportBackup& c) { return export_backup(dir, c.out, c.remote, dry_run); },
          [&](const ConfigImportBackup& c) { return run_import_backup(dir, dry_run, c); },
      },
      cli.command);
}

std::uint8_t run_cli(std::span<const std::string> args, std::ostream& out, std::ostream& err) {
  auto parsed = parse_command_line(args);
  // When the parser stops with its own output and status, no command runs.
  if (auto* exit = std::get_if<ParserExit>(&parsed)) {
    out << exit->out << std::flush;
    err << escape_terminal_controls(exit->err) << std::flush;  // may quote the arguments given
    return exit->status;
  }
  const Cli& cli = std::get<Cli>(parsed);
  CliResult outcome;
  // Only dispatch is inside the try; exceptions are turned into a kEnvironment outcome.
  try {
    outcome = dispatch_command(cli);
  } catch (const std::exception& e) {
    // Memory exhaustion and the like; a library never throws across its border.
    outcome = std::unexpected(make_cli_error(CliExit::kEnvironment, e.what(), ""));
  }
  // print_outcome picks text or JSON by cli.json and supplies the exit status.
  const PrintedOutcome printed = print_outcome(outcome, cli.json);
  out << printed.out << std::flush;
  err << printed.err << std::flush;
  return printed.status;
}

}  // namespace zx
