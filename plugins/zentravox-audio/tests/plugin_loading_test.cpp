// Loading the module as the audio server does: exports, factory, interface queries, reference counts,
// the initial state and the driver-reference checks every operation makes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>
#include <sstream>

#include "plugin_fixture.hpp"
#include "process/process_runner.hpp"

namespace zx::audio::testing {
namespace {

using ::testing::ElementsAre;

TEST(PluginModule, ExportsExactlyTheFactoryAndTheRing) {
  auto listed = zx::run_process("/usr/bin/nm", {"-D", "--defined-only", ZX_AUDIO_MODULE});
  ASSERT_TRUE(listed.has_value()) << listed.error();
  ASSERT_TRUE(listed->succeeded()) << listed->stderr_bytes;
  std::set<std::string> names;
  std::istringstream lines(listed->stdout_bytes);
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty()) names.insert(line.substr(line.rfind(' ') + 1));
  }
  EXPECT_EQ(names, (std::set<std::string>{"ZentravoxAudio_Create", "ZXLoopbackRead", "ZXLoopbackReset",
                                          "ZXLoopbackWrite"}));
}

class PluginLoading : public PluginTest {};

TEST_F(PluginLoading, FactoryHandsOutTheDriverForThePlugInTypeOnly) {
  void* made = host().factory()(nullptr, kAudioServerPlugInTypeUUID);
  EXPECT_EQ(made, driver());
  EXPECT_EQ(host().factory()(nullptr, kAudioServerPlugInDriverInterfaceUUID), nullptr);
  EXPECT_EQ(host().factory()(nullptr, nullptr), nullptr);
}

TEST_F(PluginLoading, QueryInterfaceCountsAReferenceForKnownInterfacesOnly) {
  // Loading queried once; the count is now 1.
  EXPECT_EQ(ops().AddRef(driver()), 2u);
  struct Case {
    const char* name;
    CFUUIDRef uuid;
    HRESULT status;
    ULONG count_after;
  };
  const Case cases[] = {
      {"IUnknown", IUnknownUUID, 0, 3},
      {"driver interface", kAudioServerPlugInDriverInterfaceUUID, 0, 4},
      {"plug-in type", kAudioServerPlugInTypeUUID, E_NOINTERFACE, 4},
  };
  for (const auto& c : cases) {
    void* out = nullptr;
    EXPECT_EQ(ops().QueryInterface(driver(), CFUUIDGetUUIDBytes(c.uuid), &out), c.status) << c.name;
    EXPECT_EQ(out, c.status == 0 ? static_cast<void*>(driver()) : nullptr) << c.name;
    EXPECT_EQ(ops().AddRef(driver()), c.count_after + 1) << c.name;
    EXPECT_EQ(ops().Release(driver()), c.count_after) << c.name;
  }
  EXPECT_EQ(ops().QueryInterface(driver(), CFUUIDGetUUIDBytes(IUnknownUUID), nullptr),
            kAudioHardwareIllegalOperationError);
  // Release stops at zero.
  for (int i = 0; i < 6; ++i) ops().Release(driver());
  EXPECT_EQ(ops().Release(driver()), 0u);
  EXPECT_EQ(ops().AddRef(driver()), 1u);
}

TEST_F(PluginLoading, EveryOperationRefusesAStrangerDriverReference) {
  AudioServerPlugInDriverInterface* other_table = nullptr;
  auto stranger = reinterpret_cast<AudioServerPlugInDriverRef>(&other_table);
  const auto a = FakeHost::address(four_cc("bcls"));
  UInt32 size = 0;
  Boolean flag = 0;
  Float64 sample = 0;
  UInt64 host_time = 0, seed = 0;
  AudioObjectID device = 0;
  void* out = nullptr;
  const auto cycle = cycle_at(0, 0, 16);
  float frames[32] = {};
  EXPECT_EQ(ops().QueryInterface(stranger, CFUUIDGetUUIDBytes(IUnknownUUID), &out),
            kAudioHardwareBadObjectError);
  EXPECT_EQ(ops().AddRef(stranger), 0u);
  EXPECT_EQ(ops().Release(stranger), 0u);
  const OSStatus statuses[] = {
      ops().Initialize(stranger, host().host()),
      ops().CreateDevice(stranger, nullptr, nullptr, &device),
      ops().DestroyDevice(stranger, 3),
      ops().AddDeviceClient(stranger, 3, nullptr),
      ops().RemoveDeviceClient(stranger, 3, nullptr),
      ops().PerformDeviceConfigurationChange(stranger, 3, 44100, nullptr),
      ops().AbortDeviceConfigurationChange(stranger, 3, 44100, nullptr),
      ops().IsPropertySettable(stranger, 1, 0, &a, &flag),
      ops().GetPropertyDataSize(stranger, 1, 0, &a, 0, nullptr, &size),
      ops().GetPropertyData(stranger, 1, 0, &a, 0, nullptr, 4, &size, &device),
      ops().SetPropertyData(stranger, 1, 0, &a, 0, nullptr, 4, &device),
      ops().StartIO(stranger, 3, 1),
      ops().StopIO(stranger, 3, 1),
      ops().GetZeroTimeStamp(stranger, 3, 1, &sample, &host_time, &seed),
      ops().WillDoIOOperation(stranger, 3, 1, four_cc("rite"), &flag, &flag),
      ops().BeginIOOperation(stranger, 3, 1, four_cc("rite"), 16, &cycle),
      ops().DoIOOperation(stranger, 3, 8, 1, four_cc("rite"), 16, &cycle, frames, nullptr),
      ops().EndIOOperation(stranger, 3, 1, four_cc("rite"), 16, &cycle),
  };
  for (std::size_t i = 0; i < std::size(statuses); ++i) {
    EXPECT_EQ(statuses[i], kAudioHardwareBadObjectError) << "operation " << i;
  }
  EXPECT_FALSE(ops().HasProperty(stranger, 1, 0, &a));
}

