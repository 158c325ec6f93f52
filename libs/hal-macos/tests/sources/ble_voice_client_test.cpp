/*
 * Tests the voice client core, which turns central events and host commands into sink messages, TX
 * writes and log lines, plus the helpers it uses: the stream-id file, the status line and the
 * callback that feeds the channel. The fixture runs the central on the simulated system; pump
 * alternates between draining the central's queue and stepping the core with each command the
 * central's callback has put on the channel, until neither has work left. send and tick step the
 * core once with a command or a periodic pass at the fake clock's time, then pump. The log and
 * stream-id files are written under a temporary home.
 */
#include "sources/ble_voice_client.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ble_central/sim_ble_central.hpp"
#include "ble_voice_remote_peripheral.hpp"
#include "sources/ble_voice_central.hpp"
#include "support/fake_clock.hpp"
#include "temp_home.hpp"

namespace zx {
namespace {

using macos_sim::BleBytes;
using macos_sim::BleManagerState;
using macos_sim::SimBleSystem;
using macos_sim::SimPeripheralSpec;
using Msg = BleVoiceMessage;
using Bytes = std::vector<uint8_t>;
using testing::TempHome;

constexpr char kRemote[] = "e2c56db5-dffb-48d2-b060-d0f5a71096e0";

// Every remote here has the same identifier and a name containing a tab; only the PnP bytes, the
// model and the battery value vary.
SimPeripheralSpec voice_remote(BleBytes pnp, std::string model = "G20", BleBytes battery = {80}) {
  return testing::ble_voice_remote_peripheral(kRemote, "Remote\tA", std::move(pnp), std::move(model),
                                              std::move(battery));
}

const BleBytes kPnp9451 = {1, 0xD1, 0x18, 0x51, 0x94, 0x00, 0x01};

class BleVoiceClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    set_ble_voice_platform(BleVoicePlatform{&system, &clock, &BleVoiceClientTest::take_queue, this});
  }
  void TearDown() override {
    // The core is reset before the queue is drained so that work queued by its teardown still
    // runs.
    core.reset();
    settle_queue();
    set_ble_voice_platform({});
  }

  static void take_queue(void* self, std::shared_ptr<macos_sim::SerialQueue> queue) {
    static_cast<BleVoiceClientTest*>(self)->queue = std::move(queue);
  }
  void settle_queue() {
    if (queue)
      while (queue->drain() > 0) {
      }
  }
  void make_core() { core = std::make_unique<BleVoiceClientCore>(channel, clock.now_ms()); }
  // Runs the central's queue and the client's commands until both are idle; returns the sink's events.
  std::vector<Msg> pump() {
    std::vector<Msg> events;
    for (;;) {
      settle_queue();
      // An empty channel ends the loop; a step can queue central work that puts more commands on
      // the channel, so the loop drains the queue again before checking.
      auto command = channel->try_receive();
      if (!command) break;
      for (auto& e : core->step(std::move(*command), clock.now_ms())) events.push_back(std::move(e));
    }
    return events;
  }
  std::vector<Msg> send(BleVoiceCommand command) {
    auto events = core->step(std::move(command), clock.now_ms());
    for (auto& e : pump()) events.push_back(std::move(e));
    return events;
  }
  std::vector<Msg> tick(uint64_t ms) {
    clock.advance(ms);
    // A nullopt command is the periodic pass; it lets the core act on time alone.
    auto events = core->step(std::nullopt, clock.now_ms());
    for (auto& e : pump()) events.push_back(std::move(e));
    return events;
  }
  std::vector<Msg> enable_with(SimPeripheralSpec remote) {
    system.add_peripheral(std::move(remote));
    if (!core) make_core();
    // Enable starts the central on the platform, and the pump carries the central's events through
    // the core.
    return send({BleVoiceCommand::Enable{true}});
  }
  // Only the payloads of the writes are kept, in order, so tests can index from a baseline count.
  std::vector<Bytes> tx() const {
    std::vector<Bytes> out;
    for (const auto& w : system.writes()) out.push_back(w.data);
    return out;
  }
  static std::string read_file(const std::filesystem::path& file) { return TempHome::read(file); }
  std::string system_log() const {
    return read_file(home / "Library/Application Support/Zentravox/logs/ble-system.log");
  }
  std::filesystem::path streams_file() const {
    return home / "Library/Application Support/Zentravox/ble-voice-streams";
  }
  void notify_control(Bytes bytes) { system.notify(kRemote, ble_voice_uuid::kControl, bytes); }
  void notify_audio(Bytes bytes) { system.notify(kRemote, ble_voice_uuid::kAudio, bytes); }
  template <class T>
  static bool has(const std::vector<Msg>& events) {
    for (const auto& e : events)
      if (std::holds_alternative<T>(e.value)) return true;
    return false;
  }

