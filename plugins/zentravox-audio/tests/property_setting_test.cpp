// Setting properties as applications and the host do: what changes, what is reported (after the state
// lock is free: the host reads each reported property back), what reaches host storage and the
// configuration requests, and that refused values change nothing.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "plugin_fixture.hpp"

namespace zx::audio::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

std::vector<UInt32> selectors_of(const Notification& note) {
  std::vector<UInt32> out;
  for (const auto& a : note.addresses) out.push_back(a.mSelector);
  return out;
}

class PropertySetting : public PluginTest {
 protected:
  // Every notification so far was read back successfully inside the callback.
  void expect_read_backs_succeeded() {
    for (const auto& note : host().notifications) {
      for (OSStatus status : note.read_back) EXPECT_EQ(status, 0);
    }
  }
};

TEST_F(PropertySetting, NominalRateChangesOnlyWhenTheHostPerformsIt) {
  const auto nsrt = FakeHost::address(four_cc("nsrt"));
  ASSERT_EQ(host().set(3, nsrt, 44100.0), 0);
  ASSERT_EQ(host().notifications.size(), 1u);
  EXPECT_EQ(host().notifications[0].object, 3u);
  EXPECT_THAT(selectors_of(host().notifications[0]), ElementsAre(four_cc("nsrt")));
  EXPECT_THAT(host().configuration_requests, IsEmpty()) << "the request is not made on the caller's stack";
  EXPECT_EQ(host().drain(), 1u);
  ASSERT_EQ(host().configuration_requests.size(), 1u);
  EXPECT_EQ(host().configuration_requests[0].device, 3u);
  EXPECT_EQ(host().configuration_requests[0].action, 44100u);
  EXPECT_EQ(host().get_f64(3, nsrt), 48000.0);

  ASSERT_EQ(ops().PerformDeviceConfigurationChange(driver(), 3, 44100, nullptr), 0);
  EXPECT_EQ(host().get_f64(3, nsrt), 44100.0);
  AudioStreamBasicDescription format{};
  UInt32 written = 0;
  ASSERT_EQ(host().get_raw(4, FakeHost::address(four_cc("sfmt")), &format, sizeof format, &written), 0);
  EXPECT_EQ(format.mSampleRate, 44100.0);
  // The lists stay at 48000 whatever the rate: every host has seen them so.
  AudioValueRange ranges[2] = {};
  ASSERT_EQ(host().get_raw(3, FakeHost::address(four_cc("nsr#")), ranges, sizeof ranges, &written), 0);
  EXPECT_EQ(ranges[0].mMinimum, 48000.0);
  EXPECT_EQ(ranges[1].mMaximum, 48000.0);
  AudioStreamRangedDescription formats[2] = {};
  ASSERT_EQ(host().get_raw(8, FakeHost::address(four_cc("pfta")), formats, sizeof formats, &written), 0);
  EXPECT_EQ(formats[0].mFormat.mSampleRate, 48000.0);
  EXPECT_EQ(formats[1].mSampleRateRange.mMinimum, 48000.0);
  expect_read_backs_succeeded();
}

TEST_F(PropertySetting, NominalRateRefusalsAndTheCurrentRateChangeNothing) {
  const auto nsrt = FakeHost::address(four_cc("nsrt"));
  struct Case {
    const char* name;
    Float64 rate;
    UInt32 size;
    OSStatus status;
  };
  const Case cases[] = {
      {"32000", 32000.0, 8, kAudioHardwareIllegalOperationError},
      {"NaN", std::numeric_limits<Float64>::quiet_NaN(), 8, kAudioHardwareIllegalOperationError},
      {"short", 44100.0, 4, kAudioHardwareBadPropertySizeError},
      {"long", 44100.0, 9, kAudioHardwareBadPropertySizeError},
      {"the current rate", 48000.0, 8, 0},
  };
  for (const auto& c : cases) {
    Float64 data[2] = {c.rate, 0};
    EXPECT_EQ(host().set_raw(3, nsrt, data, c.size), c.status) << c.name;
  }
  host().drain();
  EXPECT_THAT(host().notifications, IsEmpty());
  EXPECT_THAT(host().configuration_requests, IsEmpty());
  EXPECT_EQ(host().get_f64(3, nsrt), 48000.0);
}

