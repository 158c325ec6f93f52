/*
 * Tests the desktop program's entry point: parsing arguments into DesktopArgs, choosing a one-shot
 * mode, the JSON device listing, and the built program itself. The parse helper feeds a vector to
 * parse_desktop_args, and choose_desktop_mode maps the parsed flags to a single DesktopMode, so
 * the precedence test covers both steps. The DesktopProgram fixture launches ZX_DESKTOP_PROGRAM
 * through run_program with a scratch HOME and no display variables. Its tests check the exit
 * status and the exact stdout and stderr text.
 */
#include "app/desktop_entry.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "program_runner.hpp"
#include "store/store_test_support.hpp"
#include "support/fake_backend.hpp"

namespace zx {
namespace {

using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Wraps parse_desktop_args so each test can pass a braced list of literals.
DesktopArgs parse(std::vector<std::string> args) {
  return parse_desktop_args(args);
}

TEST(DesktopArgs, ConfigDirTakesTheNextArgumentWhateverItIsAndTheLastOneWins) {
  // "--config-dir" takes the following element even when it looks like a switch, so "--smoke"
  // becomes the directory and the smoke flag stays false.
  EXPECT_EQ(parse({"--config-dir", "--smoke"}).config_dir, "--smoke");
  EXPECT_FALSE(parse({"--config-dir", "--smoke"}).smoke);
  // The "=value" form and the separate-argument form set the same field, so the later "b" replaces
  // "a".
  EXPECT_EQ(parse({"--config-dir=a", "--config-dir", "b"}).config_dir, "b");
  // An empty value after "=" is kept as an empty string, which is different from having no value.
  EXPECT_EQ(parse({"--config-dir="}).config_dir, "");
  EXPECT_EQ(parse({"--config-dir=x", "--config-dir"}).config_dir, "x");  // a trailing switch is ignored
  // Matching is exact and case-sensitive. A different case, a "=1" suffix on a plain switch and a
  // single leading dash are all unrecognised, so nothing sets config_dir.
  EXPECT_FALSE(parse({"--Config-Dir", "x", "--smoke=1", "-start-hidden"}).config_dir.has_value());
}

TEST(DesktopArgs, OneShotModesFollowAFixedPrecedence) {
  struct Case {
    std::vector<std::string> args;
    DesktopMode mode;
  };
  // The rows give the precedence: mapping-e2e beats check-virtual-mic in either order, smoke beats
  // list-devices, and list-devices beats check-virtual-mic. start-hidden does not hide a one-shot
  // mode, and when "--smoke" is eaten as a directory no one-shot switch is left, so the result is
  // GuiRun.
  const std::vector<Case> cases = {
      {{"--check-virtual-mic", "--mapping-e2e"}, DesktopMode::MappingE2e},
      {{"--mapping-e2e", "--check-virtual-mic"}, DesktopMode::MappingE2e},
      {{"--list-devices", "--smoke"}, DesktopMode::Smoke},
      {{"--check-virtual-mic", "--list-devices"}, DesktopMode::ListDevices},
      {{"--start-hidden", "--check-virtual-mic"}, DesktopMode::CheckVirtualMic},
      {{"--start-hidden", "anything", "--config-dir", "--smoke"}, DesktopMode::GuiRun},
  };
  // The first argument goes into the failure message to show which row failed.
  for (const auto& c : cases) EXPECT_EQ(choose_desktop_mode(parse(c.args)), c.mode) << c.args.front();
}

TEST(DeviceListing, WritesDetectedAndUnlistedDevicesWithAscendingKeys) {
  testing::FakeBackend backend;
  // A device record with its optional fields unset, used to see how missing values are written.
  HidDeviceInfo plain{"usb:0416:0602", "接收器",     "USB", 0x0416, 0x0602,
                      std::nullopt,    std::nullopt, true,  false,  std::nullopt};
  // full copies plain and fills instance_id, vendor_id_source and voice_protocol, giving a second
  // row to compare against.
  HidDeviceInfo full = plain;
  full.instance_id = "i1";
  full.vendor_id_source = 2;
  full.voice_protocol = "Fiber0d";
  backend.answers().input_devices = {plain, full};
  backend.answers().descriptor_dumps = {HidDescriptorDump{"Pad", "USB", 1, 2, {{1, 6}}, {1}, false, false}};
  const auto listing = run_device_listing(backend);
  EXPECT_EQ(listing.status, 0);
  const auto document = nlohmann::json::parse(listing.out);
  // An unset instance_id is left out of the object, while an unset voice_protocol and
  // vendor_id_source are written as null.
  EXPECT_FALSE(document["detected"][0].contains("instance_id"));
  EXPECT_TRUE(document["detected"][0]["voice_protocol"].is_null());
  EXPECT_TRUE(document["detected"][0]["vendor_id_source"].is_null());
  EXPECT_EQ(document["detected"][1]["instance_id"], "i1");
  // The descriptor dump's collection pairs come out as nested arrays in the "unlisted" section.
  EXPECT_EQ(document["unlisted"][0]["collections"], nlohmann::json::parse("[[1,6]]"));
  // Checks the raw text: six spaces of indent at depth three, and keys in ascending order, so
  // "exclusive_ready", "id" and "name" are adjacent.
  EXPECT_THAT(listing.out,
              HasSubstr("\"exclusive_ready\": true,\n      \"id\": \"usb:0416:0602\",\n      \"name\""));
}

// The built program, run as a user would.
class DesktopProgram : public ::testing::Test {
 protected:
  // Every run gets HOME set to the fixture's scratch directory, and DISPLAY and WAYLAND_DISPLAY
  // are given no value.
  testing::ProgramRun run(const std::vector<std::string>& args) {
    return testing::run_program(
        ZX_DESKTOP_PROGRAM, args, {},
        {{"HOME", home_.path().string()}, {"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}});
  }
  // Scratch directory that serves as HOME for each run in a test.
  test::ScratchDir home_;
};

// Both argument orders resolve to MappingE2e, as the precedence test shows. This build answers
// that mode with exit status 2, one error line on stderr and nothing on stdout.
TEST_F(DesktopProgram, MappingTestModeIsAbsentWhateverTheOrder) {
  for (const auto& args : {std::vector<std::string>{"--check-virtual-mic", "--mapping-e2e"},
                           std::vector<std::string>{"--mapping-e2e", "--check-virtual-mic"}}) {
    const auto result = run(args);
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.err, "此构建未启用 mapping-e2e 特性\n");
    EXPECT_EQ(result.out, "");
  }
}

// This mode fails with exit status 2 and a single line on stderr.
TEST_F(DesktopProgram, VirtualMicCheckIsNotSupportedHere) {
  const auto result = run({"--check-virtual-mic"});
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.err, "当前系统暂不支持检查虚拟声卡\n");
}

TEST_F(DesktopProgram, ListsNoDevicesOnTheStandInLayer) {
  const auto result = run({"--list-devices"});
  EXPECT_EQ(result.status, 0);
  // The whole output must match: pretty-printed JSON with both arrays empty, followed by a
  // newline.
  EXPECT_EQ(result.out, "{\n  \"detected\": [],\n  \"unlisted\": []\n}\n");
}

// Smoke mode prints a JSON report that starts with version and platform and ends with an
// app_started event, even when "--config-dir" is given.
TEST_F(DesktopProgram, SmokeReportsOnTheDefaultDirectoryAndLeavesAGivenOneUntouched) {
  const auto given = home_ / "given";
  const auto result = run({"--config-dir", given.string(), "--smoke", "--start-hidden"});
  EXPECT_EQ(result.status, 0);
  EXPECT_THAT(result.out, StartsWith("{\n  \"version\": \"1.0.0\",\n  \"platform\": \"darwin\","));
  EXPECT_THAT(result.out,
              EndsWith("\"event\": \"app_started\",\n      \"version\": \"1.0.0\",\n      \"platform\": "
                       "\"darwin\"\n    }\n  ]\n}\n"));
  // The smoke run must not create the directory passed with --config-dir.
  EXPECT_FALSE(std::filesystem::exists(given));
}

}  // namespace
}  // namespace zx
