#pragma once

// A temporary configuration directory, fixtures copied into it, and runs of the built program.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "program_runner.hpp"

namespace zx::testing {

namespace fs = std::filesystem;

inline fs::path fixture_path(const std::string& name) {
  return fs::path(ZX_TEST_DIR) / "fixtures" / name;
}

class CliProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() /
            ("zx-cli-" + std::to_string(::getpid()) + "-" + std::to_string(std::random_device{}()));
    fs::create_directories(root_);
    dir_ = root_ / "config";
  }
  void TearDown() override {
    std::error_code ignored;
    fs::permissions(root_, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(root_, ignored);
  }

 public:
  // Runs the program with --config-dir pointing at the test's directory, placed first.
  ProgramRun cli(std::vector<std::string> args) {
    args.insert(args.begin(), {"--config-dir", dir_.string()});
    return run_program(ZX_CLI_PROGRAM, args, root_);
  }
  ProgramRun raw(const std::vector<std::string>& args,
                 const std::map<std::string, std::optional<std::string>>& env = {}) {
    return run_program(ZX_CLI_PROGRAM, args, root_, env);
  }

  // Copies a fixture file into the configuration directory under `as` (default: its own name).
  void install(const std::string& fixture, const std::string& as = {}) {
    fs::create_directories(dir_);
    fs::copy_file(fixture_path(fixture), dir_ / (as.empty() ? fs::path(fixture).filename().string() : as),
                  fs::copy_options::overwrite_existing);
  }
  void write(const std::string& name, const std::string& text) {
    fs::create_directories(dir_);
    std::ofstream(dir_ / name, std::ios::binary) << text;
  }
  std::string read(const std::string& name) const { return read_whole_file(dir_ / name); }

  // Every file of the directory with its bytes; the empty lock file, which any reader may create, aside.
  std::map<std::string, std::string> snapshot() const {
    std::map<std::string, std::string> files;
    if (!fs::exists(dir_)) return files;
    for (const auto& entry : fs::directory_iterator(dir_)) {
      if (entry.path().filename() == ".zentravox-commit.lock") continue;
      files[entry.path().filename().string()] =
          entry.is_regular_file() ? read_whole_file(entry.path()) : "<dir>";
    }
    return files;
  }

  fs::path root_;
  fs::path dir_;
};

}  // namespace zx::testing