TEST_F(PluginLoading, DeviceOperationsAcceptTheDeviceOnly) {
  const auto cycle = cycle_at(0, 0, 16);
  Boolean flag = 0;
  for (AudioObjectID other : {0u, 1u, 2u, 4u, 13u}) {
    EXPECT_EQ(ops().AddDeviceClient(driver(), other, nullptr), kAudioHardwareBadObjectError) << other;
    EXPECT_EQ(ops().StartIO(driver(), other, 1), kAudioHardwareBadObjectError) << other;
    EXPECT_EQ(ops().WillDoIOOperation(driver(), other, 1, four_cc("rite"), &flag, &flag),
              kAudioHardwareBadObjectError);
    EXPECT_EQ(ops().BeginIOOperation(driver(), other, 1, four_cc("rite"), 16, &cycle),
              kAudioHardwareBadObjectError);
  }
  EXPECT_EQ(ops().AddDeviceClient(driver(), 3, nullptr), 0);
  EXPECT_EQ(ops().RemoveDeviceClient(driver(), 3, nullptr), 0);
  EXPECT_EQ(ops().AbortDeviceConfigurationChange(driver(), 3, 44100, nullptr), 0);
  AudioObjectID made = 0;
  EXPECT_EQ(ops().CreateDevice(driver(), nullptr, nullptr, &made), kAudioHardwareUnsupportedOperationError);
  EXPECT_EQ(ops().DestroyDevice(driver(), 3), kAudioHardwareUnsupportedOperationError);
  // Only the two rates are configuration changes the driver knows.
  EXPECT_EQ(ops().PerformDeviceConfigurationChange(driver(), 3, 32000, nullptr),
            kAudioHardwareBadObjectError);
  EXPECT_EQ(host().get_f64(3, FakeHost::address(four_cc("nsrt"))).value(), 48000.0);
}

TEST_F(PluginLoading, InitializeTakesTheAcquiredFlagFromStorage) {
  struct Case {
    const char* name;
    CFPropertyListRef stored;  // null: nothing stored
    std::vector<UInt32> devices;
  };
  const SInt32 zero = 0, seven = 7;
  CFNumberRef number_zero = CFNumberCreate(nullptr, kCFNumberSInt32Type, &zero);
  CFNumberRef number_seven = CFNumberCreate(nullptr, kCFNumberSInt32Type, &seven);
  const Case cases[] = {
      {"nothing stored", nullptr, {3}}, {"false", kCFBooleanFalse, {}},
      {"true", kCFBooleanTrue, {3}},    {"number 0", number_zero, {}},
      {"number 7", number_seven, {3}},  {"a string: unchanged", CFSTR("no"), {3}},
  };
  for (const auto& c : cases) {
    storage_.erase("box acquired");
    if (c.stored != nullptr) storage_.put("box acquired", c.stored);
    reload();
    EXPECT_EQ(host().get_u32_list(1, FakeHost::address(four_cc("dev#"))).value(), c.devices) << c.name;
    EXPECT_EQ(host().get_string(2, FakeHost::address(four_cc("lnam"))).value(), "Zentravox Audio") << c.name;
  }
  CFRelease(number_zero);
  CFRelease(number_seven);
}

}  // namespace
}  // namespace zx::audio::testing
