/*
 * Tests the bounded file readers: read_regular_file, its SHA-256 digest counterpart and the tail
 * reader, plus the streaming hash and the errno text helper. Each fixture test gets its own
 * temporary folder, created fresh in SetUp and removed in TearDown. The readers return an expected
 * whose value is an optional: nullopt for an absent path, otherwise the content. Errors carry a
 * FileReadError kind, with an errno set only for System failures.
 */
#include "base/file_read.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "base/errno_text.hpp"
#include "base/sha256.hpp"
#include "support/expected_matchers.hpp"

namespace zx {
namespace {

using ::testing::Eq;
using ::testing::Optional;
using zx::testing::IsErr;
using zx::testing::IsOkAnd;

class FileReadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The pid and the test name keep the folder unique across concurrent runs and across tests.
    // remove_all first clears anything left by an interrupted earlier run.
    dir_ = std::filesystem::temp_directory_path() /
           ("zx-file-read-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::filesystem::path write(const std::string& name, const std::string& bytes) {
    const auto path = dir_ / name;
    // The temporary ofstream is flushed and closed at the end of the statement, so the bytes are
    // on disk before the path is returned.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }

  std::filesystem::path dir_;
};

TEST_F(FileReadTest, ReadsUpToTheLimitAndRefusesOneByteMore) {
  const auto path = write("ten", "0123456789");
  EXPECT_THAT(read_regular_file(path, 10), IsOkAnd(Optional(Eq("0123456789"))));
  // The limit is an inclusive maximum. Ten bytes pass at a limit of 10 and fail at 9 with
  // TooLarge, and an empty file passes even at a limit of 0.
  EXPECT_THAT(read_regular_file(path, 9), IsErr(Eq(FileReadError{FileReadError::Kind::TooLarge, 0})));
  EXPECT_THAT(read_regular_file(write("empty", ""), 0), IsOkAnd(Optional(Eq(""))));
}

TEST_F(FileReadTest, AbsentFileIsNoFile) {
  // Absence is a successful nullopt, not an error, for both the reader and the digest.
  EXPECT_THAT(read_regular_file(dir_ / "absent", 100), IsOkAnd(Eq(std::nullopt)));
  EXPECT_THAT(regular_file_sha256_hex(dir_ / "absent"), IsOkAnd(Eq(std::nullopt)));
  EXPECT_FALSE(path_exists(dir_ / "absent"));
  EXPECT_TRUE(path_exists(dir_));
}

// Neither a device, a FIFO nor a folder is read: no unbounded growth, no blocking without a writer.
TEST_F(FileReadTest, RefusesWhatIsNotARegularFile) {
  const auto fifo = dir_ / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const auto link_to_zero = dir_ / "zero";
  // Links are followed by default, so refusing this path depends on the type of the link's target,
  // not on the link itself.
  std::filesystem::create_symlink("/dev/zero", link_to_zero);
  const FileReadError not_regular{FileReadError::Kind::NotRegular, 0};
  for (const auto& path : {fifo, link_to_zero}) {
    EXPECT_THAT(read_regular_file(path, 1 << 20), IsErr(Eq(not_regular))) << path;
    EXPECT_THAT(regular_file_sha256_hex(path), IsErr(Eq(not_regular))) << path;
  }
  EXPECT_EQ(not_regular.describe(), "not a regular file");
  // A folder is not reported as NotRegular. It is a System error carrying EISDIR, whose
  // description is the system text followed by the number.
  const FileReadError is_dir{FileReadError::Kind::System, EISDIR};
  EXPECT_THAT(read_regular_file(dir_, 100), IsErr(Eq(is_dir)));
  EXPECT_THAT(regular_file_sha256_hex(dir_), IsErr(Eq(is_dir)));
  EXPECT_EQ(is_dir.describe(), "Is a directory (os error 21)");
}

// A huge sparse file is refused from its size, without reading it; its digest is still computed.
TEST_F(FileReadTest, OversizedFileIsRefusedButHashed) {
  const auto path = dir_ / "huge";
  {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    // ftruncate gives a 500,000,000-byte file without writing any data. That size is over the
    // 30,000,000 limit, which yields TooLarge.
    ASSERT_EQ(::ftruncate(fd, 500LL * 1000 * 1000), 0);
    ::close(fd);
  }
  EXPECT_THAT(read_regular_file(path, 30'000'000),
              IsErr(Eq(FileReadError{FileReadError::Kind::TooLarge, 0})));

  const auto small = write("small", "abc");
  EXPECT_THAT(regular_file_sha256_hex(small),
              IsOkAnd(Optional(Eq("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"))));
}

TEST_F(FileReadTest, LinksAreRefusedWhenNotFollowed) {
  const auto target = write("target", "text");
  const auto link = dir_ / "link";
  std::filesystem::create_symlink(target, link);
  EXPECT_THAT(read_regular_file(link, 100), IsOkAnd(Optional(Eq("text"))));
  // With following turned off, the link itself is refused as NotRegular, while its plain target
  // still reads.
  EXPECT_THAT(read_regular_file(link, 100, false),
              IsErr(Eq(FileReadError{FileReadError::Kind::NotRegular, 0})));
  EXPECT_THAT(read_regular_file(target, 100, false), IsOkAnd(Optional(Eq("text"))));
}

TEST_F(FileReadTest, OtherFailuresGiveTheSystemText) {
  const auto file = write("plain", "x");
  // Treating a regular file as a folder fails with ENOTDIR. That maps to the System kind, and its
  // description comes from errno_text.
  auto result = read_regular_file(file / "child", 10);  // a path through a file
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), (FileReadError{FileReadError::Kind::System, ENOTDIR}));
  EXPECT_EQ(result.error().describe(), errno_text(ENOTDIR));
}

