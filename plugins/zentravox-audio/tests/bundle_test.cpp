// The bundle the build lays out: an Info.plist that the platform's property-list reader accepts, with the
// factory and plug-in type, and the device icon that the 'icon' property points at.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <unistd.h>

#include "plugin_fixture.hpp"
#include "process/process_runner.hpp"

namespace zx::audio::testing {
namespace {

using ::testing::EndsWith;
using ::testing::HasSubstr;

// The bundle's path, supplied by the build.
const std::string kBundle = ZX_AUDIO_BUNDLE;

TEST(AudioBundle, InfoPlistRoundTripsThroughPlistutil) {
  // The directory name includes the process id so that parallel test runs do not share it.
  const auto dir = std::filesystem::temp_directory_path() / ("zx-audio-plist-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string binary = (dir / "Info.bin").string();
  // Converting to binary format and back to XML proves that the property-list reader accepts the
  // file. The XML is then compared as plistutil lays it out.
  auto to_binary = zx::run_process("/usr/bin/plistutil",
                                   {"-i", kBundle + "/Contents/Info.plist", "-o", binary, "-f", "bin"});
  ASSERT_TRUE(to_binary.has_value()) << to_binary.error();
  ASSERT_TRUE(to_binary->succeeded()) << to_binary->stderr_bytes;
  auto back = zx::run_process("/usr/bin/plistutil", {"-i", binary, "-f", "xml"});
  // The directory is removed before the results are checked, so a failed expectation leaves no
  // files behind.
  std::filesystem::remove_all(dir);
  ASSERT_TRUE(back.has_value()) << back.error();
  ASSERT_TRUE(back->succeeded()) << back->stderr_bytes;
  const std::string& xml = back->stdout_bytes;
  // The tab and newline runs match plistutil's indentation. Factory entries sit one level deeper
  // than the identifier.
  EXPECT_THAT(xml, HasSubstr("<key>CFBundleIdentifier</key>\n\t<string>org.zentravox.audio</string>"));
  EXPECT_THAT(xml, HasSubstr(std::string("<key>") + ZX_AUDIO_FACTORY_UUID +
                             "</key>\n\t\t<string>ZentravoxAudio_Create</string>"));
  // The plug-in type's key must list the factory UUID as the first string of its array.
  EXPECT_THAT(
      xml,
      HasSubstr(std::string("<key>443ABAB8-E7B3-491A-B985-BEB9187030DB</key>\n\t\t<array>\n\t\t\t<string>") +
                ZX_AUDIO_FACTORY_UUID + "</string>"));
}

TEST(AudioBundle, DeviceIconIsAnIcnsFile) {
  std::ifstream icon(kBundle + "/Contents/Resources/DeviceIcon.icns", std::ios::binary);
  ASSERT_TRUE(icon.good());
  // Zero-filled, so a short read compares unequal rather than reading garbage.
  char magic[4] = {};
  icon.read(magic, 4);
  // Every icns file begins with these four bytes.
  EXPECT_EQ(std::string(magic, 4), "icns");
}

class DeviceIcon : public PluginTest {
 protected:
  void TearDown() override {
    // Resets the registration so that the bundle path a test sets does not carry into the next
    // test.
    zx::macos_sim::register_bundle("org.zentravox.audio", "");
    PluginTest::TearDown();
  }
};

TEST_F(DeviceIcon, PointsIntoTheRegisteredBundleOrAnswersWhat) {
  const auto icon = FakeHost::address(four_cc("icon"));
  // With no bundle registered, the icon property fails.
  EXPECT_EQ(status_of(host().get_string(3, icon)), kAudioHardwareUnspecifiedError) << "no bundle";

  zx::macos_sim::register_bundle("org.zentravox.audio", kBundle);
  const auto url = host().get_string(3, icon);
  ASSERT_TRUE(url.has_value());
  EXPECT_THAT(*url, EndsWith("/Contents/Resources/DeviceIcon.icns"));
  // Counts live CF objects in the simulation, so a URL that leaked from the property would show
  // here.
  EXPECT_EQ(zx::macos_sim::live_cf_objects(), 0) << "the URL handed out was released by the host";

  // A bundle path with no icon inside makes the same call fail.
  zx::macos_sim::register_bundle("org.zentravox.audio", std::filesystem::temp_directory_path().string());
  EXPECT_EQ(status_of(host().get_string(3, icon)), kAudioHardwareUnspecifiedError) << "no icon in the bundle";
}

}  // namespace
}  // namespace zx::audio::testing