TEST_F(PropertySetting, StreamFormatAsksForTheRateWithoutReporting) {
  struct Case {
    const char* name;
    AudioStreamBasicDescription format;
    OSStatus status;
  };
  const AudioStreamBasicDescription ok{44100.0, four_cc("lpcm"), 9, 8, 1, 8, 2, 32, 0};
  auto with = [&](auto change) {
    auto f = ok;
    change(f);
    return f;
  };
  const Case cases[] = {
      {"one channel", with([](auto& f) {
         f.mChannelsPerFrame = 1;
         f.mBytesPerFrame = f.mBytesPerPacket = 4;
       }),
       kAudioDeviceUnsupportedFormatError},
      {"16-bit integer", with([](auto& f) {
         f.mFormatFlags = 12;
         f.mBitsPerChannel = 16;
       }),
       kAudioDeviceUnsupportedFormatError},
      {"not linear PCM", with([](auto& f) { f.mFormatID = four_cc("aac "); }),
       kAudioDeviceUnsupportedFormatError},
      {"unsupported rate", with([](auto& f) { f.mSampleRate = 96000.0; }),
       kAudioHardwareIllegalOperationError},
      {"the current rate", with([](auto& f) { f.mSampleRate = 48000.0; }), 0},
  };
  for (AudioObjectID stream : {4u, 8u}) {
    for (const char* selector : {"sfmt", "pft "}) {
      for (const auto& c : cases) {
        const UInt32 selector_code = code(selector);
        EXPECT_EQ(host().set(stream, FakeHost::address(selector_code), c.format), c.status) << c.name;
      }
      EXPECT_EQ(host().set_raw(stream, FakeHost::address(four_cc("sfmt")), &ok, 39),
                kAudioHardwareBadPropertySizeError);
    }
  }
  host().drain();
  EXPECT_THAT(host().configuration_requests, IsEmpty());

  ASSERT_EQ(host().set(8, FakeHost::address(four_cc("sfmt")), ok), 0);
  EXPECT_THAT(host().notifications, IsEmpty());
  host().drain();
  ASSERT_EQ(host().configuration_requests.size(), 1u);
  EXPECT_EQ(host().configuration_requests[0].action, 44100u);
}

TEST_F(PropertySetting, ReleasingTheBoxHidesTheDeviceAndSurvivesAReload) {
  const auto bxon = FakeHost::address(four_cc("bxon"));
  ASSERT_EQ(host().set(2, bxon, UInt32(0)), 0);
  const CFPropertyListRef stored = storage_.find("box acquired");
  ASSERT_NE(stored, nullptr);
  EXPECT_EQ(stored, static_cast<CFPropertyListRef>(kCFBooleanFalse));
  ASSERT_EQ(host().notifications.size(), 1u);
  EXPECT_EQ(host().notifications[0].object, 2u);
  EXPECT_THAT(selectors_of(host().notifications[0]), ElementsAre(four_cc("bxon"), four_cc("bdv#")));
  EXPECT_EQ(host().drain(), 1u);
  ASSERT_EQ(host().notifications.size(), 2u);
  EXPECT_EQ(host().notifications[1].object, 1u);
  EXPECT_THAT(selectors_of(host().notifications[1]), ElementsAre(four_cc("dev#")));
  expect_read_backs_succeeded();

  const auto devices = FakeHost::address(four_cc("dev#"));
  EXPECT_EQ(host().size_of(1, devices), 0u);
  EXPECT_THAT(host().get_u32_list(1, devices).value(), IsEmpty());
  EXPECT_THAT(host().get_u32_list(2, FakeHost::address(four_cc("bdv#"))).value(), IsEmpty());
  EXPECT_THAT(host().get_u32_list(1, FakeHost::address(four_cc("ownd"))).value(), ElementsAre(2u));
  EXPECT_EQ(host().get_u32(2, bxon), 0u);

  // The same value again: nothing written, nothing reported.
  ASSERT_EQ(host().set(2, bxon, UInt32(0)), 0);
  host().drain();
  EXPECT_EQ(host().notifications.size(), 2u);

  reload();
  EXPECT_EQ(host().size_of(1, devices), 0u) << "a fresh load stays released";
  ASSERT_EQ(host().set(2, bxon, UInt32(5)), 0);
  EXPECT_EQ(storage_.find("box acquired"), static_cast<CFPropertyListRef>(kCFBooleanTrue));
  EXPECT_THAT(host().get_u32_list(1, devices).value(), ElementsAre(3u));
  EXPECT_EQ(host().set_raw(2, bxon, &devices, 2), kAudioHardwareBadPropertySizeError);
}

