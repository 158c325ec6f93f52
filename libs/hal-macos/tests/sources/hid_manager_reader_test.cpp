/*
 * Tests HidManagerReader by driving it pass by pass over a simulated HID system and a fake clock.
 * start() writes the match list and learn filter into the shared state and then builds the reader.
 * run() calls pass() until the clock has moved on by the requested milliseconds and renders the
 * captured events as short strings through describe. Later changes to the match list are made
 * under match_mutex and take effect only after refresh is set. The tests cover manager matching,
 * per-key release counting across devices, unplugging, open retries, element value filtering and
 * the learn log written under HOME.
 */
#include "sources/hid_manager_reader.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/sha256.hpp"
#include "hid_manager/sim_hid_manager.hpp"
#include "source_fakes/recording_sources.hpp"
#include "support/fake_backend.hpp"
#include "support/fake_clock.hpp"

namespace zx {
namespace {

namespace fs = std::filesystem;
using V = std::vector<std::string>;

const fs::path kFixtures = fs::path(ZX_TEST_DIR) / ".." / "fixtures" / "sources";
// These refs must match the fixture: pads A and B share the kPads pair, and ref 3 is the kTv
// Bluetooth remote.
constexpr HidDeviceRef kPadA{1};
constexpr HidDeviceRef kPadB{2};
constexpr HidDeviceRef kTvRemote{3};

Connection connection(ConnectionTransport transport, std::uint16_t vendor, std::uint16_t product) {
  Connection out;
  out.transport = transport;
  out.vendor = vendor;
  out.product = product;
  return out;
}
const Connection kPads = connection(ConnectionTransport::Usb, 0x1111, 0x2222);
const Connection kTv = connection(ConnectionTransport::Bluetooth, 0x18D1, 0x9450);

// "+hid:7:40", "-hid:7:40", "release hid:7:4 hid:7:5", "ready", "waiting".
std::string describe(const SourceEvent& event) {
  // Keys are rendered as "hid:page:usage"; for example, usage 0x28 on page 7 prints as
  // "+hid:7:40".
  if (const auto* input = std::get_if<InputEvent>(&event)) return (input->pressed ? "+" : "-") + input->key;
  if (const auto* release = std::get_if<ReleaseKeysEvent>(&event)) {
    std::string text = "release";
    for (const std::string& key : release->keys) text += " " + key;
    return text;
  }
  // Any event that is neither input nor release must be a status; std::get throws otherwise, which
  // fails the test. Every non-ready status must carry exactly the waiting-for-device code and
  // message.
  const SourceStatus& status = std::get<StatusEvent>(event).status;
  EXPECT_EQ(status.source_id, "macos:iohid");
  if (status.keys.state == ReadinessState::Ready) return "ready";
  EXPECT_EQ(status.keys,
            Readiness::unavailable(StatusCode::WaitingForDevice, "等待已配置的 USB 或蓝牙遥控器连接。"));
  return "waiting";
}

// Two zero bytes followed by six usage slots padded with zeros, so {0x28} gives 00 00 28 00 00 00
// 00 00. Usages beyond six are cut off by resize.
std::vector<std::uint8_t> keys_report(std::vector<std::uint8_t> usages) {
  std::vector<std::uint8_t> report{0, 0};
  usages.resize(6, 0);
  report.insert(report.end(), usages.begin(), usages.end());
  return report;
}

class HidManagerReaderTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(hid_.load_fixture(kFixtures / "hid_reader_remotes.json").has_value()); }

  void start(std::vector<Connection> match_list, HidLearnFilter filter = {}) {
    // The list and filter are written before construction, so the reader's first pass already sees
    // them.
    shared_->match_list = std::move(match_list);
    shared_->learn_filter = filter;
    reader_.emplace(hid_, clock_, shared_,
                    [this](SourceEvent event) { events_.push_back(std::move(event)); });
  }
  // The events of passes covering `ms` of the clock.
  V run(std::uint64_t ms = 100) {
    events_.clear();
    // The loop ends only once pass() moves clock_ forward. Clearing events_ first means the result
    // holds just this window.
    const std::uint64_t until = clock_.now_ms() + ms;
    while (clock_.now_ms() < until) reader_->pass();
    V out;
    for (const SourceEvent& event : events_) out.push_back(describe(event));
    return out;
  }
  V report(HidDeviceRef device, std::vector<std::uint8_t> usages) {
    // The report is processed within the default 100 ms run that follows.
    hid_.apply(SimHidReport{device, keys_report(std::move(usages))});
    return run();
  }
  const InputEvent& last_input() const { return std::get<InputEvent>(events_.back()); }

