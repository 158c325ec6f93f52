/*
 * Checks the revision helpers: sha256_hex against two fixed digests, "missing" when no file is
 * there, equality with what sha256sum prints for the same bytes, and an Io error carrying the
 * errno text when the path is not a readable file.
 */
#include "store/revision.hpp"
#include "base/errno_text.hpp"

#include "store_test_support.hpp"

#include <gtest/gtest.h>

namespace zx {
namespace {

using test::ScratchDir;

TEST(Revision, Sha256KnownVectors) {
  EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(Revision, EmptyDirectoryAnswersMissing) {
  ScratchDir dir;
  EXPECT_EQ(remotes_revision(dir.path()), "missing");
  EXPECT_EQ(chat_focus_revision(dir.path()), "missing");
  // A directory that does not exist also answers "missing", not an error.
  EXPECT_EQ(remotes_revision(dir / "not-there"), "missing");
}

// The revision must be what the standard tool prints for the same file, for text and binary content.
TEST(Revision, EqualsSha256sumOfTheFile) {
  ScratchDir dir;
  const std::string contents[] = {
      "{\n  \"version\": 2,\n  \"remotes\": [],\n  \"active\": \"\",\n  \"settings\": {}\n}",
      "客厅 遥控器 ✓",
      std::string("\0\xff\x01binary\n", 10),
      std::string(1 << 20, 'x'),
  };
  for (const auto& content : contents) {
    test::write_bytes(dir / "remotes.json", content);
    // The chat file gets one extra byte so its digest differs, and a mix-up of the two files would
    // fail.
    test::write_bytes(dir / "chat-focus.json", content + "!");
    const std::string tool_remotes =
        test::run_output({"/usr/bin/sha256sum", (dir / "remotes.json").string()});
    const std::string tool_chat =
        test::run_output({"/usr/bin/sha256sum", (dir / "chat-focus.json").string()});
    ASSERT_GE(tool_remotes.size(), 64u);
    // sha256sum prints the 64 hex digits and then the file name, so only the first 64 characters
    // are compared.
    EXPECT_EQ(remotes_revision(dir.path()).value(), tool_remotes.substr(0, 64));
    EXPECT_EQ(chat_focus_revision(dir.path()).value(), tool_chat.substr(0, 64));
  }
}

TEST(Revision, UnreadableFileIsIoError) {
  ScratchDir dir;
  // A directory named remotes.json exists, so reading it fails with EISDIR instead of counting as
  // missing.
  std::filesystem::create_directory(dir / "remotes.json");
  const auto revision = remotes_revision(dir.path());
  ASSERT_FALSE(revision);
  EXPECT_EQ(revision.error().kind, ConfigStoreError::Kind::Io);
  EXPECT_EQ(revision.error().text, errno_text(EISDIR));
}

}  // namespace
}  // namespace zx