  TempHome home_dir{"zx-ble-client-"};
  const std::filesystem::path home = home_dir.path();
  testing::FakeClock clock;
  SimBleSystem system;
  std::shared_ptr<macos_sim::SerialQueue> queue;
  std::shared_ptr<BleVoiceChannel> channel = std::make_shared<BleVoiceChannel>();
  std::unique_ptr<BleVoiceClientCore> core;
};

const Msg kReadyStatus = ble_system_status_event(Readiness::ready());

// The status of a stopped client: what stopping a stream that never saw a remote reports.
Msg stopped_status() {
  BleVoiceStream fresh;
  // Stop on a fresh stream still emits events; its last one is the status expected after a
  // disable.
  return ble_stream_stop(fresh).events.back();
}

TEST_F(BleVoiceClientTest, ReadyRemoteGetsGetCapsThenStatusIdentityPnpAndBattery) {
  // With ready, identity, PnP and battery all arriving during the enable, events come out in that
  // order after the first TX write has gone out.
  const auto events = enable_with(voice_remote(kPnp9451));
  ASSERT_FALSE(tx().empty());
  EXPECT_EQ(tx().front(), (Bytes{0x0A, 0x01, 0x00, 0x00, 0x03, 0x03}));
  ASSERT_GE(events.size(), 4u);
  EXPECT_EQ(events[0], kReadyStatus);
  // The identifier is reported upper-cased.
  EXPECT_EQ(events[1], (Msg{Msg::Identity{"E2C56DB5-DFFB-48D2-B060-D0F5A71096E0"}}));
  EXPECT_EQ(events[2], (Msg{Msg::PnpId{BlePnpId{0x18D1, 0x9451}}}));
  EXPECT_EQ(events[3], (Msg{Msg::Battery{80}}));
  const std::string log = system_log();
  EXPECT_NE(log.find(" enabled\n"), std::string::npos);
  EXPECT_NE(log.find(std::string(" ready: ") + kRemote + "\tRemote\tA\n"), std::string::npos);
  EXPECT_NE(log.find(" tx 0a0100000303\n"), std::string::npos);
  EXPECT_NE(log.find(" pnp 01d11851940001\n"), std::string::npos);
  EXPECT_NE(log.find(" battery 80%\n"), std::string::npos);
  EXPECT_NE(log.find(" model G20\n"), std::string::npos);
  // The model G20 leaves low_nibble_first off.
  EXPECT_FALSE(core->stream().session.low_nibble_first);
}

TEST_F(BleVoiceClientTest, CentralStatesFollowTheTableAndRepeatsAreSuppressed) {
  make_core();
  send({BleVoiceCommand::Enable{true}});
  auto state = [&](Bytes bytes) { return send({BleVoiceCommand::CentralEvent{0, bytes}}); };
  // State byte 0 gives a waiting status and a HUD text; the same state again gives nothing,
  // because repeats are judged by the state's value.
  EXPECT_EQ(state({0}),
            (std::vector<Msg>{ble_system_status_event(Readiness::unavailable(
                                  StatusCode::WaitingForDevice, "电脑蓝牙已关闭，遥控器麦克风暂不可用。")),
                              Msg{Msg::HudText{"电脑蓝牙已关闭：遥控器麦克风需要打开蓝牙。"}}}));
  EXPECT_TRUE(state({0}).empty());
  EXPECT_EQ(state({1}).size(), 2u);
  EXPECT_EQ(state({2}), (std::vector<Msg>{ble_system_status_event(Readiness::unavailable(
                            StatusCode::VoiceChannelUnavailable, "这台电脑不支持蓝牙低功耗。"))}));
  // An empty payload counts as waiting for the remote.
  EXPECT_EQ(state({}), (std::vector<Msg>{ble_system_status_event(Readiness::unavailable(
                           StatusCode::WaitingForDevice, "等待遥控器连上电脑蓝牙。"))}));
  EXPECT_EQ(state({7}).size(), 1u);  // any other state counts as searching; repeats are judged by value
  EXPECT_TRUE(state({7}).empty());
  // Kind 9 is outside the table and gives nothing.
  EXPECT_TRUE(send({BleVoiceCommand::CentralEvent{9, {1}}}).empty());
}

