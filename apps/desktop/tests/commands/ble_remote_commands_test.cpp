/*
 * Tests the BLE remote jobs, which queue a ScanRequest or ConnectRequest on a DongleCommandChannel
 * and wait on a clock for the collector's reply. The file also checks the JSON built from their
 * answers. With FakeClock the waits finish at once while the elapsed time is still measured. A job
 * that gives up sets the request's cancel flag and returns an error text, and a successful connect
 * queues a SetTargetRequest on the same channel.
 */
#include <gtest/gtest.h>

#include <thread>

#include "commands/ble_remote_commands.hpp"
#include "support/fake_clock.hpp"

namespace zx {
namespace {

// The jobs against a channel nobody answers: the request they queued and how long they waited.
TEST(BleRemoteCommandJobs, ScanClampsTheDurationAndGivesUpFourSecondsAfterTheScan) {
  // No asked duration gives 5000 ms, 0 is raised to 1500 and 60000 is lowered to 12000. The wait
  // is always the scan plus 4000 ms, so a 1500 ms scan waits 5500 ms.
  struct Case {
    std::optional<std::uint64_t> asked;
    std::uint64_t scan_ms;
    std::uint64_t wait_ms;
  };
  for (const Case c : {Case{std::nullopt, 5000, 9000}, Case{0, 1500, 5500}, Case{60'000, 12'000, 16'000}}) {
    testing::FakeClock clock;
    DongleCommandChannel commands;
    const std::uint64_t start = clock.now_ms();
    const ScanReply reply = scan_ble_remotes_job(commands, clock, c.asked);
    ASSERT_FALSE(reply.has_value());
    EXPECT_EQ(reply.error(), "蓝牙棒扫描超时，请确认已插入可用的 USB 蓝牙棒");
    EXPECT_EQ(clock.now_ms() - start, c.wait_ms);
    // Nobody received the request, so it is still queued for the test to inspect.
    auto queued = commands.try_receive();
    ASSERT_TRUE(queued.has_value());
    const auto& scan = std::get<ScanRequest>(*queued);
    EXPECT_EQ(scan.duration_ms, c.scan_ms);
    // The job raised the shared cancel flag when it gave up.
    EXPECT_TRUE(scan.cancel->load());
  }
}

// On a closed channel both jobs fail at once with the not-running text instead of waiting out a
// timeout.
TEST(BleRemoteCommandJobs, AClosedChannelMeansTheCollectorHasEnded) {
  testing::FakeClock clock;
  DongleCommandChannel commands;
  commands.close();
  EXPECT_EQ(scan_ble_remotes_job(commands, clock, 1500).error(), "蓝牙棒后台服务未运行");
  EXPECT_EQ(connect_ble_remote_job(commands, clock, "A", "random", "n").error(), "蓝牙棒后台服务未运行");
}

// After the timeout the job no longer listens, so a record sent late on its reply channel queues
// no SetTarget. The address is forwarded in the lower case the caller gave, while the record uses
// upper case.
TEST(BleRemoteCommandJobs, ALateConnectIsCancelledAndSetsNoTarget) {
  testing::FakeClock clock;
  DongleCommandChannel commands;
  const ConnectReply reply = connect_ble_remote_job(commands, clock, "aa:bb:cc:dd:ee:ff", "public", "Remote");
  EXPECT_EQ(reply.error(), "连接 BLE 遥控器超时，请按一下遥控器唤醒后重试");
  auto queued = commands.try_receive();
  ASSERT_TRUE(queued.has_value());
  auto& connect = std::get<ConnectRequest>(*queued);
  EXPECT_EQ(connect.address, "aa:bb:cc:dd:ee:ff");  // as the front end gave it
  EXPECT_TRUE(connect.cancel->load());
  BleBondRecord late;
  late.address = "AA:BB:CC:DD:EE:FF";
  connect.reply->send(late);
  EXPECT_FALSE(commands.try_receive().has_value());  // no SetTarget
}

// The thread acts as the collector: it takes the one request and replies before the job's timeout,
// and the join makes sure it has finished before the channel is checked again.
TEST(BleRemoteCommandJobs, AConnectedRecordBecomesTheTarget) {
  // Real time: the answering thread replies long before the 18 s are up.
  SystemClock clock;
  DongleCommandChannel commands;
  std::thread collector([&] {
    auto request = commands.receive();
    BleBondRecord record;
    record.address = "AA:BB:CC:DD:EE:FF";
    std::get<ConnectRequest>(*request).reply->send(record);
  });
  const ConnectReply reply = connect_ble_remote_job(commands, clock, "aa:bb:cc:dd:ee:ff", "public", "Remote");
  collector.join();
  ASSERT_TRUE(reply.has_value());
  auto target = commands.try_receive();
  ASSERT_TRUE(target.has_value());
  // The target takes the record's upper-case address, not the lower-case one in the request.
  EXPECT_EQ(std::get<SetTargetRequest>(*target).address, "AA:BB:CC:DD:EE:FF");
}

// The key and the GATT layout never appear, and the vendor 0x248A is written in decimal as 9354.
// voice_protocol is written only once it is set, and a scan result's name such as "</script>" is
// kept verbatim as an escaped JSON string with a null appearance.
TEST(BleRemoteCommandAnswers, CarryNoKeysOrLayoutAndNamesOnlyAsStrings) {
  BleBondRecord record;
  record.address = "AA:BB:CC:DD:EE:FF";
  record.address_type = "random";
  record.name = "Remote \"1\"";
  record.vendor = 0x248A;
  record.product = 1;
  record.ltk_hex = "00112233445566778899aabbccddeeff";
  record.gatt_layout = GattLayout{};
  record.last_used_ms = 42;
  EXPECT_EQ(connected_remote_json(record),
            R"({"address":"AA:BB:CC:DD:EE:FF","address_type":"random","name":"Remote \"1\"","vendor":9354,)"
            R"("product":1,"last_used_ms":42})");
  record.voice_protocol = VoiceProtocol::AtvVoice;
  EXPECT_NE(connected_remote_json(record).find(R"("voice_protocol":"atv_voice")"), std::string::npos);
  ScanResult result{"AA:BB:CC:DD:EE:FF", "public", "</script>", -60, true, std::nullopt, 2};
  EXPECT_EQ(scan_results_json({result}),
            R"([{"address":"AA:BB:CC:DD:EE:FF","address_type":"public","name":"</script>","rssi":-60,)"
            R"("has_hid_uuid":true,"appearance":null,"score":2}])");
}

}  // namespace
}  // namespace zx