TEST_F(PropertySetting, VolumeStoresTheClampedScalarAndReportsBothValues) {
  struct Case {
    const char* name;
    const char* selector;
    Float32 value;
    Float32 scalar;
    Float32 decibels;
  };
  const Float32 nan = std::numeric_limits<Float32>::quiet_NaN();
  const Case cases[] = {
      {"scalar 1", "lcsv", 1.0f, 1.0f, 6.0f},
      {"scalar 0", "lcsv", 0.0f, 0.0f, -96.0f},
      {"scalar 0.5", "lcsv", 0.5f, 0.5f, -70.5f},
      {"scalar above 1", "lcsv", 7.0f, 1.0f, 6.0f},
      {"scalar NaN", "lcsv", nan, 0.0f, -96.0f},
      {"-200 dB", "lcdv", -200.0f, 0.0f, -96.0f},
      {"0 dB", "lcdv", 0.0f, std::sqrt(96.0f / 102.0f), 0.0f},
      {"+20 dB", "lcdv", 20.0f, 1.0f, 6.0f},
      {"dB NaN", "lcdv", nan, 0.0f, -96.0f},
  };
  for (AudioObjectID control : {5u, 9u}) {
    // Start from a value none of the cases leaves behind, so each one reports.
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      ASSERT_EQ(host().set(control, FakeHost::address(four_cc("lcsv")), 0.25f), 0);
      host().notifications.clear();
      const UInt32 selector_code = code(c.selector);
      ASSERT_EQ(host().set(control, FakeHost::address(selector_code), c.value), 0);
      EXPECT_FLOAT_EQ(host().get_f32(control, FakeHost::address(four_cc("lcsv"))).value(), c.scalar);
      EXPECT_NEAR(host().get_f32(control, FakeHost::address(four_cc("lcdv"))).value(), c.decibels, 1e-4);
      ASSERT_EQ(host().notifications.size(), 1u);
      EXPECT_THAT(selectors_of(host().notifications[0]), ElementsAre(four_cc("lcsv"), four_cc("lcdv")));
    }
    host().notifications.clear();
    ASSERT_EQ(host().set(control, FakeHost::address(four_cc("lcsv")), 1.0f), 0);
    ASSERT_EQ(host().set(control, FakeHost::address(four_cc("lcdv")), 6.0f), 0);
    EXPECT_EQ(host().notifications.size(), 1u) << "an unchanged value reports nothing";
    EXPECT_EQ(host().set_raw(control, FakeHost::address(four_cc("lcsv")), "\0\0\0\0\0\0\0", 8),
              kAudioHardwareBadPropertySizeError);
    EXPECT_FLOAT_EQ(host().get_f32(control, FakeHost::address(four_cc("lcsv"))).value(), 1.0f);
  }
  // The two volumes are separate.
  ASSERT_EQ(host().set(5, FakeHost::address(four_cc("lcsv")), 0.125f), 0);
  EXPECT_FLOAT_EQ(host().get_f32(9, FakeHost::address(four_cc("lcsv"))).value(), 1.0f);
  expect_read_backs_succeeded();
}

TEST_F(PropertySetting, MuteSelectorAndStreamActivityChangeAndReport) {
  struct Case {
    AudioObjectID object;
    const char* selector;
    UInt32 value;
    UInt32 read_back;
    OSStatus status;
    bool reported;
  };
  const Case cases[] = {
      {6, "bcvl", 1, 1, 0, true},   {6, "bcvl", 9, 1, 0, false},
      {10, "bcvl", 0, 0, 0, false}, {10, "bcvl", 2, 1, 0, true},
      {7, "scci", 3, 3, 0, true},   {7, "scci", 4, 3, kAudioHardwareIllegalOperationError, false},
      {11, "scci", 0, 0, 0, false}, {12, "scci", 2, 2, 0, true},
      {4, "sact", 0, 0, 0, true},   {4, "sact", 0, 0, 0, false},
      {8, "sact", 5, 1, 0, false},  {8, "sact", 0, 0, 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.object) + " " + c.selector + " " + std::to_string(c.value));
    host().notifications.clear();
    const UInt32 selector_code = code(c.selector);
    EXPECT_EQ(host().set(c.object, FakeHost::address(selector_code), c.value), c.status);
    EXPECT_EQ(host().get_u32(c.object, FakeHost::address(selector_code)), c.read_back);
    ASSERT_EQ(host().notifications.size(), c.reported ? 1u : 0u);
    if (c.reported) {
      EXPECT_THAT(selectors_of(host().notifications[0]), ElementsAre(selector_code));
    }
    EXPECT_EQ(host().set_raw(c.object, FakeHost::address(selector_code), &c.value, 3),
              kAudioHardwareBadPropertySizeError);
  }
  expect_read_backs_succeeded();
}