TEST_F(BleVoiceClientTest, BatteryModelAndKindsOutsideTheTable) {
  make_core();
  send({BleVoiceCommand::Enable{true}});
  auto event = [&](uint32_t kind, Bytes bytes) { return send({BleVoiceCommand::CentralEvent{kind, bytes}}); };
  // Battery payloads of 0, 101 and empty are all ignored, and the test checks that no "battery 0%"
  // line is logged; only a value such as 80 emits Battery.
  EXPECT_TRUE(event(8, {0}).empty());
  EXPECT_TRUE(event(8, {101}).empty());
  EXPECT_TRUE(event(8, {}).empty());
  EXPECT_EQ(event(8, {80}), (std::vector<Msg>{Msg{Msg::Battery{80}}}));
  // The model text, with spaces, lower case and a newline, is matched case-insensitively and turns
  // the low-nibble setting on; "ARN8" turns the session's flag off again.
  event(7, Bytes{' ', 'g', '2', '0', ' ', 'a', 'r', 'n', '9', 'x', '\n'});
  EXPECT_TRUE(core->stream().low_nibble_setting);
  EXPECT_TRUE(core->stream().session.low_nibble_first);
  event(7, Bytes{'A', 'R', 'N', '8'});
  EXPECT_FALSE(core->stream().session.low_nibble_first);
  event(6, Bytes{'o', 'k', 0xFF});
  // Invalid UTF-8 in a log payload is replaced with U+FFFD before it is logged.
  EXPECT_NE(system_log().find(" ok\xEF\xBF\xBD\n"), std::string::npos);
  EXPECT_NE(system_log().find(" battery 80%\n"), std::string::npos);
  EXPECT_EQ(system_log().find("battery 0%"), std::string::npos);
}

TEST_F(BleVoiceClientTest, WantedRemoteSkipsADifferentPnpButNotAMissingOne) {
  // Source byte 0 means the PnP ID is missing, so a wanted-remote filter has nothing to compare
  // and keeps the connection.
  auto without_pnp = voice_remote({0, 0xD1, 0x18, 0x51, 0x94, 0, 1});  // source 0: no PnP ID
  const auto events = enable_with(without_pnp);
  EXPECT_FALSE(has<Msg::PnpId>(events));
  send({BleVoiceCommand::WantedRemote{BlePnpId{0x18D1, 0x9450}}});
  EXPECT_TRUE(system.connected(kRemote));
  EXPECT_EQ(system_log().find("skipping"), std::string::npos);
  EXPECT_NE(system_log().find(" wanted 18D1:9450\n"), std::string::npos);

  // The same remote with a PnP ID that is not the wanted one is let go.
  send({BleVoiceCommand::CentralEvent{5, kPnp9451}});
  EXPECT_NE(system_log().find(" skipping a remote that is not the wanted one\n"), std::string::npos);
  EXPECT_FALSE(system.connected(kRemote));
}

