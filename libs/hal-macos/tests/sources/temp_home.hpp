/*
 * Gives one test its own HOME. The constructor names a folder after a prefix, the process id and
 * the current test's name, clears and creates it, saves the old HOME and points HOME at the
 * folder. The destructor puts HOME back and deletes the folder. Copying is deleted, so only one
 * object restores and removes it.
 */
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

namespace zx::testing {

// A fresh "HOME" for one test, named after it, restored and removed afterwards.
class TempHome {
 public:
  explicit TempHome(const std::string& prefix) {
    path_ = std::filesystem::temp_directory_path() /
            (prefix + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
    // An unset HOME leaves old_ empty, so the destructor unsets HOME instead of setting it.
    if (const char* old = std::getenv("HOME")) old_ = old;
    ::setenv("HOME", path_.c_str(), 1);
  }
  ~TempHome() {
    if (old_)
      ::setenv("HOME", old_->c_str(), 1);
    else
      ::unsetenv("HOME");
    std::error_code ignored;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(path_, ignored);
  }
  TempHome(const TempHome&) = delete;
  TempHome& operator=(const TempHome&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // The default data directory under it.
  std::filesystem::path data_dir() const { return path_ / "Library/Application Support/Zentravox"; }
  static std::string read(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }

 private:
  std::filesystem::path path_;
  std::optional<std::string> old_;
};

}  // namespace zx::testing