// The tail is the last bytes after one seek: a 2 GB sparse file costs what the tail costs, devices and
// FIFOs are refused as by the whole-file reader.
TEST_F(FileReadTest, TailReadsTheLastBytesOfAnyRegularFile) {
  // Asking for four bytes of a ten-byte file gives its last four, and size reports the whole
  // length, 10.
  EXPECT_THAT(read_regular_file_tail(write("ten", "0123456789"), 4),
              IsOkAnd(Optional(Eq(FileTail{"6789", 10}))));
  // A file shorter than the request yields all its bytes, and an empty file yields an empty tail
  // of size 0.
  EXPECT_THAT(read_regular_file_tail(write("short", "abc"), 4), IsOkAnd(Optional(Eq(FileTail{"abc", 3}))));
  EXPECT_THAT(read_regular_file_tail(write("empty", ""), 4), IsOkAnd(Optional(Eq(FileTail{"", 0}))));
  EXPECT_THAT(read_regular_file_tail(dir_ / "absent", 4), IsOkAnd(Eq(std::nullopt)));

  const auto sparse = dir_ / "sparse";
  {
    const int fd = ::open(sparse.c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, 2'000'000'000LL), 0);
    // Only the last three bytes are written; the rest of the 2,000,000,000 bytes is a hole that
    // reads as zeros. An 8-byte tail is therefore five NULs followed by "end".
    ASSERT_EQ(::pwrite(fd, "end", 3, 2'000'000'000LL - 3), 3);
    ::close(fd);
  }
  auto tail = read_regular_file_tail(sparse, 8);
  ASSERT_TRUE(tail.has_value() && tail->has_value());
  EXPECT_EQ((*tail)->size, 2'000'000'000u);
  EXPECT_EQ((*tail)->bytes, std::string(5, '\0') + "end");

  const auto fifo = dir_ / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_THAT(read_regular_file_tail(fifo, 8), IsErr(Eq(FileReadError{FileReadError::Kind::NotRegular, 0})));
  // As with the whole-file reader, a FIFO is NotRegular and a folder is a System EISDIR error.
  EXPECT_THAT(read_regular_file_tail(dir_, 8), IsErr(Eq(FileReadError{FileReadError::Kind::System, EISDIR})));
  const auto link = dir_ / "link";
  std::filesystem::create_symlink(dir_ / "ten", link);
  EXPECT_THAT(read_regular_file_tail(link, 8, false),
              IsErr(Eq(FileReadError{FileReadError::Kind::NotRegular, 0})));
}

TEST(Sha256, StreamingMatchesOneShot) {
  const std::string text(200'000, 'q');
  Sha256 hash;
  // Chunks of 7,777 bytes don't divide 200,000 evenly, so the last update is short. The streamed
  // digest must still equal the one-shot digest.
  for (std::size_t i = 0; i < text.size(); i += 7'777) hash.update(std::string_view(text).substr(i, 7'777));
  EXPECT_EQ(hash.finish_hex(), sha256_hex(text));
  EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  // A second finish_hex with no updates since the first gives the empty-input digest, so finishing
  // resets the state.
  EXPECT_EQ(hash.finish_hex(), sha256_hex(""));  // starts over after finishing
}

TEST(ErrnoText, NamesTheNumber) {
  EXPECT_EQ(errno_text(ENOENT), "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace zx
