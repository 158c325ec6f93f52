/*
 * Tests the BLE log writer, the hex preview and the per-handle notification trace against log
 * files in a scratch directory. Lines from append_ble_log are checked for a timestamp, escaped
 * control bytes, 0600 permissions and rotation at 2 MiB. NotificationTrace is checked for its
 * limit of twenty lines per second per handle and for the summary of suppressed lines, written
 * once the second has passed or the trace is destroyed. It is also checked for its optional raw
 * dump, named by an environment variable.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cctype>
#include <cstdlib>
#include <fstream>

#include "log/ble_log.hpp"
#include "log/notification_trace.hpp"
#include "support/ble_rig.hpp"
#include "support/fake_clock.hpp"

namespace zx {
namespace {

using Bytes = std::vector<std::uint8_t>;
using ::testing::ElementsAre;

// "<digits>.<decimals digits><rest>" with exactly `decimals` digits after the point.
bool stamped(const std::string& line, std::size_t decimals, std::string_view rest) {
  // Needs at least one digit before the point, exactly `decimals` digits after it, then `rest`
  // verbatim; "1718000000.123 x" matches with 3 and " x".
  const auto dot = line.find('.');
  if (dot == std::string::npos || dot == 0) return false;
  for (std::size_t i = 0; i < dot; ++i)
    if (!std::isdigit(static_cast<unsigned char>(line[i]))) return false;
  for (std::size_t i = dot + 1; i <= dot + decimals; ++i)
    if (i >= line.size() || !std::isdigit(static_cast<unsigned char>(line[i]))) return false;
  return std::string_view(line).substr(dot + 1 + decimals) == rest;
}

unsigned mode_of(const std::filesystem::path& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  // Keeps only the permission bits; if stat fails, the zeroed struct gives 0.
  return st.st_mode & 0777;
}

TEST(BleLog, LinesAreStampedPrivateAndCannotForgeLines) {
  testing::ScratchDir dir;
  const auto log = ble_log_path(dir.path());
  EXPECT_EQ(log, dir.path() / "logs" / "ble-direct.log");
  append_ble_log(log, "dongle bd_addr=66:55:44:33:22:11");
  // The embedded newline and byte 0x01 are written as \x0A and \x01, so this stays one line and no
  // third line appears.
  append_ble_log(log, "name\n1718000000.000 forged\x01");
  std::ifstream in(log);
  std::string first, second, third;
  std::getline(in, first);
  std::getline(in, second);
  EXPECT_TRUE(stamped(first, 3, " dongle bd_addr=66:55:44:33:22:11")) << first;
  EXPECT_TRUE(stamped(second, 3, " name\\x0A1718000000.000 forged\\x01")) << second;
  EXPECT_FALSE(std::getline(in, third));
  EXPECT_EQ(mode_of(log), 0600u);
}

// The log may show a keyboard's keys: a log found with wider permissions is made private at the next line.
TEST(BleLog, AnExistingLogBecomesPrivate) {
  // Each found mode, including one already private, ends at 0600 after a single append.
  for (const unsigned found : {0644u, 0666u, 0640u, 0600u}) {
    testing::ScratchDir dir;
    const auto log = ble_log_path(dir.path());
    std::filesystem::create_directories(log.parent_path());
    { std::ofstream(log) << "1718000000.000 older line\n"; }
    ASSERT_EQ(::chmod(log.c_str(), found), 0);
    append_ble_log(log, "next");
    EXPECT_EQ(mode_of(log), 0600u) << std::oct << found;
  }
}

TEST(BleLog, RotatesAtTwoMebibytes) {
  // A file of exactly 2 MiB is moved to .1 before the append, leaving only the new line; one byte
  // less is appended to in place.
  for (const std::size_t size : {2'097'152u, 2'097'151u}) {
    testing::ScratchDir dir;
    const auto log = ble_log_path(dir.path());
    std::filesystem::create_directories(log.parent_path());
    { std::ofstream(log) << std::string(size, 'x'); }
    append_ble_log(log, "next");
    const auto rotated = std::filesystem::path(log.string() + ".1");
    if (size == 2'097'152u) {
      ASSERT_TRUE(std::filesystem::exists(rotated));
      EXPECT_EQ(std::filesystem::file_size(rotated), size);
      EXPECT_THAT(testing::log_texts(log), ElementsAre("next"));
    } else {
      EXPECT_FALSE(std::filesystem::exists(rotated));
      EXPECT_GT(std::filesystem::file_size(log), size);
    }
  }
}

TEST(BleLog, HexPreviewCutsWithAnEllipsis) {
  const Bytes thirty(30, 0xAB);
  std::string expected;
  for (int i = 0; i < 24; ++i) expected += "ab";
  // At most `limit` bytes become two lowercase hex digits each, with an ellipsis when bytes were
  // cut; a limit of 0 on non-empty input gives the ellipsis alone.
  EXPECT_EQ(hex_preview(thirty, 24), expected + "…");
  EXPECT_EQ(hex_preview(Bytes(24, 0xAB), 24), expected);
  EXPECT_EQ(hex_preview(Bytes{}, 24), "");
  EXPECT_EQ(hex_preview(Bytes{1, 2}, 0), "…");
  EXPECT_EQ(hex_preview(Bytes{0x0F, 0xA0}, 5), "0fa0");
}

class NotificationTraceTest : public ::testing::Test {
 protected:
  std::vector<std::string> lines() const { return testing::log_texts(ble_log_path(dir.path())); }
  testing::ScratchDir dir;
  testing::FakeClock clock;
};

TEST_F(NotificationTraceTest, TwentyLinesASecondPerHandleThenASummary) {
  {
    NotificationTrace trace(ble_log_path(dir.path()), clock);
    // 25 lines in half a second: 20 are written and 5 counted, at 3 bytes each, 15 bytes. Moving
    // the clock to one second after the first line opens a new window for 0x002A. That window
    // first writes the summary and then the line: 20 + 1 + 2 lines.
    for (int i = 0; i < 25; ++i) {
      trace.trace(0x002A, 1, Bytes{0x01, 0x02, 0x03});
      clock.advance(20);  // 25 in half a second
    }
    trace.trace(0x0030, std::nullopt, Bytes{0x09});  // another handle has its own window
    clock.set(clock.now_ms() - 500 + 1000);          // one second after the first
    trace.trace(0x002A, 1, Bytes{0x04});
  }
  const auto all = lines();
  ASSERT_EQ(all.size(), 20u + 1u + 2u);
  EXPECT_EQ(all[0], "ntf h=0x002A rid=1 len=3 010203");
  EXPECT_EQ(all[20], "ntf h=0x0030 rid=- len=1 09");
  EXPECT_EQ(all[21], "ntf h=0x002A +5 more (15 bytes) in the same second");
  EXPECT_EQ(all[22], "ntf h=0x002A rid=1 len=1 04");
}

TEST_F(NotificationTraceTest, SuppressedLinesAreSummedUpWhenTheConnectionEnds) {
  {
    NotificationTrace trace(ble_log_path(dir.path()), clock);
    // 22 lines at one instant: 20 are written and 2 suppressed at 30 bytes each. 999 ms later is
    // still that second, so a 1-byte line is suppressed too: +3, 61 bytes. The sum is written when
    // the trace is destroyed at the end of the block, and the preview shows 24 of the 30 bytes.
    for (int i = 0; i < 22; ++i) trace.trace(0x0040, 2, Bytes(30, 0xEE));
    clock.advance(999);
    trace.trace(0x0040, 2, Bytes(1, 0xEE));  // still the same second
  }
  const auto all = lines();
  ASSERT_EQ(all.size(), 21u);
  EXPECT_EQ(all[0], "ntf h=0x0040 rid=2 len=30 " + std::string(48, 'e') + "…");
  EXPECT_EQ(all[20], "ntf h=0x0040 +3 more (61 bytes) in the same second");
}

TEST_F(NotificationTraceTest, TheRawDumpIsPrivateAndSkippedWhenItCannotBeOpened) {
  const auto raw = dir.path() / "raw.txt";
  ::setenv("ZENTRAVOX_BLE_SNIFF_RAW", raw.c_str(), 1);
  {
    NotificationTrace trace(ble_log_path(dir.path()), clock);
    // The raw dump line has a four-decimal timestamp, the handle in lowercase hex and the whole
    // payload.
    trace.trace(0x002A, 1, Bytes{0xDE, 0xAD});
  }
  std::ifstream in(raw);
  std::string line;
  ASSERT_TRUE(std::getline(in, line));
  EXPECT_TRUE(stamped(line, 4, " 002a dead")) << line;
  EXPECT_EQ(mode_of(raw), 0600u);
  ::setenv("ZENTRAVOX_BLE_SNIFF_RAW", (dir.path() / "missing" / "raw.txt").c_str(), 1);
  {
    // Pointing the dump into a directory that does not exist creates no directory, and the trace
    // still logs; lines() holds one line from each of the two traces.
    NotificationTrace trace(ble_log_path(dir.path()), clock);
    trace.trace(0x002A, 1, Bytes{0xDE, 0xAD});
  }
  ::unsetenv("ZENTRAVOX_BLE_SNIFF_RAW");
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "missing"));
  EXPECT_EQ(lines().size(), 2u);
}

}  // namespace
}  // namespace zx