TEST_F(BleVoiceClientTest, WantedRemoteIsLoggedOnlyWhenItChanges) {
  make_core();
  auto count = [&](const std::string& line) {
    const std::string log = system_log();
    std::size_t n = 0;
    for (auto at = log.find(" " + line + "\n"); at != std::string::npos;
         at = log.find(" " + line + "\n", at + 1))
      ++n;
    return n;
  };
  const BlePnpId wanted{0x18D1, 0x9450};
  // The log starts at "any": the first command of setup without a wanted remote writes nothing.
  const std::vector<std::pair<std::optional<BlePnpId>, std::pair<std::size_t, std::size_t>>> steps = {
      {std::nullopt, {0, 0}}, {wanted, {0, 1}},       {wanted, {0, 1}},
      {std::nullopt, {1, 1}}, {std::nullopt, {1, 1}},
  };
  for (const auto& [remote, lines] : steps) {
    send({BleVoiceCommand::WantedRemote{remote}});
    EXPECT_EQ(count("wanted any"), lines.first);
    EXPECT_EQ(count("wanted 18D1:9450"), lines.second);
    EXPECT_EQ(core->stream().wanted, remote);
  }
}

TEST_F(BleVoiceClientTest, MalformedCentralPayloadsGiveNothingOrReplacedText) {
  enable_with(voice_remote({3, 0xD1, 0x18, 0x50, 0x94, 0, 1}));  // source 3: no PnP ID
  send({BleVoiceCommand::WantedRemote{BlePnpId{0x18D1, 0x9451}}});
  EXPECT_TRUE(system.connected(kRemote)) << "no PnP ID: the wanted-remote filter does not skip";
  auto event = [&](uint32_t kind, Bytes bytes) { return send({BleVoiceCommand::CentralEvent{kind, bytes}}); };
  EXPECT_TRUE(event(3, {}).empty());
  EXPECT_FALSE(core->stream().last_control);
  // A six-byte PnP payload is too short and is ignored.
  EXPECT_TRUE(event(5, {1, 0xD1, 0x18, 0x51, 0x94, 0}).empty());  // 6 bytes
  EXPECT_FALSE(core->stream().pnp);
  // Source 3 is also treated as having no PnP ID.
  EXPECT_TRUE(event(5, {3, 0xD1, 0x18, 0x51, 0x94, 0, 1}).empty());
  // The ready payload's identifier is the text before the first tab; 0xC3 without a continuation
  // byte becomes U+FFFD.
  const auto ready = event(1, {'a', 0xC3, '\t', 'n', '\t', 'm'});
  ASSERT_EQ(ready.size(), 2u);
  EXPECT_EQ(ready[1], (Msg{Msg::Identity{"A\xEF\xBF\xBD"}}));
  EXPECT_NE(system_log().find(" ready: a\xEF\xBF\xBD\tn\tm\n"), std::string::npos);
  // A blank identifier still produces the status, but no Identity.
  EXPECT_EQ(event(1, {' ', '\t', 'x'}).size(), 1u) << "a blank identifier gives no Identity";
  EXPECT_TRUE(event(200, {1, 2, 3}).empty());
}

TEST(BleVoiceStreamsFile, KeepsTheLastFourHexIds) {
  // Tokens that are not hex bytes are skipped, and only the last four valid ones are kept: "zz"
  // drops out and 0a is pushed off the front.
  EXPECT_EQ(parse_ble_voice_streams("0a 1f zz 03 41 07"), (Bytes{0x1f, 0x03, 0x41, 0x07}));
  // Here "+0a" and "0041" parse, while "-1", "100" (out of byte range) and a bare "+" do not,
  // giving 0a 41 ff.
  EXPECT_EQ(parse_ble_voice_streams("+0a\n-1 100 0041\tff +"), (Bytes{0x0a, 0x41, 0xff}));
  EXPECT_EQ(parse_ble_voice_streams(""), Bytes{});
  EXPECT_EQ(format_ble_voice_streams({10, 31, 3}), "0a 1f 03");
  std::string many;
  for (int i = 0; i < 300; ++i) many += std::to_string(i % 10) + " ";
  // Of 300 tokens cycling 0 to 9, the last four are 296 to 299, so 6 7 8 9.
  EXPECT_EQ(parse_ble_voice_streams(many), (Bytes{6, 7, 8, 9}));
  TempHome home{"zx-ble-streams-"};
  // A folder at the path or a missing file both read as an empty list.
  EXPECT_EQ(read_ble_voice_streams(home.path()), Bytes{}) << "a folder cannot be read as the file";
  EXPECT_EQ(read_ble_voice_streams(home.path() / "missing"), Bytes{});
}

