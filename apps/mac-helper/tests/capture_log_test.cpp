/*
 * Tests the capture log and the installation check on files in a scratch folder, with the required
 * owner set to the test's own effective uid so ownership checks can pass without root. The log
 * cases cover stamping, folder and file modes, rotation at the size limit, and refusal to write
 * through a link, a group-writable folder or a folder of another owner. The install-check cases
 * walk a table of name, wanted type, owner and expected result.
 */
#include "mac_helper/capture_log.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "helper_test_support.hpp"
#include "mac_helper/install_check.hpp"

namespace zx {
namespace {

using zx::testing::file_text;
using zx::testing::ScratchDir;
using zx::testing::write_file;

// log is constructed with config before the body sets the folder, owner and clock, and the tests
// below expect the log to follow those later settings.
struct LogRig {
  ScratchDir scratch;
  HelperConfig config;
  CaptureLog log{config};
  LogRig() {
    config.log_dir = scratch / "Logs";
    config.owner_uid = ::geteuid();
    // A fixed wall clock makes every stamp "1767000000.042": the seconds, a dot, then the
    // milliseconds.
    config.wall_ms = [] { return std::int64_t{1'767'000'000'042}; };
  }
};

TEST(CaptureLog, StampsLinesAndCreatesTheFolder) {
  LogRig rig;
  rig.log.append_capture_log("helper started");
  rig.log.append_capture_log("");
  // An empty message still makes a line: stamp, space and line feed.
  EXPECT_EQ(file_text(rig.config.log_path()), "1767000000.042 helper started\n1767000000.042 \n");
  struct stat status {};
  ASSERT_EQ(::stat(rig.config.log_dir.c_str(), &status), 0);
  // The created folder is expected at 0755 and the log at 0644, neither group- nor other-writable.
  EXPECT_EQ(status.st_mode & 0777, 0755u);
  ASSERT_EQ(::stat(rig.config.log_path().c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0644u);
  // 5 ms gives "0.005", three digits of milliseconds; a negative time gives an empty stamp.
  EXPECT_EQ(capture_log_stamp(5), "0.005");
  EXPECT_EQ(capture_log_stamp(-1), "");
}

TEST(CaptureLog, MovesAsideAboveOneMebibyte) {
  LogRig rig;
  std::filesystem::create_directories(rig.config.log_dir);
  write_file(rig.config.log_path(), std::string(1'048'576, 'a'));
  rig.log.append_capture_log("kept");  // exactly 1 MiB is not over the limit
  EXPECT_FALSE(std::filesystem::exists(rig.config.log_path() + ".1"));
  // The appended line is 20 bytes: a 14-character stamp, a space, "kept" and a line feed.
  EXPECT_EQ(std::filesystem::file_size(rig.config.log_path()), 1'048'576u + 20u);
  // One byte over the limit: the full log now replaces the earlier ".1" and the new line starts a
  // fresh log.
  write_file(rig.config.log_path(), std::string(1'048'577, 'b'));
  write_file(rig.config.log_path() + ".1", "older");
  rig.log.append_capture_log("fresh");
  EXPECT_EQ(file_text(rig.config.log_path()), "1767000000.042 fresh\n");
  EXPECT_EQ(file_text(rig.config.log_path() + ".1"), std::string(1'048'577, 'b'));
}

TEST(CaptureLog, NeverWritesThroughAnUnsafeFolderOrLink) {
  {
    LogRig rig;  // a symbolic link in place of the log
    std::filesystem::create_directories(rig.config.log_dir);
    write_file(rig.scratch / "target", "");
    std::filesystem::create_symlink(rig.scratch / "target", rig.config.log_path());
    rig.log.append_capture_log("x");
    // The target stays empty, so nothing was written through the link.
    EXPECT_EQ(file_text(rig.scratch / "target"), "");
  }
  {
    LogRig rig;  // a large symbolic link is not moved aside either
    std::filesystem::create_directories(rig.config.log_dir);
    write_file(rig.scratch / "target", std::string(1'048'577, 'c'));
    std::filesystem::create_symlink(rig.scratch / "target", rig.config.log_path());
    rig.log.append_capture_log("x");
    // No rotation happens through a link, even when its target is over the size limit.
    EXPECT_FALSE(std::filesystem::exists(rig.config.log_path() + ".1"));
  }
  {
    LogRig rig;  // a group-writable folder
    std::filesystem::create_directories(rig.config.log_dir);
    ::chmod(rig.config.log_dir.c_str(), 0775);
    rig.log.append_capture_log("x");
    EXPECT_FALSE(std::filesystem::exists(rig.config.log_path()));
  }
  {
    LogRig rig;  // a folder of another owner
    // With the required owner one above the test's uid, no folder the test can make matches, so no
    // log appears.
    rig.config.owner_uid = ::geteuid() + 1;
    rig.log.append_capture_log("x");
    EXPECT_FALSE(std::filesystem::exists(rig.config.log_path()));
  }
}

TEST(InstallCheck, OnlyOwnedUnwritableFilesOfTheWantedTypePass) {
  ScratchDir scratch;
  const unsigned me = ::geteuid();
  write_file(scratch / "file", "x");
  ::chmod((scratch / "file").c_str(), 0755);
  std::filesystem::create_directory(scratch / "dir");
  ::chmod((scratch / "dir").c_str(), 0755);
  write_file(scratch / "group", "x");
  ::chmod((scratch / "group").c_str(), 0775);
  write_file(scratch / "other", "x");
  ::chmod((scratch / "other").c_str(), 0646);
  std::filesystem::create_symlink(scratch / "file", scratch / "link");
  std::filesystem::create_directory_symlink(scratch / "dir", scratch / "dirlink");
  struct Case {
    std::string name;
    bool directory;
    unsigned owner;
    bool passes;
  };
  // Links fail even when they point at a passing file or folder, 0775 fails on group write, 0646
  // on other write, and a missing path or wrong owner fails too.
  const Case cases[] = {
      {"file", false, me, true},      {"dir", true, me, true},      {"file", true, me, false},
      {"dir", false, me, false},      {"group", false, me, false},  {"other", false, me, false},
      {"link", false, me, false},     {"dirlink", true, me, false}, {"missing", false, me, false},
      {"file", false, me + 1, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(check_root_owned(scratch / c.name, c.directory, c.owner), c.passes)
        << c.name << " " << c.directory;
  }
}

}  // namespace
}  // namespace zx
