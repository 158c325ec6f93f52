/*
 * Checks parse_command_line, which takes the words of a command line (program name first) and
 * returns either a Cli or a ParserExit. A Cli holds the global flags (json, dry_run, config_dir)
 * and one command struct in a variant. A ParserExit holds out, err and a status. The tests cover
 * global options at any depth, defaults and the freedom to mix positionals and options, status 2
 * for each malformed line, and very long or unusual words.
 */
#include "cli/command_tree.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace zx {
namespace {

std::variant<Cli, ParserExit> parse(std::vector<std::string> words) {
  // parse_command_line expects the program name as the first word, as in argv, so the helper puts
  // one in front.
  words.insert(words.begin(), "zentravox-cli");
  return parse_command_line(words);
}

// Uses EXPECT rather than ASSERT because gtest's ASSERT macros only work in functions returning
// void. On a failure it returns a value-initialized T so the caller can go on.
template <typename T>
T command_of(std::vector<std::string> words) {
  auto parsed = parse(std::move(words));
  // The streamed message is only evaluated when the check fails, that is, when parsed holds a
  // ParserExit, so this std::get cannot throw.
  EXPECT_TRUE(std::holds_alternative<Cli>(parsed)) << std::get<ParserExit>(parsed).err;
  if (!std::holds_alternative<Cli>(parsed)) return T{};
  const Cli& cli = std::get<Cli>(parsed);
  EXPECT_TRUE(std::holds_alternative<T>(cli.command));
  return std::holds_alternative<T>(cli.command) ? std::get<T>(cli.command) : T{};
}

TEST(CommandTree, GlobalOptionsAtAnyLevel) {
  // Global options are collected before the group word, between group and leaf, and after the leaf
  // alike.
  auto parsed = parse({"keys", "--dry-run", "list", "--config-dir", "rel/dir", "--json"});
  ASSERT_TRUE(std::holds_alternative<Cli>(parsed));
  const Cli& cli = std::get<Cli>(parsed);
  EXPECT_TRUE(cli.json);
  EXPECT_TRUE(cli.dry_run);
  ASSERT_TRUE(cli.config_dir.has_value());
  // The directory is kept exactly as written, still relative; it is not resolved against the
  // working directory.
  EXPECT_EQ(*cli.config_dir, std::filesystem::path("rel/dir"));
  EXPECT_TRUE(std::holds_alternative<KeysList>(cli.command));

  auto plain = parse({"status"});
  ASSERT_TRUE(std::holds_alternative<Cli>(plain));
  EXPECT_FALSE(std::get<Cli>(plain).json);
  EXPECT_FALSE(std::get<Cli>(plain).config_dir.has_value());
}

TEST(CommandTree, DefaultsAndOrderOfWords) {
  // The key positional may follow the options. The gesture defaults to tap, and the action stays
  // raw text, not yet parsed as JSON.
  const KeysSet set = command_of<KeysSet>({"keys", "set", "--action", "{}", "A"});
  EXPECT_EQ(set.key, "A");
  EXPECT_EQ(set.gesture, Gesture::kTap);
  EXPECT_EQ(set.action, "{}");
  EXPECT_EQ(command_of<KeysSet>({"keys", "set", "A", "--gesture", "hold", "--action", "\"x\""}).gesture,
            Gesture::kHold);
  EXPECT_EQ(command_of<KeysClear>({"keys", "clear", "--gesture", "double", "B"}).gesture, Gesture::kDouble);

  const LayersSet layer = command_of<LayersSet>({"layers", "set", "com.a.b", "--action", "{}", "K"});
  EXPECT_EQ(layer.app, "com.a.b");
  EXPECT_EQ(layer.key, "K");
  EXPECT_EQ(layer.name, "");
  // An omitted --name and an explicit empty --name both give "", so the two cannot be told apart
  // afterwards.
  EXPECT_EQ(command_of<LayersSet>({"layers", "set", "a", "k", "--action", "{}", "--name", ""}).name, "");
  EXPECT_EQ(command_of<LayersSet>({"layers", "set", "a", "k", "--action", "{}", "--name", "名"}).name, "名");
  const LayersClear clear =
      command_of<LayersClear>({"layers", "clear", "exe:a.exe", "k", "--gesture", "hold"});
  EXPECT_EQ(clear.app, "exe:a.exe");
  EXPECT_EQ(clear.gesture, Gesture::kHold);

  // An empty positional is accepted as a remote id at this stage.
  EXPECT_EQ(command_of<RemotesUse>({"remotes", "use", ""}).remote, "");
  EXPECT_EQ(command_of<ProfilesUse>({"profiles", "use", "游戏"}).profile, "游戏");
  command_of<ActionsKinds>({"actions", "kinds", "--json"});
  command_of<ConfigValidate>({"config", "validate"});
  command_of<ConfigMigrate>({"--dry-run", "config", "migrate"});
  const ConfigExportBackup all =
      command_of<ConfigExportBackup>({"config", "export-backup", "--out", "b.json"});
  EXPECT_EQ(all.out, "b.json");
  // Without --remote the optional stays empty (the whole library). The next line shows that
  // --remote "" gives a present but empty value.
  EXPECT_FALSE(all.remote);
  EXPECT_EQ(command_of<ConfigExportBackup>({"config", "export-backup", "--remote", "", "--out", "b"}).remote,
            "");
  EXPECT_TRUE(
      command_of<ConfigImportBackup>({"config", "import-backup", "--file", "b", "--replace"}).replace);
  EXPECT_FALSE(command_of<ConfigImportBackup>({"config", "import-backup", "--file", "b"}).replace);
  command_of<StatusCommand>({"status"});
}

// Covered here: a global option with no command, a group with no leaf, an extra positional, a
// gesture in the wrong case, a repeated option, a missing key, an action that is not valid UTF-8,
// a name holding an encoded surrogate, a missing or empty --out or --file, a bare file name
// instead of --file, and --config-dir with no value.
TEST(CommandTree, ParseFailuresEndWithStatus2) {
  const std::vector<std::vector<std::string>> cases = {
      {"--json"},
      {"keys", "--json"},
      {"keys", "list", "x"},
      {"keys", "set", "A", "--action", "{}", "--gesture", "HOLD"},
      {"keys", "set", "A", "--action", "{}", "--gesture", "tap", "--gesture", "hold"},
      {"layers", "set", "app", "--action", "{}"},
      {"layers", "set", "app", "key", "--action", "\xc3"},
      {"layers", "set", "app", "key", "--action", "{}", "--name", "\xed\xa0\x80"},
      {"remotes", "use", "a", "b"},
      {"status", "extra"},
      {"config", "export-backup"},
      {"config", "export-backup", "--out", ""},
      {"config", "import-backup", "b.json"},
      {"config", "import-backup", "--file", ""},
      {"actions"},
      {"--config-dir"},
  };
  for (const auto& words : cases) {
    auto parsed = parse(words);
    ASSERT_TRUE(std::holds_alternative<ParserExit>(parsed)) << words.front();
    EXPECT_EQ(std::get<ParserExit>(parsed).status, 2);
    EXPECT_EQ(std::get<ParserExit>(parsed).out, "");
    EXPECT_FALSE(std::get<ParserExit>(parsed).err.empty());
  }
}

TEST(CommandTree, HugeAndOddWordsDoNotCrash) {
  // A 1 MiB key passes through unchanged.
  const std::string huge(1 << 20, 'k');
  EXPECT_EQ(command_of<KeysClear>({"keys", "clear", huge}).key, huge);
  // "--" ends option parsing, so "-x" is taken as the key and not as an option.
  EXPECT_EQ(command_of<KeysClear>({"keys", "clear", "--", "-x"}).key, "-x");
  // A key with an embedded NUL (length 3) still parses.
  auto parsed = parse({"keys", "set", std::string("A\0B", 3), "--action", "{}"});
  EXPECT_TRUE(std::holds_alternative<Cli>(parsed));
}

}  // namespace
}  // namespace zx