// A FIFO in the file's place: recording an id neither blocks the client thread nor writes into it.
TEST(BleVoiceStreamsFile, RecordingIntoAFifoReturnsAtOnce) {
  TempHome home{"zx-ble-fifo-"};
  const auto fifo = home.path() / "ble-voice-streams";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  BleVoiceStream stream;
  stream.streams_file = fifo;
  std::mutex mutex;
  std::condition_variable changed;
  bool done = false;
  std::thread writer([&] {
    // Recording runs on its own thread, so if it blocks on the FIFO the test can still time out
    // and report instead of hanging.
    record_ble_stream_id(stream, 0x07);
    std::lock_guard lock(mutex);
    done = true;
    changed.notify_all();
  });
  bool returned;
  {
    std::unique_lock lock(mutex);
    returned = changed.wait_for(lock, std::chrono::seconds(10), [&] { return done; });
  }
  if (!returned) {
    // Lets a writer blocked in open go, so the test ends with a failure rather than hanging.
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    writer.join();
    if (reader >= 0) ::close(reader);
  } else {
    writer.join();
  }
  EXPECT_TRUE(returned) << "recording blocked on the FIFO";
  // The id is still kept in memory even though the FIFO was not written.
  EXPECT_EQ(stream.recent_stream_ids, Bytes{0x07});
  EXPECT_TRUE(std::filesystem::is_fifo(fifo));
}

TEST_F(BleVoiceClientTest, AudioStartRecordsTheStreamIdInTheFile) {
  std::filesystem::create_directories(streams_file().parent_path());
  std::ofstream(streams_file()) << "1f 03 41 07";
  enable_with(voice_remote(kPnp9451));
  // The options turn the microphone on, so the AUDIO_START sent next is accepted.
  send({BleVoiceCommand::VoiceOptions{false, true}});
  notify_control({0x04, 0, 2, 0x07});
  const auto before = std::filesystem::last_write_time(streams_file());
  pump();
  // 07 is already the last id in the file, so the file is left untouched, as its unchanged write
  // time shows.
  EXPECT_EQ(read_file(streams_file()), "1f 03 41 07");  // already last: untouched
  EXPECT_EQ(std::filesystem::last_write_time(streams_file()), before);
  notify_control({0x00});
  notify_control({0x04, 0, 2, 0x1f});
  pump();
  // After a stop, a start with 1f moves it to the end of the list: 03 41 07 1f.
  EXPECT_EQ(read_file(streams_file()), "03 41 07 1f");
}

TEST_F(BleVoiceClientTest, StaleStreamRecoveryClosesRememberedStreamsWithinItsLimits) {
  std::filesystem::create_directories(streams_file().parent_path());
  std::ofstream(streams_file()) << "05 06";
  enable_with(voice_remote(kPnp9451));
  const std::size_t base = tx().size();
  // Advances the clock, runs one periodic pass, sends one audio packet and returns how many TX
  // writes have been made since the baseline.
  auto audio_at = [&](uint64_t advance_ms) {
    clock.advance(advance_ms);
    core->step(std::nullopt, clock.now_ms());  // the periodic pass moves the stream's clock
    notify_audio({1, 2, 3, 4});
    pump();
    return tx().size() - base;
  };
  // Audio with no AUDIO_START sends a close write (0x0D plus the id) for each remembered stream.
  EXPECT_EQ(audio_at(100), 2u);
  EXPECT_EQ(tx()[base], (Bytes{0x0D, 0x05}));
  EXPECT_EQ(tx()[base + 1], (Bytes{0x0D, 0x06}));
  // 2900 ms after the first recovery nothing is sent; at 3000 ms the second recovery closes both
  // streams again.
  EXPECT_EQ(audio_at(2900), 2u);  // less than 3 s after the last one
  EXPECT_EQ(audio_at(100), 4u);
  // An AUDIO_STOP holds it off for a second (the stream's clock moves in 50 ms passes).
  clock.advance(2950);
  core->step(std::nullopt, clock.now_ms());
  notify_control({0x00});
  pump();
  // The stop holds recovery off: 950 ms after it, still 4 writes; at 1000 ms the third recovery
  // runs.
  EXPECT_EQ(audio_at(950), 4u);
  EXPECT_EQ(audio_at(50), 6u);    // the third
  // Three recoveries is the limit for this remote.
  EXPECT_EQ(audio_at(3000), 6u);  // never a fourth for this remote
  // An AUDIO_START stands: no recovery; it also starts the count again.
  notify_control({0x04, 0, 2, 0x06});
  pump();
  const std::size_t started = tx().size() - base;
  // After an AUDIO_START no further close writes follow, even 3000 ms later.
  EXPECT_EQ(audio_at(3000), started);
}

