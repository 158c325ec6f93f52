/*
 * Runs check_configuration on the receiver fixture and on altered copies of it. An accepted
 * configuration yields per-interface report lengths, the voice OUT endpoint with its transfer
 * type, and the readers in interface order; each refused case yields an error. Every case starts
 * from a fresh receiver_configuration() and applies one change through a lambda, so cases do not
 * affect each other. The fuzz corpus seeds go through the same check, and the fixture's byte form
 * is round-tripped.
 */
#include "ravelcap/configuration_check.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "support/configuration_bytes.hpp"
#include "support/expected_matchers.hpp"
#include "support/fake_receiver.hpp"

namespace zx {
namespace {

using ::testing::ElementsAre;
using zx::testing::IsErr;
using zx::testing::IsOk;

// Returns the first listed setting of the interface at that index. In the unaltered fixture that
// setting is alternate setting 0, and the index equals the interface number.
UsbAltSetting& setting(UsbConfiguration& c, int interface_number) {
  return c.interfaces[static_cast<std::size_t>(interface_number)].alt_settings[0];
}

TEST(ConfigurationCheck, FixtureGivesLengthsVoiceEndpointAndReadersInOrder) {
  const auto checked = check_configuration(zx::testing::receiver_configuration());
  ASSERT_THAT(checked, IsOk());
  // Report lengths 4 to 8 for interfaces 0 to 4. The collector tests read interface 1 with length
  // 5 and interface 4 with length 8 from this fixture.
  EXPECT_THAT(checked->report_length, ElementsAre(4, 5, 6, 7, 8));
  EXPECT_EQ(checked->voice_out_ep, 0x04);
  EXPECT_EQ(checked->voice_out_type, kTransferInterrupt);
  // One reader per interface in interface order: interface 3's at 64 bytes, the others at 8.
  EXPECT_THAT(checked->readers, ElementsAre(ReaderEndpoint{0x81, 3, 0, 8}, ReaderEndpoint{0x82, 3, 1, 8},
                                            ReaderEndpoint{0x83, 3, 2, 8}, ReaderEndpoint{0x84, 3, 3, 64},
                                            ReaderEndpoint{0x85, 3, 4, 8}));
}

TEST(ConfigurationCheck, AcceptedVariations) {
  struct Case {
    const char* name;
    std::function<void(UsbConfiguration&)> change;
  };
  const Case cases[] = {
      {"interfaces listed in another order",
       [](UsbConfiguration& c) { std::swap(c.interfaces[0], c.interfaces[4]); }},
      {"other descriptors before the HID one",
       [](UsbConfiguration& c) {
         auto& extra = setting(c, 1).extra;
         // A 3-byte descriptor now sits ahead of the HID one, and the walk must step over it by
         // its length.
         extra.insert(extra.begin(), {0x03, 0x24, 0x00});
       }},
      {"report descriptor listed second",
       [](UsbConfiguration& c) {
         setting(c, 2).extra = {0x0C, 0x21, 0x11, 0x01, 0x00, 0x02, 0x23, 0x05, 0x00, 0x22, 0x00, 0x04};
       }},
      {"bulk voice OUT endpoint",
       [](UsbConfiguration& c) { setting(c, 3).endpoints[1].attributes = kTransferBulk; }},
      {"later alternate settings are not looked at",
       [](UsbConfiguration& c) {
         UsbAltSetting odd;
         odd.interface_number = 9;
         // A later setting with an impossible interface number is still accepted, so only
         // alternate setting 0 is checked.
         odd.alternate_setting = 1;
         c.interfaces[0].alt_settings.push_back(odd);
       }},
      {"alternate setting 0 listed after another",
       [](UsbConfiguration& c) {
         UsbAltSetting odd;
         odd.interface_number = 9;
         odd.alternate_setting = 1;
         auto& settings = c.interfaces[2].alt_settings;
         // Setting 1 is listed first, so the check must find alternate setting 0 by its value, not
         // its position.
         settings.insert(settings.begin(), odd);
       }},
      {"8 IN endpoints",
       [](UsbConfiguration& c) {
         // Three more IN endpoints on interface 0 make eight in all, which is accepted.
         for (std::uint8_t k = 0; k < 3; ++k)
           setting(c, 0).endpoints.push_back({static_cast<std::uint8_t>(0x86 + k), 3, 64});
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto configuration = zx::testing::receiver_configuration();
    c.change(configuration);
    EXPECT_THAT(check_configuration(configuration), IsOk());
  }
  // The first 64-byte OUT endpoint is the voice one, with its type.
  auto configuration = zx::testing::receiver_configuration();
  // A 64-byte bulk OUT endpoint inserted ahead of the existing one becomes the voice endpoint,
  // since the first match wins.
  setting(configuration, 3)
      .endpoints.insert(setting(configuration, 3).endpoints.begin(), {0x02, kTransferBulk, 64});
  const auto checked = check_configuration(configuration);
  ASSERT_THAT(checked, IsOk());
  EXPECT_EQ(checked->voice_out_ep, 0x02);
  EXPECT_EQ(checked->voice_out_type, kTransferBulk);
  // A report descriptor listed second gives length 1024, accepted where "report length 1025" is
  // refused.
  EXPECT_EQ(check_configuration([] {
              auto c = zx::testing::receiver_configuration();
              setting(c, 2).extra = {0x0C, 0x21, 0x11, 0x01, 0x00, 0x02, 0x23, 0x05, 0x00, 0x22, 0x00, 0x04};
              return c;
            }())
                ->report_length[2],
            1024);
}

TEST(ConfigurationCheck, RefusedConfigurations) {
  struct Case {
    const char* name;
    std::function<void(UsbConfiguration&)> change;
  };
  const Case cases[] = {
      {"4 interfaces", [](UsbConfiguration& c) { c.interfaces.pop_back(); }},
      {"6 interfaces", [](UsbConfiguration& c) { c.interfaces.push_back(c.interfaces[0]); }},
      {"repeated number", [](UsbConfiguration& c) { setting(c, 4).interface_number = 2; }},
      {"number out of range", [](UsbConfiguration& c) { setting(c, 4).interface_number = 5; }},
      {"interface without settings", [](UsbConfiguration& c) { c.interfaces[1].alt_settings.clear(); }},
      {"interface without alternate setting 0",
       [](UsbConfiguration& c) { setting(c, 1).alternate_setting = 1; }},
      {"alternate setting 0 broken behind a good first setting",
       [](UsbConfiguration& c) {
         // The copy stays alternate setting 0 but loses its HID class, while the first listed
         // setting becomes 2. The check must find the broken setting 0 and refuse it.
         UsbAltSetting zero = setting(c, 4);
         zero.interface_class = 0xFF;
         setting(c, 4).alternate_setting = 2;
         c.interfaces[4].alt_settings.push_back(zero);
       }},
      {"not HID", [](UsbConfiguration& c) { setting(c, 1).interface_class = 0xFF; }},
      {"no HID class descriptor", [](UsbConfiguration& c) { setting(c, 0).extra.clear(); }},
      {"walk entry of length 0",
       [](UsbConfiguration& c) {
         // A length byte of 0 cannot advance the walk.
         setting(c, 0).extra = {0x00, 0x24, 0x09, 0x21};
       }},
      {"walk entry of length 1",
       [](UsbConfiguration& c) {
         // A length byte of 1 covers only the length byte itself.
         setting(c, 0).extra = {0x01, 0x24};
       }},
      {"walk past the end", [](UsbConfiguration& c) { setting(c, 0).extra.resize(8); }},
      {"lone trailing byte", [](UsbConfiguration& c) { setting(c, 0).extra = {0x09}; }},
      {"HID descriptor under 6 bytes",
       [](UsbConfiguration& c) {
         setting(c, 0).extra = {0x05, 0x21, 0x11, 0x01, 0x00};
       }},
      {"no class descriptor listed",
       [](UsbConfiguration& c) { setting(c, 0).extra = {0x06, 0x21, 0x11, 0x01, 0x00, 0x00}; }},
      {"class-descriptor count beyond the bytes",
       [](UsbConfiguration& c) {
         // The descriptor counts two class descriptors, but its bytes hold only one.
         setting(c, 0).extra = {0x09, 0x21, 0x11, 0x01, 0x00, 0x02, 0x22, 0x04, 0x00};
       }},
      {"no report descriptor listed",
       [](UsbConfiguration& c) {
         setting(c, 0).extra = {0x09, 0x21, 0x11, 0x01, 0x00, 0x01, 0x23, 0x04, 0x00};
       }},
      {"report length 0",
       [](UsbConfiguration& c) { setting(c, 2).extra = zx::testing::hid_class_descriptor(0); }},
      {"report length 1025",
       [](UsbConfiguration& c) { setting(c, 2).extra = zx::testing::hid_class_descriptor(1025); }},
      {"voice interface without OUT endpoint",
       [](UsbConfiguration& c) { setting(c, 3).endpoints.pop_back(); }},
      {"voice OUT endpoint of 32 bytes",
       [](UsbConfiguration& c) { setting(c, 3).endpoints[1].max_packet_size = 32; }},
      {"voice OUT endpoint isochronous",
       [](UsbConfiguration& c) { setting(c, 3).endpoints[1].attributes = 1; }},
      {"voice interface without 64-byte IN",
       [](UsbConfiguration& c) { setting(c, 3).endpoints[0].max_packet_size = 32; }},
      {"IN packet size 0", [](UsbConfiguration& c) { setting(c, 0).endpoints[0].max_packet_size = 0; }},
      {"IN packet size 65", [](UsbConfiguration& c) { setting(c, 0).endpoints[0].max_packet_size = 65; }},
      {"IN endpoint isochronous", [](UsbConfiguration& c) { setting(c, 1).endpoints[0].attributes = 1; }},
      {"9 IN endpoints",
       [](UsbConfiguration& c) {
         // Four more IN endpoints make nine, one more than the accepted eight.
         for (std::uint8_t k = 0; k < 4; ++k)
           setting(c, 0).endpoints.push_back({static_cast<std::uint8_t>(0x86 + k), 3, 8});
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto configuration = zx::testing::receiver_configuration();
    c.change(configuration);
    EXPECT_THAT(check_configuration(configuration), IsErr(::testing::_));
  }
}

// The fuzz target's seeds are configurations the check accepts, so its replay reaches the checks of an
// accepted configuration.
TEST(ConfigurationCheck, FuzzSeedsAreAcceptedConfigurations) {
  // The corpus folder lies under the source tree given at build time, and each file in it is one
  // seed.
  const std::filesystem::path dir =
      std::filesystem::path(ZX_SOURCE_DIR) / "apps/ravelcap/fuzz/corpus/fuzz_ravelcap_configuration";
  ASSERT_TRUE(std::filesystem::is_directory(dir)) << "missing data folder " << dir;
  int seeds = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    SCOPED_TRACE(entry.path().filename().string());
    std::ifstream in(entry.path(), std::ios::binary);
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                          std::istreambuf_iterator<char>());
    // Each seed becomes a configuration through the byte form checked by the round trip below.
    EXPECT_THAT(check_configuration(zx::testing::configuration_from_bytes(bytes)), IsOk());
    ++seeds;
  }
  // At least three seeds must exist, so an emptied folder fails instead of passing with no checks.
  EXPECT_GE(seeds, 3);
  // The byte form round-trips the fixture.
  const auto fixture = zx::testing::receiver_configuration();
  // Encoding, decoding and encoding again must reproduce the first encoding's bytes.
  EXPECT_EQ(zx::testing::configuration_to_bytes(
                zx::testing::configuration_from_bytes(zx::testing::configuration_to_bytes(fixture))),
            zx::testing::configuration_to_bytes(fixture));
}

}  // namespace
}  // namespace zx
