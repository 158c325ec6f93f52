/*
 * Drives open_dongle, release_dongle and init_dongle against simulated USB hosts and a simulated
 * HCI controller. The tests check which device is chosen, how it is claimed, which commands the
 * bring-up sends and which error text each failure returns. BleRig bundles a sim controller, a
 * host with it plugged in, a virtual clock, a scratch directory and stop and cancel flags;
 * rig.open() returns an empty string on success. Some tests build their own UsbHostTwin and call
 * open_dongle directly to shape the device. The stall counter and retry time behind
 * lock_dongle_state live outside any rig, so tests that read them first set what they expect.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "dongle/dongle_open.hpp"
#include "hci/hci_send.hpp"
#include "support/ble_rig.hpp"
#include "usb_devices/libusb_usb_host.hpp"

namespace zx {
namespace {

using Bytes = std::vector<std::uint8_t>;
using ::testing::AnyOf;
using testing::BleRig;
using ::testing::Contains;
using ::testing::HasSubstr;
using testing::SimReply;
using ::testing::StartsWith;

// Missing parent directories are created first, so a path such as <dir>/firmware/x.bin can be
// written into a fresh scratch directory; the bytes go out unchanged in binary mode.
void write_file(const std::filesystem::path& path, const Bytes& bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Builds an entry with a fixed vendor and product pair; shows_as_hci picks either the USB
// wireless-controller class triple E0/01/01 or the vendor-specific FF/00/00, so callers can check
// both ways such a controller may be listed.
UsbTwinDevice apple_controller(bool shows_as_hci) {
  UsbTwinDevice device;
  device.entry.vendor = 0x05AC;
  device.entry.product = 0x8290;
  device.entry.device_class =
      shows_as_hci ? UsbClassTriple{0xE0, 0x01, 0x01} : UsbClassTriple{0xFF, 0x00, 0x00};
  device.entry.registry_id = {1, 2};
  return device;
}

TEST(DongleChoice, AMacWithOnlyItsOwnControllerIsNeverOpened) {
  // Both class variants must be refused without any open and only the message differs: the
  // controller listed as HCI is refused to protect system Bluetooth, while the vendor-class one is
  // simply not seen as a dongle.
  for (const bool shows_as_hci : {false, true}) {
    BleRig rig(0x05AC, 0x8290);
    // A host holding only this device, so the rig's simulated dongle cannot be chosen.
    UsbHostTwin host;
    host.plug(apple_controller(shows_as_hci));
    testing::VirtualClock clock;
    auto opened =
        open_dongle(host, clock, rig.dir.path(), rig.collector_stop, rig.cancel, clock.now_ms() + 5000);
    ASSERT_FALSE(opened);
    EXPECT_EQ(
        opened.error(),
        shows_as_hci
            ? "仅检测到内置或无法确认外接属性的蓝牙控制器，为保护系统蓝牙已拒绝接管；请插入外接 USB 蓝牙棒"
            : "未检测到可用的外接 USB 蓝牙棒（请确认已插入）");
    EXPECT_EQ(host.counters().opens, 0);
  }
}

TEST(DongleChoice, AFailedListingAndARaisedFlagFailBeforeAnythingIsOpened) {
  BleRig rig;
  // The listing error text is appended to the message; clearing it and raising cancel then shows
  // the cancel check also comes before any device is opened.
  rig.host.fail_listing(UsbError{"LIBUSB_ERROR_ACCESS", false});
  EXPECT_EQ(rig.open(), "无法枚举 USB 蓝牙棒：LIBUSB_ERROR_ACCESS");
  rig.host.fail_listing(std::nullopt);
  rig.cancel.store(true);
  EXPECT_EQ(rig.open(), "蓝牙操作已取消");
  EXPECT_EQ(rig.host.counters().opens, 0);
}

TEST(DongleChoice, ThisMachinesRealUsbGivesNoDongleOrTheListingError) {
  // With the real libusb host the outcome depends on the machine, so either no usable dongle or a
  // listing failure is accepted, but never a successful open.
  LibusbUsbHost host;
  testing::VirtualClock clock;
  testing::ScratchDir dir;
  auto stop = std::make_shared<Flag>(false);
  Flag cancel{false};
  auto opened = open_dongle(host, clock, dir.path(), stop, cancel, clock.now_ms() + 5000);
  ASSERT_FALSE(opened);
  EXPECT_THAT(opened.error(), AnyOf(std::string("未检测到可用的外接 USB 蓝牙棒（请确认已插入）"),
                                    StartsWith("无法枚举 USB 蓝牙棒：")));
}

TEST(DongleOpen, APlainBluetoothDeviceGetsCommandsAsDeviceAndACompositeOneOnItsInterface) {
  {
    BleRig rig;
    ASSERT_EQ(rig.open(), "");
    // Commands recorded by the simulated controller in send order; the first must be the reset.
    const auto commands = rig.sim->commands();
    ASSERT_FALSE(commands.empty());
    EXPECT_EQ(commands[0].opcode(), 0x0C03);
    for (const auto& c : commands) {
      EXPECT_EQ(c.recipient, UsbRecipient::Device);
      EXPECT_EQ(c.index, 0);
    }
    // false here because the device already had an active configuration, so this open selected
    // none.
    EXPECT_THAT(rig.log(), Contains("dongle 2B89:8771 claimed iface #0 (configuration selected now: false)"));
    EXPECT_THAT(rig.log(), Contains("dongle bd_addr=66:55:44:33:22:11"));
    // The log prints the address from its last byte to its first, while the stored array keeps the
    // received order: 11..66 is logged as 66:...:11.
    EXPECT_EQ(rig.dongle->address, (std::array<std::uint8_t, 6>{0x11, 0x22, 0x33, 0x44, 0x55, 0x66}));
    std::vector<std::uint16_t> opcodes;
    for (const auto& c : commands) opcodes.push_back(c.opcode());
    // The whole bring-up sequence for a controller that needs no firmware; any added, dropped or
    // reordered command fails here.
    EXPECT_EQ(opcodes, (std::vector<std::uint16_t>{0x0C03, 0x1009, 0x0C01, 0x2001}));
  }
  {
    BleRig rig;
    UsbHostTwin composite;
    // Class EF/02/01 marks a composite device; the final 1 is the interface index that every
    // control transfer must then carry, with Interface instead of Device as recipient.
    composite.plug(testing::sim_dongle_device(0x2B89, 0x8771, rig.sim, 7, {0xEF, 0x02, 0x01}, 1));
    auto opened = open_dongle(composite, rig.clock, rig.dir.path(), rig.collector_stop, rig.cancel,
                              rig.clock.now_ms() + 10'000);
    ASSERT_TRUE(opened) << opened.error();
    for (const auto& c : rig.sim->commands()) {
      EXPECT_EQ(c.recipient, UsbRecipient::Interface);
      EXPECT_EQ(c.index, 1);
    }
    // Releasing must drop the claim on the composite host as well.
    release_dongle(std::move(*opened));
    EXPECT_EQ(composite.counters().claims_held, 0);
  }
}

TEST(DongleOpen, AFailedResetLeavesNoThreadNoClaimAndTheRetryStateAlone) {
  {
    // A nonzero stall count is planted before the failing open so the test can see that a failed
    // reset leaves it untouched.
    auto guard = lock_dongle_state();
    guard.state.stall_count = 3;
  }
  BleRig rig;
  // The reset completes with status 0x0C, which is carried into the error text.
  rig.sim->reply(0x0C03, SimReply{SimReply::Kind::Complete, {0x0C}, 0});
  EXPECT_EQ(rig.open(), "蓝牙棒 HCI Reset 失败 (status=0x0C)");
  // After the failed bring-up nothing may stay open, claimed or pending.
  const auto counters = rig.host.counters();
  EXPECT_EQ(counters.claims_held, 0);
  EXPECT_EQ(counters.pending_transfers, 0);
  EXPECT_EQ(counters.open_devices, 0);
  {
    auto guard = lock_dongle_state();
    EXPECT_EQ(guard.state.stall_count, 3u);
  }
  // A good reset clears it; a failing event mask does not fail the bring-up.
  rig.sim->reply(0x0C03, SimReply{});
  // A nonzero status for the event-mask command; the open still succeeds and the good reset zeroes
  // the stall count.
  rig.sim->reply(0x0C01, SimReply{SimReply::Kind::Complete, {0x12}, 0});
  EXPECT_EQ(rig.open(), "");
  auto guard = lock_dongle_state();
  EXPECT_EQ(guard.state.stall_count, 0u);
}

TEST(DongleOpen, ReleasingAStalledDongleBacksOff) {
  BleRig rig;
  // The delay for the first, second ... stall; from the fifth on it stays at 300 s.
  const std::uint64_t delays[] = {10, 30, 60, 120, 300, 300};
  // Each round reopens the dongle, sets how many stalls came before, stalls the sim so an L2CAP
  // send fails, then releases; e.g. stalls_before 2 gives 60 s, so retry_not_before_ms must be now
  // + 60000.
  for (std::uint32_t stalls_before = 0; stalls_before < std::size(delays); ++stalls_before) {
    const std::uint64_t delay = delays[stalls_before];
    ASSERT_EQ(rig.open(), "");
    {
      auto guard = lock_dongle_state();
      guard.state.stall_count = stalls_before;
    }
    rig.sim->stall(true);
    EXPECT_FALSE(send_l2cap_pdu(*rig.dongle, 0x40, 4, Bytes{0x0A}, rig.cancel, std::nullopt));
    // Read after the failed send and before release; the exact equality needs release to stamp the
    // retry time at this same virtual instant.
    const std::uint64_t now = rig.clock.now_ms();
    release_dongle(std::move(rig.dongle));
    // Unstalled so the next round's open succeeds.
    rig.sim->stall(false);
    auto guard = lock_dongle_state();
    EXPECT_EQ(guard.state.retry_not_before_ms, now + delay * 1000);
    EXPECT_THAT(rig.log(), Contains("dongle link closed after it stopped answering; automatic retry in " +
                                    std::to_string(delay) + " s"));
  }
}

TEST(DongleOpen, AnUnconfiguredDongleIsConfiguredOncePerPlugIn) {
  BleRig rig;
  // The rig's own host is emptied; this test plugs its device into a separate host.
  rig.host = UsbHostTwin{};
  UsbHostTwin host;
  auto device = testing::sim_dongle_device(0x0BDA, 0x8761, rig.sim, 9, {0x00, 0x00, 0x00});
  // No listed interfaces and no active configuration make the device look unconfigured, and
  // claiming interface 0 keeps failing with busy.
  device.entry.interfaces.clear();
  device.entry.interface_classes.clear();
  device.active_value.reset();
  device.claim_error = UsbError{"LIBUSB_ERROR_BUSY", false};
  host.plug(device);
  auto first =
      open_dongle(host, rig.clock, rig.dir.path(), rig.collector_stop, rig.cancel, rig.clock.now_ms() + 5000);
  ASSERT_FALSE(first);
  EXPECT_EQ(first.error(),
            "蓝牙棒暂时打不开：系统没有放出它的蓝牙通信接口 "
            "#0（LIBUSB_ERROR_BUSY）。请拔下蓝牙棒重新插入后再点「扫描」");
  // The first open selected configuration 1 exactly once.
  EXPECT_EQ(host.counters().selected_configurations, std::vector<std::uint8_t>{1});
  EXPECT_THAT(rig.log(), Contains(HasSubstr("dongle 0BDA:8761 claim failed: 蓝牙棒暂时打不开")));
  // A second open on the same plug-in does not select the configuration again; it reports that
  // enabling failed for this insertion, asks for a replug, and leaves the device closed.
  auto second =
      open_dongle(host, rig.clock, rig.dir.path(), rig.collector_stop, rig.cancel, rig.clock.now_ms() + 5000);
  ASSERT_FALSE(second);
  EXPECT_EQ(
      second.error(),
      "蓝牙棒暂时打不开：这次插入后启用 USB 蓝牙棒 (0BDA:8761) 没有成功，请拔下蓝牙棒重新插入后再点「扫描」");
  EXPECT_EQ(host.counters().selected_configurations.size(), 1u);
  EXPECT_EQ(host.counters().open_devices, 0);
}

TEST(DongleOpen, AFreshlyConfiguredInterfaceIsClaimedOnceTheSystemPublishesIt) {
  BleRig rig(0x0BDA, 0x8761);
  rig.host = UsbHostTwin{};
  UsbHostTwin host;
  auto device = testing::sim_dongle_device(0x2B89, 0x8761, rig.sim, 11, {0x00, 0x00, 0x00});
  device.entry.interfaces.clear();
  device.active_value.reset();
  // Claiming fails as not found three times before it succeeds, so open_dongle must retry until
  // the interface appears, within the 5 s deadline.
  device.claim_not_found_times = 3;
  host.plug(device);
  auto opened =
      open_dongle(host, rig.clock, rig.dir.path(), rig.collector_stop, rig.cancel, rig.clock.now_ms() + 5000);
  ASSERT_TRUE(opened) << opened.error();
  // true here because this open selected the configuration itself.
  EXPECT_THAT(rig.log(), Contains("dongle 2B89:8761 claimed iface #0 (configuration selected now: true)"));
  release_dongle(std::move(*opened));
}

TEST(DongleOpen, ADeviceWithoutItsEndpointsIsRefused) {
  BleRig rig;
  rig.host = UsbHostTwin{};
  UsbHostTwin host;
  auto device = testing::sim_dongle_device(0x2B89, 0x8771, rig.sim);
  // Drops the last endpoint of the first alternate setting, so the interface lacks an HCI event or
  // ACL endpoint the open requires; it fails before claiming.
  device.configurations[0].interfaces[0].alt_settings[0].endpoints.pop_back();
  host.plug(device);
  auto opened =
      open_dongle(host, rig.clock, rig.dir.path(), rig.collector_stop, rig.cancel, rig.clock.now_ms() + 5000);
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error(), "USB 蓝牙棒 (2B89:8771) 接口 #0 缺少必需的 HCI 事件/ACL 端点");
  EXPECT_EQ(host.counters().claims_held, 0);
}

TEST(RealtekBringUp, ARunningControllerWithoutFilesComesUpAndAnEmptyOneIsRefused) {
  {
    BleRig rig(0x0BDA, 0x8771);
    // With a valid address and no firmware directory the controller counts as running, so no
    // 0xFC20 download command is sent.
    rig.sim->set_realtek(0x8761, 1);
    EXPECT_EQ(rig.open(), "");
    std::size_t downloads = 0;
    for (const auto& c : rig.sim->commands()) downloads += c.opcode() == 0xFC20;
    EXPECT_EQ(downloads, 0u);
  }
  {
    BleRig rig(0x0BDA, 0x8771);
    rig.sim->set_realtek(0x8761, 1);
    // An all-zero address makes the same chip count as not yet initialised; without local firmware
    // the open fails and releases its claim.
    rig.sim->set_address({0, 0, 0, 0, 0, 0});
    EXPECT_EQ(rig.open(),
              "USB 蓝牙棒 (0BDA:8771 / rtl8761b) 尚未初始化且缺少本地固件文件，请先安装或缓存对应驱动固件");
    EXPECT_EQ(rig.host.counters().claims_held, 0);
  }
}

TEST(RealtekBringUp, ALocalImageIsDownloadedWithItsConfigThenTheControllerIsReset) {
  BleRig rig(0x0BDA, 0x8771);
  rig.sim->set_realtek(0x8761, 1);
  Bytes image{'R', 'e', 'a', 'l', 't', 'e', 'c', 'h'};
  // Pads the image to 300 bytes and adds a 6-byte config, matching patch=300B config=6B in the
  // log.
  image.resize(300, 0x42);
  write_file(rig.dir.path() / "firmware" / "rtl8761b_fw.bin", image);
  write_file(rig.dir.path() / "firmware" / "rtl8761bu_config.bin", Bytes{0x55, 0xAB, 0x23, 0x87, 0x00, 0x00});
  ASSERT_EQ(rig.open(), "");
  EXPECT_THAT(rig.log(),
              Contains("dongle firmware: lmp=0x8761 rom=Some(1) source=local patch=300B config=6B"));
  std::vector<std::uint16_t> opcodes;
  Bytes sent;
  // Rebuilds the downloaded stream from each 0xFC20 command, skipping its first parameter byte,
  // which is not part of the data; the 306 bytes arrive in two commands.
  for (const auto& c : rig.sim->commands()) {
    opcodes.push_back(c.opcode());
    if (c.opcode() == 0xFC20) {
      const auto p = c.params();
      sent.insert(sent.end(), p.begin() + 1, p.end());
    }
  }
  // The download sits between the first reset and a second one, after which the normal bring-up
  // follows.
  EXPECT_EQ(opcodes, (std::vector<std::uint16_t>{0x0C03, 0x1001, 0xFC6D, 0xFC20, 0xFC20, 0x0C03, 0x1009,
                                                 0x0C01, 0x2001}));
  // The stream must be the image followed directly by the config.
  Bytes expected = image;
  expected.insert(expected.end(), {0x55, 0xAB, 0x23, 0x87, 0x00, 0x00});
  EXPECT_EQ(sent, expected);
}

TEST(RealtekBringUp, AnUnknownChipAndAnUnreadableImageAreFirmwareMismatches) {
  BleRig rig;
  ASSERT_EQ(rig.open(), "");
  // The controller's reported identity is changed after opening, so init_dongle meets an unknown
  // lmp value and fails with a firmware-mismatch error that names both lmp and product.
  rig.sim->set_realtek(0x1234, 1);
  EXPECT_EQ(
      init_dongle(*rig.dongle, 0x0BDA, 0x1234, rig.dir.path(), rig.cancel, std::nullopt),
      std::unexpected(std::string(
          "USB 蓝牙棒 (0BDA:1234) 固件匹配失败：unsupported 0BDA Bluetooth chip (lmp=0x1234, pid=0x1234)")));
  rig.sim->set_realtek(0x8761, 1);
  std::filesystem::create_directories(rig.dir.path() / "firmware");
  // A FIFO under the firmware name: opening it for reading with no writer would block, so the
  // loader must refuse it as not a regular file.
  ASSERT_EQ(::mkfifo((rig.dir.path() / "firmware" / "rtl8761bu_fw.bin").c_str(), 0600), 0);
  EXPECT_EQ(init_dongle(*rig.dongle, 0x0BDA, 0x8771, rig.dir.path(), rig.cancel, std::nullopt),
            std::unexpected(
                std::string("USB 蓝牙棒 (0BDA:8771) 固件匹配失败：firmware I/O error: not a regular file")));
}

}  // namespace
}  // namespace zx