  // The clock starts at zero, so the ten-second retry times below are counted from start.
  testing::FakeClock clock_{0};
  SimHidSystem hid_{clock_};
  std::shared_ptr<HidReaderShared> shared_ = std::make_shared<HidReaderShared>();
  std::vector<SourceEvent> events_;
  // Kept as an optional so the reader is built only in start(), once the test has chosen its match
  // list.
  std::optional<HidManagerReader> reader_;
};

TEST_F(HidManagerReaderTest, ReceiverOnlyRemoteGivesNoManagerAndKeepsWaiting) {
  // The receiver pair and the 0:0 pair yield no match dictionary, so no manager is made. The
  // waiting status is sent once and not repeated over the next 5 s.
  start({connection(ConnectionTransport::Usb, 0x0416, 0x0602), connection(ConnectionTransport::Usb, 0, 0)});
  EXPECT_EQ(run(), V{"waiting"});
  EXPECT_EQ(run(5000), V{});
  EXPECT_EQ(hid_.managers_created(), 0);
}

TEST_F(HidManagerReaderTest, OneDictionaryPerPairAndRebuiltOnlyWhenThePairsChange) {
  // The USB and Bluetooth entries with the same pair collapse into one VendorID/ProductID
  // dictionary, and 0:0 adds none.
  start({kPads, connection(ConnectionTransport::Bluetooth, 0x1111, 0x2222),
         connection(ConnectionTransport::Usb, 0, 0)});
  EXPECT_EQ(run(), (V{"waiting", "ready"}));
  const std::vector<HidMatchDictionary> pads{{{"VendorID", 0x1111}, {"ProductID", 0x2222}}};
  EXPECT_EQ(hid_.live_matchings(), (std::vector<std::optional<std::vector<HidMatchDictionary>>>{pads}));
  // The same pairs again: the manager stays, and a forced status is all.
  shared_->refresh = true;
  EXPECT_EQ(run(), V{"ready"});
  EXPECT_EQ(hid_.managers_created(), 1);
  {
    // The reader reads match_list under this mutex, and it only looks again once refresh is set.
    std::lock_guard lock(shared_->match_mutex);
    shared_->match_list = {kTv};
  }
  shared_->refresh = true;
  // A changed pair set replaces the manager: two have been created but only one is alive, and the
  // status drops to waiting and then comes back to ready.
  EXPECT_EQ(run(), (V{"waiting", "ready"}));
  EXPECT_EQ(hid_.managers_created(), 2);
  EXPECT_EQ(hid_.managers_alive(), 1);
}

TEST_F(HidManagerReaderTest, AKeyHeldOnTwoDevicesIsReleasedWithTheLast) {
  start({kPads});
  run();
  EXPECT_EQ(report(kPadA, {0x28}), V{"+hid:7:40"});
  EXPECT_EQ(report(kPadB, {0x28}), V{"+hid:7:40"});
  // The release is counted per device, so pad A letting go emits nothing while pad B still holds
  // usage 40.
  EXPECT_EQ(report(kPadA, {}), V{});
  EXPECT_EQ(report(kPadB, {}), V{"-hid:7:40"});
  const RawKeyPacket packet = *last_input().packet;
  // A second empty report from pad B finds nothing held and emits nothing.
  EXPECT_EQ(report(kPadB, {}), V{});
  EXPECT_EQ(packet.transport, "os_hid_usb");
  EXPECT_EQ(packet.usage_page, 7u);
  EXPECT_EQ(packet.usage, 40u);
  // The release packet carries the whole 8-byte report as hex and has no press bytes.
  EXPECT_EQ(packet.release_hex, "0000000000000000");
  EXPECT_TRUE(packet.press_hex.empty());
}

