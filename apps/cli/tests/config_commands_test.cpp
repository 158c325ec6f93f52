// `config validate` and `config migrate` against the real file store.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "cli_test_support.hpp"

namespace zx::testing {
namespace {

using Config = CliProgramTest;

// Uses the program as built, with --config-dir set to a fresh temporary directory.
TEST_F(Config, ValidateReportsTheSourceAndCount) {
  ProgramRun run = cli({"config", "validate"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out,
            "{\n  \"mode\": \"offline\",\n  \"ok\": true,\n  \"remotes\": 0,\n  \"source\": null,\n  "
            "\"valid\": true\n}\n");
  // Validating a directory that does not exist succeeds with source null and 0 remotes, and does
  // not create the directory.
  EXPECT_FALSE(fs::exists(dir_));

  install("library.json", "remotes.json");
  auto answer = nlohmann::json::parse(cli({"config", "validate"}).out);
  // With the fixture copied in as remotes.json, source names that file and the count comes from
  // its remotes.
  EXPECT_EQ(answer["source"], "remotes.json");
  EXPECT_EQ(answer["remotes"], 2);
}

TEST_F(Config, ValidateOlderFiles) {
  install("learned-remotes.json");
  auto answer = nlohmann::json::parse(cli({"config", "validate"}).out);
  // A learned-remotes.json alone gives a null source but still counts its one remote. Once
  // profiles.json is added, source names that file instead.
  EXPECT_EQ(answer["source"], nullptr);
  EXPECT_EQ(answer["remotes"], 1);
  install("profiles.json");
  answer = nlohmann::json::parse(cli({"config", "validate"}).out);
  EXPECT_EQ(answer["source"], "profiles.json");
}

TEST_F(Config, ValidateOfABrokenFile) {
  // Each of these fails to load: text that is not JSON, empty text, a JSON array, an unsupported
  // version, cut-off text ending in 0xff bytes, and a remote without its other fields.
  const std::vector<std::string> broken = {
      "not json",
      "",
      "[]",
      "{\"version\": 3}",
      std::string("{\"version\":2,\"remotes\":[") + std::string(10, '\xff'),
      "{\"version\":2,\"remotes\":[{\"name\":\"x\"}]}"};
  for (const std::string& text : broken) {
    write("remotes.json", text);
    const auto before = snapshot();
    const ProgramRun run = cli({"--json", "config", "validate"});
    EXPECT_EQ(run.status, 5) << text;
    const auto answer = nlohmann::json::parse(run.out);
    // rfind(prefix, 0) == 0 is a starts-with test on the message.
    EXPECT_EQ(answer["error"]["message"].get<std::string>().rfind("无法读取配置：", 0), 0u);
    // The way out of a damaged file, not back to validate or a restore that meets the same file.
    EXPECT_EQ(answer["error"]["hint"].get<std::string>().rfind("remotes.json 已损坏，无法读取。", 0), 0u)
        << text;
    // Comparing snapshots shows that validate writes nothing and does not repair the file.
    EXPECT_EQ(snapshot(), before);
  }
}

TEST_F(Config, MigrateWritesTheCurrentDocumentFromOlderFiles) {
  install("profiles.json");
  install("learned-remotes.json");
  const auto old_profiles = read("profiles.json");
  ProgramRun run = cli({"--dry-run", "config", "migrate"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "配置已升级并校验通过（Schema v2）。\n");
  // A dry run prints the same success line but leaves remotes.json unwritten.
  EXPECT_FALSE(fs::exists(dir_ / "remotes.json"));

  run = cli({"config", "migrate"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "配置已升级并校验通过（Schema v2）。\n");
  const auto library = nlohmann::json::parse(read("remotes.json"));
  EXPECT_EQ(library["version"], 2);
  EXPECT_GE(library["remotes"].size(), 1u);
  // Migration reads the older files but leaves them in place and unchanged.
  EXPECT_EQ(read("profiles.json"), old_profiles);
  EXPECT_TRUE(fs::exists(dir_ / "learned-remotes.json"));
  EXPECT_EQ(nlohmann::json::parse(cli({"config", "validate"}).out)["source"], "remotes.json");

  // A second migrate, now starting from remotes.json, still succeeds and reports as many remotes
  // as the stored array holds.
  run = cli({"--json", "config", "migrate"});
  const auto answer = nlohmann::json::parse(run.out);
  EXPECT_EQ(answer["dry_run"], false);
  EXPECT_EQ(answer["remotes"], library["remotes"].size());
}

// With no directory at all, migrate creates remotes.json holding version 2 and an empty remotes
// array.
TEST_F(Config, MigrateOnAMissingDirectoryWritesTheEmptyLibrary) {
  const ProgramRun run = cli({"--json", "config", "migrate"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(nlohmann::json::parse(run.out)["remotes"], 0);
  const auto library = nlohmann::json::parse(read("remotes.json"));
  EXPECT_EQ(library["remotes"], nlohmann::json::array());
  EXPECT_EQ(library["version"], 2);
}

TEST_F(Config, MigrateOfABrokenFileChangesNothing) {
  write("remotes.json", "{ broken");
  const auto before = snapshot();
  const ProgramRun run = cli({"config", "migrate"});
  EXPECT_EQ(run.status, 5);
  // In text mode the read failure message comes first and the damaged-file hint follows on its own
  // line. The snapshot then shows that nothing changed.
  EXPECT_EQ(run.err.rfind("读取配置文件失败：", 0), 0u) << run.err;
  EXPECT_NE(run.err.find("\n提示：remotes.json 已损坏，无法读取。"), std::string::npos) << run.err;
  EXPECT_EQ(snapshot(), before);
}

}  // namespace
}  // namespace zx::testing