TEST_F(BleVoiceClientTest, DisableDuringATakeClosesTheMicrophoneBeforeTheCentralStops) {
  enable_with(voice_remote(kPnp9451));
  send({BleVoiceCommand::VoiceOptions{false, true}});
  notify_control({0x04, 0, 2, 0x09});
  const auto started = pump();
  EXPECT_TRUE(has<Msg::VoiceStart>(started));
  const auto events = send({BleVoiceCommand::Enable{false}});
  // The close for the running stream id is the last write, so it went out before the central
  // stopped.
  EXPECT_EQ(tx().back(), (Bytes{0x0D, 0x09})) << system_log();
  EXPECT_FALSE(core->running());
  EXPECT_EQ(system.live_centrals(), 0u);
  // Disable ends the voice first, then reports waiting, clears the identity, and ends with the
  // stopped status.
  EXPECT_EQ(events, (std::vector<Msg>{Msg{Msg::VoiceEnd{}},
                                      ble_system_status_event(Readiness::unavailable(
                                          StatusCode::WaitingForDevice, "等待遥控器连上电脑蓝牙。")),
                                      Msg{Msg::Identity{std::nullopt}}, stopped_status()}));
}

TEST_F(BleVoiceClientTest, RemoteAnswersMicOpenAndItsAdpcmReachesTheSinkDecodedAsTheSessionDecodes) {
  enable_with(voice_remote(kPnp9451));
  send({BleVoiceCommand::VoiceOptions{false, true}});
  // The host's take starts with its MIC_OPEN.
  EXPECT_EQ(send({BleVoiceCommand::VoiceCapture{true}}), (std::vector<Msg>{Msg{Msg::VoiceStart{}}}));
  ASSERT_EQ(tx().back().front(), kAtvMicOpen);

  // The session of the client, stepped the same way by hand, is the reference decoder.
  AtvVoiceSession reference{.mic_allowed = true};
  const uint8_t start_search[] = {kAtvStartSearch};
  atv_control(reference, start_search);
  const Bytes audio_start = {kAtvAudioStart, 0x00, 0x02, 0x11};
  atv_control(reference, audio_start);
  std::vector<Bytes> frames;
  for (int f = 0; f < 3; ++f) {
    Bytes frame(120);
    for (std::size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<uint8_t>(i * 37 + f * 11);
    frames.push_back(frame);
  }
  Bytes expected;
  for (const auto& frame : frames) {
    const auto step = atv_audio(reference, frame);
    expected.insert(expected.end(), step.audio.begin(), step.audio.end());
  }
  ASSERT_FALSE(expected.empty());

  notify_control(audio_start);
  for (const auto& frame : frames) notify_audio(frame);
  const auto events = pump();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.front(), (Msg{Msg::LearnedVoiceNotice{}}));
  // The AUDIO_START answers the take that is already running, so it raises only a
  // LearnedVoiceNotice and no second VoiceStart.
  EXPECT_FALSE(has<Msg::VoiceStart>(events));  // the remote's AUDIO_START answers the running take
  Bytes pcm;
  for (const auto& e : events)
    if (const auto* chunk = std::get_if<Msg::VoicePcm>(&e.value))
      pcm.insert(pcm.end(), chunk->bytes.begin(), chunk->bytes.end());
  EXPECT_EQ(pcm, expected);

  const auto closed = send({BleVoiceCommand::VoiceCapture{false}});
  EXPECT_TRUE(has<Msg::VoiceEnd>(closed));
  // Closing the capture sends MIC_CLOSE with the stream id that the remote started, and records
  // that id in the file.
  EXPECT_EQ(tx().back(), (Bytes{kAtvMicClose, 0x11}));
  EXPECT_EQ(read_file(streams_file()), "11");
}