TEST_F(HidManagerReaderTest, UnpluggingReleasesHeldKeysAtOnceAndReportsOnlyAChange) {
  start({kPads});
  run();
  // Presses come out in ascending usage order, whatever order the report lists them in.
  EXPECT_EQ(report(kPadA, {0x06, 0x04, 0x05}), (V{"+hid:7:4", "+hid:7:5", "+hid:7:6"}));
  hid_.apply(SimHidRemove{kPadA});
  // Removing pad A sends one release for all its keys. No status is sent, because pad B still
  // counts as connected.
  EXPECT_EQ(run(), V{"release hid:7:4 hid:7:5 hid:7:6"});  // the other pad still connects the remote
  hid_.apply(SimHidRemove{kPadB});
  EXPECT_EQ(run(), V{"waiting"});
}

TEST_F(HidManagerReaderTest, ARefusedOpenIsRetriedEveryTenSecondsWithAForcedStatus) {
  // The first two opens fail with this code.
  hid_.fail_opens(static_cast<std::int32_t>(0xE00002E2), 2);
  start({kTv});
  // The failed open at start leaves no manager alive.
  EXPECT_EQ(run(), V{"waiting"});
  EXPECT_EQ(hid_.managers_alive(), 0);
  EXPECT_EQ(run(9800), V{});
  // The retry falls near 10,000 ms: nothing at 9,900 ms, then by 10,100 ms a second refused open
  // forces another waiting status.
  EXPECT_EQ(run(200), V{"waiting"});
  EXPECT_EQ(hid_.opens(), 2);
  // The third open at about 20,000 ms succeeds.
  EXPECT_EQ(run(10000), (V{"waiting", "ready"}));
  EXPECT_EQ(hid_.opens(), 3);
}

TEST_F(HidManagerReaderTest, KeysOfDevicesThatStopMatchingAreReleased) {
  start({kPads});
  run();
  report(kPadA, {0x28});
  {
    std::lock_guard lock(shared_->match_mutex);
    // Units narrow a connection to particular device units given as SHA-256 hex; in the fixture
    // the hash of "A-2" selects only pad B.
    shared_->match_list[0].units = {sha256_hex("A-2")};  // only pad B now
  }
  shared_->refresh = true;
  // Pad A's held key is released before the new ready status.
  EXPECT_EQ(run(), (V{"release hid:7:40", "ready"}));
  EXPECT_EQ(report(kPadA, {0x29}), V{});  // pad A delivers nothing
  EXPECT_EQ(report(kPadB, {0x29}), V{"+hid:7:41"});
}

TEST_F(HidManagerReaderTest, ElementValuesBecomeKeysOnlyOnKeyPagesWithTheirReportIdAndBytes) {
  start({kTv});
  run();
  const std::vector<std::uint8_t> long_bytes(70, 0xAB);
  // Page 12 usage 233 with value 1 is a press; report id 0 is reported as no report id at all.
  hid_.apply(SimHidValue{kTvRemote, {HidElement{kTvRemote, 12, 233, 0}, 1, long_bytes}});
  EXPECT_EQ(run(), V{"+hid:12:233"});
  const RawKeyPacket& press = *last_input().packet;
  EXPECT_EQ(press.transport, "os_hid_ble");
  EXPECT_EQ(press.vendor, 0x18D1);
  EXPECT_FALSE(press.report_id.has_value());
  std::string first_64;
  for (int i = 0; i < 64; ++i) first_64 += "ab";
  // Only the first 64 of the 70 bytes are kept, which gives 128 hex characters.
  EXPECT_EQ(press.press_hex, first_64);
  hid_.apply(SimHidValue{kTvRemote, {HidElement{kTvRemote, 12, 233, 3}, 0, std::nullopt}});
  EXPECT_EQ(run(), V{"-hid:12:233"});
  // The release keeps report id 3, and with no bytes its release_hex is empty.
  EXPECT_EQ(last_input().packet->report_id, 3);
  EXPECT_EQ(last_input().packet->release_hex, "");
  for (const auto& [page, usage] : std::vector<std::pair<std::uint32_t, std::uint32_t>>{
           {7, 3}, {7, 0}, {12, 0}, {12, 65536}, {1, 48}, {0xFF00, 1}}) {
    hid_.apply(SimHidValue{kTvRemote, {HidElement{kTvRemote, page, usage, 0}, 1, std::nullopt}});
    EXPECT_EQ(run(), V{}) << page << ":" << usage;
  }
}