TEST_F(PropertySetting, BoxNameIsRetainedAndReplaced) {
  const auto lnam = FakeHost::address(four_cc("lnam"));
  CFStringRef name = CFStringCreateWithCString(nullptr, "Living room", kCFStringEncodingUTF8);
  ASSERT_EQ(host().set(2, lnam, name), 0);
  CFRelease(name);  // the driver holds its own reference
  EXPECT_EQ(host().get_string(2, lnam), "Living room");
  ASSERT_EQ(host().notifications.size(), 1u);
  EXPECT_THAT(selectors_of(host().notifications[0]), ElementsAre(four_cc("lnam")));

  CFStringRef null_name = nullptr;
  EXPECT_EQ(host().set(2, lnam, null_name), kAudioHardwareIllegalOperationError);
  EXPECT_EQ(host().set_raw(2, lnam, &name, 4), kAudioHardwareBadPropertySizeError);
  EXPECT_EQ(host().get_string(2, lnam), "Living room");

  const long live = zx::macos_sim::live_cf_objects();
  ASSERT_EQ(host().set(2, lnam, CFSTR("Study")), 0);
  EXPECT_EQ(zx::macos_sim::live_cf_objects(), live - 1) << "the old name is released";
  reload();
  EXPECT_EQ(host().get_string(2, lnam), "Zentravox Audio") << "the name is not kept across loads";
}

TEST_F(PropertySetting, IdentifyLogsFirstAndReportsTwoSecondsLater) {
  const auto iden = FakeHost::address(four_cc("iden"));
  const char* kLine =
      "The identify property has been set on the Box implemented by the ZentravoxAudio driver.";
  EXPECT_EQ(host().set_raw(2, iden, "\1\0", 2), kAudioHardwareBadPropertySizeError);
  ASSERT_EQ(host().set(2, iden, UInt32(1)), 0);
  const auto lines = zx::macos_sim::os_log_lines();
  ASSERT_EQ(lines.size(), 2u) << "logged before the size is checked";
  EXPECT_EQ(lines[0].text, kLine);
  EXPECT_EQ(lines[0].type, OS_LOG_TYPE_DEFAULT);
  EXPECT_EQ(host().drain(1999 * NSEC_PER_MSEC), 0u);
  EXPECT_THAT(host().notifications, IsEmpty());
  EXPECT_EQ(host().drain(NSEC_PER_MSEC), 1u);
  ASSERT_EQ(host().notifications.size(), 1u);
  EXPECT_EQ(host().notifications[0].object, 2u);
  EXPECT_THAT(selectors_of(host().notifications[0]), ElementsAre(four_cc("iden")));
  EXPECT_EQ(host().get_u32(2, iden), 0u) << "no state changes";
}

TEST_F(PropertySetting, CustomPropertyPrintsQualifierAndValueAndStoresNothing) {
  const auto custom = FakeHost::address(four_cc("PCst"));
  CFStringRef key = CFSTR("key");
  CFStringRef value = CFSTR("value");
  ASSERT_EQ(host().set_raw(1, custom, &value, 8, 8, &key), 0);
  const auto lines = zx::macos_sim::os_log_lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].text, "key");
  EXPECT_EQ(lines[1].text, "value");
  EXPECT_THAT(host().notifications, IsEmpty());
  EXPECT_EQ(host().set_raw(1, custom, &value, 8, 0, nullptr), kAudioHardwareBadPropertySizeError);
  EXPECT_EQ(host().set_raw(1, custom, &value, 4, 8, &key), kAudioHardwareBadPropertySizeError);
  EXPECT_EQ(host().get_string(1, custom, 8, &key), "ZentravoxAudio PlugIn Custom Property");
}

TEST_F(PropertySetting, ReadOnlyPropertiesRefuseToBeSet) {
  const std::pair<AudioObjectID, UInt32> read_only[] = {
      {1, four_cc("dev#")}, {2, four_cc("buid")}, {3, four_cc("uid ")}, {3, four_cc("ring")},
      {4, four_cc("sdir")}, {5, four_cc("lcdr")}, {6, four_cc("cscp")}, {7, four_cc("scai")},
  };
  for (auto [object, selector] : read_only) {
    EXPECT_EQ(host().set(object, FakeHost::address(selector), UInt32(1)), kAudioHardwareIllegalOperationError)
        << object;
  }
  EXPECT_THAT(host().notifications, IsEmpty());
}

}  // namespace
}  // namespace zx::audio::testing
