/*
 * Builds a fresh CLI11 command tree for each parse, with a formatter that shows positionals as
 * <NAME>, adds required options to usage lines and repeats the global options in each subcommand's
 * help. Every option writes into one shared Fields record. After a successful parse, to_command
 * finds the leaf that ran and copies its fields into the CliCommand variant. Help, version, a bare
 * group, parse errors and exceptions derived from std::exception each become a ParserExit carrying
 * text and a status.
 */
#include "cli/command_tree.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <memory>
#include <sstream>
#include <vector>

#include <CLI/CLI.hpp>

#include "cli/cli_messages.hpp"
#include "util/utf8.hpp"

namespace zx {

// Inverse of to_gesture for the three enumerators.
std::string_view gesture_name(Gesture gesture) {
  switch (gesture) {
    case Gesture::kTap:
      return "tap";
    case Gesture::kDouble:
      return "double";
    case Gesture::kHold:
      return "hold";
  }
  // Reached only for a value outside the three enumerators, which then reads as "tap", just as
  // to_gesture treats unknown text.
  return "tap";
}

namespace {

using namespace std::string_literals;

// The groups that need a subcommand; bare_group answers with help only for these, so a lone
// "status" is not among them.
constexpr std::array<std::string_view, 6> kGroupNames = {"remotes", "profiles", "keys",
                                                         "layers",  "actions",  "config"};

// Positionals show in usage and help as their value name in angle brackets.
class CliFormatter : public CLI::Formatter {
 public:
  // A positional prints as its name upper-cased in angle brackets, e.g. "key" becomes "<KEY>";
  // every other option keeps the library's own formatting.
  std::string make_option_name(const CLI::Option* opt, bool is_positional) const override {
    if (is_positional) {
      std::string name = opt->get_name(true, false);
      std::transform(name.begin(), name.end(), name.begin(),
                     [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
      return "<" + name + ">";
    }
    return CLI::Formatter::make_option_name(opt, is_positional);
  }

  // Required options belong in the usage line, after the positionals: "... <KEY> --action ACTION".
  std::string make_usage(const CLI::App* app, std::string name) const override {
    // The required options go in front of the first newline of the library's usage text, or at its
    // end if there is none; for keys set the addition reads " --action ACTION".
    std::string usage = CLI::Formatter::make_usage(app, std::move(name));
    std::string required;
    for (const CLI::Option* opt :
         app->get_options([](const CLI::Option* o) { return o->nonpositional() && o->get_required(); })) {
      required += " " + opt->get_name(false, true) + " " + opt->get_type_name();
    }
    const std::size_t end = usage.find('\n');
    usage.insert(end == std::string::npos ? usage.size() : end, required);
    return usage;
  }

  // The global options work at every level, so every command's help lists them.
  std::string make_help(const CLI::App* app, std::string name, CLI::AppFormatMode mode) const override {
    std::string help = CLI::Formatter::make_help(app, std::move(name), mode);
    // Only a subcommand's own full help gets the extra group. In Sub mode the command is a section
    // of another help, and the root already lists the globals among its options.
    if (mode == CLI::AppFormatMode::Sub || app->get_parent() == nullptr) return help;
    const CLI::App* root = app;
    while (root->get_parent() != nullptr) root = root->get_parent();
    // The globals are found on the root by long name, since they are defined only there.
    const auto globals = root->get_options([](const CLI::Option* o) {
      return o->check_lname("json") || o->check_lname("dry-run") || o->check_lname("config-dir");
    });
    // The library's help ends in a newline, which is dropped so the group follows directly and one
    // newline ends the whole text.
    if (!help.empty() && help.back() == '\n') help.pop_back();
    return help + make_group(std::string(cli_text::kGlobalOptionsGroup), false, globals) + "\n";
  }
};

// Built once and shared. A validator accepts by returning an empty string, and any other string is
// the error text.
const CLI::Validator& utf8_text() {
  static const CLI::Validator validator(
      [](std::string& value) -> std::string {
        return is_valid_utf8(value) ? std::string() : "invalid UTF-8 in value"s;
      },
      "", "UTF8");
  return validator;
}

// Rejects an explicitly given empty value, e.g. --config-dir "" or --out "", which would otherwise
// pass as a path.
const CLI::Validator& non_empty_path() {
  static const CLI::Validator validator(
      [](std::string& value) -> std::string {
        return value.empty() ? "a value is required but none was supplied"s : ""s;
      },
      "", "NONEMPTY");
  return validator;
}

// Storage the parser writes into; turned into Cli once parsing succeeded.
struct Fields {
  // One record serves every command. Only one leaf is parsed per run, so members can be shared:
  // remote is written by both remotes use and export-backup --remote.
  bool json = false;
  bool dry_run = false;
  std::string config_dir;
  // gesture starts as "tap", so a command given no --gesture converts to Gesture::kTap.
  std::string remote, profile, key, gesture = "tap", action, app, name;
  std::string out, file;
  bool replace = false;
};

struct Tree {
  // Options hold references into fields, and the stored App and Option pointers point into root,
  // so a Tree is parsed where build_tree set it up.
  CLI::App root{std::string(cli_text::kRootDescription), std::string(cli_text::kProgramName)};
  Fields fields;
  CLI::App* status = nullptr;
  CLI::App *remotes = nullptr, *remotes_list = nullptr, *remotes_use = nullptr;
  CLI::App *profiles = nullptr, *profiles_list = nullptr, *profiles_use = nullptr;
  CLI::App *keys = nullptr, *keys_list = nullptr, *keys_set = nullptr, *keys_clear = nullptr;
  CLI::App *layers = nullptr, *layers_list = nullptr, *layers_set = nullptr, *layers_clear = nullptr;
  CLI::App *actions = nullptr, *actions_kinds = nullptr;
  CLI::App *config = nullptr, *config_validate = nullptr, *config_migrate = nullptr;
  CLI::App *config_export_backup = nullptr, *config_import_backup = nullptr;
  CLI::Option* config_dir_option = nullptr;
  CLI::Option* backup_remote_option = nullptr;
};

CLI::Option* add_text_positional(CLI::App* command, const std::string& name, std::string& target) {
  // Required, with an empty type name so usage shows only "<NAME>", and checked for valid UTF-8.
  return command->add_option(name, target)->required()->type_name("")->check(utf8_text());
}

CLI::Option* add_gesture(CLI::App* command, std::string& target) {
  // IsMember rejects every value except the three names; default_str supplies the default text
  // shown in help.
  return command->add_option("--gesture", target)
      ->type_name("GESTURE")
      ->default_str("tap")
      ->check(CLI::IsMember(std::vector<std::string>{"tap", "double", "hold"}));
}

CLI::Option* add_action(CLI::App* command, std::string& target) {
  // The parser only requires --action and checks its UTF-8; its JSON is not examined here.
  return command->add_option("--action", target)->required()->type_name("ACTION")->check(utf8_text());
}

void finish_group(CLI::App* group, std::string_view description) {
  // require_subcommand(1) makes the group need exactly one subcommand, so a bare group raises the
  // RequiredError that parse_command_line turns into that group's help.
  group->require_subcommand(1);
  group->description(std::string(description));
}

void build_tree(Tree& t) {
  CLI::App& root = t.root;
  root.formatter(std::make_shared<CliFormatter>());
  // fallthrough lets the parents match an option a subcommand does not know, so global options
  // also work after the command words, e.g. "keys list --json".
  root.fallthrough();
  root.set_version_flag("-V,--version",
                        std::string(cli_text::kProgramName) + " " + std::string(cli_text::kVersion));
  root.add_flag("--json", t.fields.json, std::string(cli_text::kJsonHelp));
  root.add_flag("--dry-run", t.fields.dry_run, std::string(cli_text::kDryRunHelp));
  // The pointer is kept so parse_command_line can tell a given --config-dir from an absent one by
  // count().
  t.config_dir_option =
      root.add_option("--config-dir", t.fields.config_dir, std::string(cli_text::kConfigDirHelp))
          ->type_name("DIR")
          ->check(non_empty_path());

  Fields& f = t.fields;
  // status is the only command under the root that has no subcommands of its own.
  t.status = root.add_subcommand("status", std::string(cli_text::kStatusDescription));

  t.remotes = root.add_subcommand("remotes");
  t.remotes_list = t.remotes->add_subcommand("list");
  t.remotes_use = t.remotes->add_subcommand("use");
  add_text_positional(t.remotes_use, "remote", f.remote);
  finish_group(t.remotes, cli_text::kRemotesDescription);

  t.profiles = root.add_subcommand("profiles");
  t.profiles_list = t.profiles->add_subcommand("list");
  t.profiles_use = t.profiles->add_subcommand("use");
  add_text_positional(t.profiles_use, "profile", f.profile);
  finish_group(t.profiles, cli_text::kProfilesDescription);

  t.keys = root.add_subcommand("keys");
  t.keys_list = t.keys->add_subcommand("list");
  t.keys_set = t.keys->add_subcommand("set");
  add_text_positional(t.keys_set, "key", f.key);
  add_gesture(t.keys_set, f.gesture);
  add_action(t.keys_set, f.action);
  t.keys_clear = t.keys->add_subcommand("clear");
  add_text_positional(t.keys_clear, "key", f.key);
  add_gesture(t.keys_clear, f.gesture);
  finish_group(t.keys, cli_text::kKeysDescription);

  t.layers = root.add_subcommand("layers");
  t.layers_list = t.layers->add_subcommand("list");
  t.layers_set = t.layers->add_subcommand("set");
  // The order of the positional calls sets the argument order, here "layers set <APP> <KEY>".
  add_text_positional(t.layers_set, "app", f.app);
  add_text_positional(t.layers_set, "key", f.key);
  add_gesture(t.layers_set, f.gesture);
  add_action(t.layers_set, f.action);
  // --name is optional; when it is left out, LayersSet receives an empty name.
  t.layers_set->add_option("--name", f.name)->type_name("NAME")->check(utf8_text());
  t.layers_clear = t.layers->add_subcommand("clear");
  add_text_positional(t.layers_clear, "app", f.app);
  add_text_positional(t.layers_clear, "key", f.key);
  add_gesture(t.layers_clear, f.gesture);
  finish_group(t.layers, cli_text::kLayersDescription);

  t.actions = root.add_subcommand("actions");
  t.actions_kinds = t.actions->add_subcommand("kinds");
  finish_group(t.actions, cli_text::kActionsDescription);

  t.config = root.add_subcommand("config");
  t.config_validate = t.config->add_subcommand("validate");
  t.config_migrate = t.config->add_subcommand("migrate");
  t.config_export_backup =
      t.config->add_subcommand("export-backup", std::string(cli_text::kExportBackupDescription));
  t.config_export_backup->add_option("--out", f.out, std::string(cli_text::kOutHelp))
      ->required()
      ->type_name("FILE")
      ->check(non_empty_path());
  // Kept so to_command can tell whether --remote was given at all.
  t.backup_remote_option =
      t.config_export_backup->add_option("--remote", f.remote, std::string(cli_text::kRemoteFilterHelp))
          ->type_name("REMOTE")
          ->check(utf8_text());
  t.config_import_backup =
      t.config->add_subcommand("import-backup", std::string(cli_text::kImportBackupDescription));
  t.config_import_backup->add_option("--file", f.file, std::string(cli_text::kFileHelp))
      ->required()
      ->type_name("FILE")
      ->check(non_empty_path());
  t.config_import_backup->add_flag("--replace", f.replace, std::string(cli_text::kReplaceHelp));
  finish_group(t.config, cli_text::kConfigDescription);

  // The root also needs exactly one subcommand, so a successful parse always has one chosen path.
  root.require_subcommand(1);
}

Gesture to_gesture(const std::string& text) {
  // Any other text gives tap, though IsMember has already limited the value to the three names.
  if (text == "double") return Gesture::kDouble;
  if (text == "hold") return Gesture::kHold;
  return Gesture::kTap;
}

CliCommand to_command(const Tree& t) {
  const Fields& f = t.fields;
  // Computed for every command, though only the set and clear commands of keys and layers use it.
  const Gesture g = to_gesture(f.gesture);
  // Leaves are checked one by one and the first parsed decides. StatusCommand is the remaining
  // case, since the root and each group require exactly one subcommand.
  if (t.remotes_list->parsed()) return RemotesList{};
  if (t.remotes_use->parsed()) return RemotesUse{f.remote};
  if (t.profiles_list->parsed()) return ProfilesList{};
  if (t.profiles_use->parsed()) return ProfilesUse{f.profile};
  if (t.keys_list->parsed()) return KeysList{};
  if (t.keys_set->parsed()) return KeysSet{f.key, g, f.action};
  if (t.keys_clear->parsed()) return KeysClear{f.key, g};
  if (t.layers_list->parsed()) return LayersList{};
  if (t.layers_set->parsed()) return LayersSet{f.app, f.key, g, f.action, f.name};
  if (t.layers_clear->parsed()) return LayersClear{f.app, f.key, g};
  if (t.actions_kinds->parsed()) return ActionsKinds{};
  if (t.config_validate->parsed()) return ConfigValidate{};
  if (t.config_migrate->parsed()) return ConfigMigrate{};
  if (t.config_export_backup->parsed()) {
    std::optional<std::string> remote;
    // count() separates an absent --remote, meaning the whole library, from any given value, even
    // an empty one.
    if (t.backup_remote_option->count() > 0) remote = f.remote;
    return ConfigExportBackup{std::filesystem::path(f.out), remote};
  }
  if (t.config_import_backup->parsed()) return ConfigImportBackup{std::filesystem::path(f.file), f.replace};
  return StatusCommand{};
}

// The group named by the first command word, when that word is the last argument: a group given
// nothing prints its help instead of an error.
CLI::App* bare_group(const Tree& t, std::span<const std::string> args) {
  // Words starting with '-' are skipped, and the value after --config-dir is skipped with it. The
  // first other word decides: "prog --json keys" gives the keys group, "prog keys list" gives
  // nullptr because "keys" is not last, and "prog status" gives nullptr because status is no
  // group.
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& word = args[i];
    if (word == "--config-dir") {
      ++i;
      continue;
    }
    if (!word.empty() && word[0] == '-') continue;
    if (i + 1 != args.size()) return nullptr;
    if (std::find(kGroupNames.begin(), kGroupNames.end(), word) == kGroupNames.end()) return nullptr;
    return t.root.get_subcommand(word);
  }
  // Also reached when every argument is an option.
  return nullptr;
}

// The deepest command the parser entered, and its full name for the usage line.
std::pair<const CLI::App*, std::string> deepest_command(const Tree& t) {
  // Starts at the root and follows the first chosen subcommand at each level, appending its name,
  // so a failed keys set yields the program name followed by " keys set".
  const CLI::App* current = &t.root;
  std::string name(cli_text::kProgramName);
  while (true) {
    auto chosen = current->get_subcommands();
    if (chosen.empty()) break;
    current = chosen.front();
    name += " " + current->get_name();
  }
  return {current, name};
}

}  // namespace

std::variant<Cli, ParserExit> parse_command_line(std::span<const std::string> args) {
  // A new tree per call, so no parse state carries over between calls.
  Tree tree;
  // A construction exception becomes status 2 with its text on standard error.
  try {
    build_tree(tree);
  } catch (const std::exception& e) {
    return ParserExit{2, "", std::string(e.what()) + "\n"};
  }
  // With no words at all, the top-level help goes to standard error with status 2 instead of a
  // missing-subcommand error.
  if (args.size() <= 1) {
    return ParserExit{2, "", tree.root.help()};
  }
  // The c_str pointers stay valid while args lives, which covers the whole parse.
  std::vector<const char*> argv;
  argv.reserve(args.size());
  for (const std::string& arg : args) argv.push_back(arg.c_str());
  try {
    tree.root.parse(static_cast<int>(argv.size()), argv.data());
  } catch (const CLI::Success& success) {
    std::ostringstream out, err;
    const int status = tree.root.exit(success, out, err);
    return ParserExit{static_cast<std::uint8_t>(status == 0 ? 0 : 2), out.str(), err.str()};
  } catch (const CLI::ParseError& error) {
    // A RequiredError for a bare group yields that group's help; every other parse error gets the
    // report below.
    if (dynamic_cast<const CLI::RequiredError*>(&error) != nullptr) {
      if (CLI::App* group = bare_group(tree, args)) {
        return ParserExit{2, "", group->help(std::string(cli_text::kProgramName))};
      }
    }
    // The usage shown is that of the deepest command the parse reached, e.g. keys set when its
    // --action was missing.
    const auto [command, name] = deepest_command(tree);
    std::string message = error.what();
    if (dynamic_cast<const CLI::RequiredError*>(&error) != nullptr) {
      // A word that names no subcommand is the better report than the missing subcommand.
      if (const auto extras = tree.root.remaining(true); !extras.empty())
        message = CLI::ExtrasError(extras).what();
    }
    // The report is an "error:" line, a blank line, the usage, and then a pointer to --help.
    std::string report = "error: " + message + "\n\n";
    // get_formatter returns the library's base formatter type; only a CLI::Formatter offers
    // make_usage, and without one the report has no usage part.
    if (auto formatter = std::dynamic_pointer_cast<CLI::Formatter>(command->get_formatter())) {
      report += formatter->make_usage(command, name);
    }
    report += "\nFor more information, try '--help'.\n";
    return ParserExit{2, "", std::move(report)};
  } catch (const std::exception& e) {
    // Any other exception from the parse becomes a plain error line with status 2.
    return ParserExit{2, "", "error: " + std::string(e.what()) + "\n"};
  }

  Cli cli;
  cli.json = tree.fields.json;
  cli.dry_run = tree.fields.dry_run;
  // config_dir stays empty unless --config-dir was given; resolve_config_dir, which takes this
  // optional, then picks the default.
  if (tree.config_dir_option->count() > 0) cli.config_dir = std::filesystem::path(tree.fields.config_dir);
  // Runs only after a successful parse, when exactly one leaf or status is marked parsed.
  cli.command = to_command(tree);
  return cli;
}

}  // namespace zx