class HidLearnLogTest : public HidManagerReaderTest {
 protected:
  void SetUp() override {
    HidManagerReaderTest::SetUp();
    // HOME is pointed at a per-process temporary directory so the learn log lands there and is
    // removed afterwards.
    home_ = fs::temp_directory_path() / ("zx-hid-home-" + std::to_string(::getpid()));
    fs::remove_all(home_);
    const char* old = std::getenv("HOME");
    if (old != nullptr) old_home_ = old;
    ::setenv("HOME", home_.c_str(), 1);
  }
  void TearDown() override {
    if (old_home_) ::setenv("HOME", old_home_->c_str(), 1);
    fs::remove_all(home_);
  }
  fs::path log_file() const {
    return home_ / "Library" / "Application Support" / "Zentravox" / "logs" / "hid-learn.log";
  }
  // The log's lines without their time stamps.
  V log_lines() const {
    std::ifstream in(log_file());
    V lines;
    // Keeps the text after the first space; a line with no space has find return npos, and npos +
    // 1 wraps to 0, so the whole line is kept.
    for (std::string line; std::getline(in, line);) lines.push_back(line.substr(line.find(' ') + 1));
    return lines;
  }

  fs::path home_;
  std::optional<std::string> old_home_;
};

TEST_F(HidLearnLogTest, LearningWithoutTargetWatchesEveryNonAppleKeyboardAndLogsEachStep) {
  // Learning with no target and an empty match list still matches both fixture pairs.
  start({}, HidLearnFilter{std::nullopt, true});
  run();
  const std::vector<HidMatchDictionary> expected{{{"VendorID", 0x1111}, {"ProductID", 0x2222}},
                                                 {{"VendorID", 0x18D1}, {"ProductID", 0x9450}}};
  EXPECT_EQ(hid_.live_matchings(), (std::vector<std::optional<std::vector<HidMatchDictionary>>>{expected}));
  hid_.apply(SimHidValue{kTvRemote, {HidElement{kTvRemote, 12, 3, 2}, 1, std::vector<std::uint8_t>{3, 0}}});
  EXPECT_EQ(run(), V{"+hid:12:3"});
  // The log holds the open line with the pairs and the status, one matched line per device (both
  // pads share 1111:2222), then the value line.
  EXPECT_EQ(log_lines(), (V{"open [1111:2222 18D1:9450] -> 0x00000000",
                            "matched 1111:2222 transport=Some(\"USB\") info=true",
                            "matched 1111:2222 transport=Some(\"USB\") info=true",
                            "matched 18D1:9450 transport=Some(\"Bluetooth Low Energy\") info=true",
                            "value 18D1:9450 report=2 page=12 usage=3 int=1 len=2 key=true"}));
  // The log file must be readable and writable by its owner only, with no other permission bits
  // set.
  EXPECT_EQ(fs::status(log_file()).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(HidLearnLogTest, LearningWithATargetDeliversOnlyThatDevice) {
  // A learn target overrides the match list: only 18D1:9450 is opened, even though kPads was
  // given.
  start({kPads}, HidLearnFilter{UsbIdPair{0x18D1, 0x9450}, true});
  run();
  hid_.apply(SimHidValue{kTvRemote, {HidElement{kTvRemote, 12, 233, 0}, 1, std::nullopt}});
  EXPECT_EQ(run(), V{"+hid:12:233"});
  EXPECT_EQ(log_lines().front(), "open [18D1:9450] -> 0x00000000");
}

TEST_F(HidLearnLogTest, WithoutHomeNothingIsWrittenAndNothingElseChanges) {
  ::unsetenv("HOME");
  start({}, HidLearnFilter{std::nullopt, true});
  run();
  hid_.apply(SimHidValue{kTvRemote, {HidElement{kTvRemote, 12, 233, 0}, 1, std::nullopt}});
  // Without HOME the keys are still delivered; only the log is skipped.
  EXPECT_EQ(run(), V{"+hid:12:233"});
  EXPECT_FALSE(fs::exists(log_file()));
}

}  // namespace
}  // namespace zx