TEST_F(BleVoiceClientTest, WaitsAndPeriodicTicks) {
  make_core();
  // With no central running the core waits 500 ms; once running it wakes every 50 ms.
  EXPECT_EQ(core->wait_ms(), 500u);
  enable_with(voice_remote(kPnp9451));
  EXPECT_EQ(core->wait_ms(), 50u);
  const auto now = core->stream().client_now_ms;
  tick(49);
  // The stream's clock moves only in whole 50 ms passes: 49 ms leaves it, and the 50th ms moves it
  // by exactly 50.
  EXPECT_EQ(core->stream().client_now_ms, now);
  tick(1);
  EXPECT_EQ(core->stream().client_now_ms, now + 50);
}

TEST_F(BleVoiceClientTest, StatusLineOncePerSecondOfAudio) {
  BleAudioStatistics stats;
  // Empty statistics give no line.
  EXPECT_FALSE(format_ble_voice_status_line(stats, 0, true));
  stats = {1000, 1500, 600, 40, 3, 2};
  // With these values no line is due at 1999 ms and one is due at 2000 ms; formatting it clears
  // the window and zeroes the packet count.
  EXPECT_FALSE(format_ble_voice_status_line(stats, 1999, false));
  EXPECT_EQ(format_ble_voice_status_line(stats, 2000, false),
            "audio 3 notes 600 B in take 2 (max_gap 40 ms)");
  EXPECT_FALSE(stats.window_start_ms);
  EXPECT_EQ(stats.packets, 0u);
}

TEST(BleVoiceCallback, CopiesTheBytesIntoAMessage) {
  auto channel = std::make_shared<BleVoiceChannel>();
  BleVoiceCallbackContext context{channel};
  const uint8_t bytes[] = {1, 2};
  ble_voice_callback(&context, 4, bytes, 2);
  // A null payload gives a message with empty bytes.
  ble_voice_callback(&context, 2, nullptr, 0);
  channel->close();
  // After close the channel drops sends, but messages already queued can still be received.
  ble_voice_callback(&context, 3, bytes, 2);  // dropped
  auto first = channel->try_receive();
  ASSERT_TRUE(first);
  const auto& e = std::get<BleVoiceCommand::CentralEvent>(first->value);
  EXPECT_EQ(e.kind, 4u);
  EXPECT_EQ(e.bytes, (Bytes{1, 2}));
  auto second = channel->try_receive();
  ASSERT_TRUE(second);
  EXPECT_TRUE(std::get<BleVoiceCommand::CentralEvent>(second->value).bytes.empty());
  EXPECT_FALSE(channel->try_receive());
}

// The program's own thread on this machine's default platform: the central's queue runs on the client's
// thread, so "unsupported" reaches the client and its status.
TEST(BleVoiceClientThread, DefaultPlatformReportsBluetoothLeUnsupported) {
  // The empty platform selects this machine's default stack, and the thread runs the central's
  // queue itself.
  set_ble_voice_platform({});
  TempHome home{"zx-ble-thread-"};
  auto channel = std::make_shared<BleVoiceChannel>();
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<Msg> events;
  std::thread thread([&] {
    ble_voice_thread_main(
        channel,
        [&](const Msg& event) {
          std::lock_guard lock(mutex);
          events.push_back(event);
          changed.notify_all();
        },
        system_clock());
  });
  // Enable makes the thread start its central, which reports the unsupported state back to it.
  channel->send({BleVoiceCommand::Enable{true}});
  const Msg unsupported = ble_system_status_event(
      Readiness::unavailable(StatusCode::VoiceChannelUnavailable, "这台电脑不支持蓝牙低功耗。"));
  {
    std::unique_lock lock(mutex);
    EXPECT_TRUE(changed.wait_for(lock, std::chrono::seconds(20),
                                 [&] { return std::ranges::find(events, unsupported) != events.end(); }));
  }
  // Closing the channel lets the thread's loop return so join can finish.
  channel->close();
  thread.join();
}

}  // namespace
}  // namespace zx
