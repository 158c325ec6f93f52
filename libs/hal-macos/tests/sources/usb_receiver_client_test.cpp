/*
 * Tests the client for the USB receiver's helper daemon in layers. Pure functions come first: hex
 * decoding, turning helper error lines into diagnostics and statuses, and the rule that a long
 * unplug clears a failure. SessionLines feeds JSON lines one at a time to a HelperSessionReader
 * and inspects the events it sends to its sink. HelperClientTest runs run_helper_client on its own
 * thread against a FakeHelperDaemon, while ScriptedDevices derives receiver presence from a fake
 * clock and stops the client at a fake time limit. Last, socat and jq act as real peers, and the
 * engine-level setup is checked to start and stop the client.
 */
#include "sources/usb_receiver_client.hpp"

#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>
#include <utility>

#include <gtest/gtest.h>

#include "base/unique_fd.hpp"
#include "engine_fixture.hpp"
#include "hid/hid_test_util.hpp"
#include "model/key_ids.hpp"
#include "source_fakes/fake_helper_daemon.hpp"
#include "source_fakes/recording_sources.hpp"
#include "sources/usb_receiver_messages.hpp"
#include "support/fake_clock.hpp"

namespace zx {
namespace {

using Daemon = testing::FakeHelperDaemon;
namespace msg = usb_receiver_msg;

// ---- Pure parts ----------------------------------------------------------------------------------

TEST(UsbReceiverClient, DecodeHex) {
  // Whitespace around the digits is allowed and both letter cases decode, so " 0aFf \n" gives
  // 0x0A, 0xFF.
  EXPECT_EQ(decode_hex(" 0aFf \n"), (std::vector<std::uint8_t>{0x0A, 0xFF}));
  EXPECT_EQ(decode_hex(""), std::vector<std::uint8_t>{});
  // An odd digit count, a non-hex character and a space splitting a byte pair each give an empty
  // result.
  EXPECT_FALSE(decode_hex("abc"));
  EXPECT_FALSE(decode_hex("0g"));
  EXPECT_FALSE(decode_hex("0 a0"));
}

TEST(UsbReceiverClient, CollectorErrorsAreClassified) {
  // An interface number of 300 digits is expected to fare like 300: no interface and kind 7, while
  // the code in the parentheses still parses.
  const std::string long_digits(300, '3');
  // Each expectation is a code, an interface number and a kind. The cases pin the code rule: the
  // number in the last parentheses, with an optional sign and inner spaces, kept only if it fits
  // in int32 and the parentheses close. So "(5) then (" and "(99999999999)" give none, "(( 12 )"
  // gives 12, and -2147483648 is kept.
  const struct {
    std::string stage, detail;
    HelperDiagnostic expected;
  } cases[] = {
      {"error", "read interrupt: LIBUSB_ERROR_TIMEOUT (-7)", {-7, std::nullopt, 9}},
      {"error", "collector claim interface 3: LIBUSB_ERROR_BUSY (-6)", {-6, 3, 2}},
      {"error", "collector claim interface 4: LIBUSB_ERROR_BUSY (-6)", {-6, 4, 4}},
      {"error", "collector claim interface 300: LIBUSB_ERROR_BUSY (-6)", {-6, std::nullopt, 7}},
      {"error", "collector claim interface " + long_digits + ": x (1)", {1, std::nullopt, 7}},
      {"error", "collector open receiver: LIBUSB_ERROR_NO_DEVICE (-4)", {-4, std::nullopt, 0}},
      {"error", "collector voice read: LIBUSB_ERROR_PIPE (-9)", {-9, std::nullopt, 8}},
      {"error", "collector send command: LIBUSB_ERROR_IO (+1)", {1, std::nullopt, 10}},
      {"error", "collector detach kernel driver interface 3: x (-1)", {-1, 3, 11}},
      {"error", "no parenthesis at all", {std::nullopt, std::nullopt, 11}},
      {"error", "huge (99999999999)", {std::nullopt, std::nullopt, 11}},
      {"error", "lowest (-2147483648)", {std::numeric_limits<std::int32_t>::min(), std::nullopt, 11}},
      {"error", "ends with (", {std::nullopt, std::nullopt, 11}},
      {"error", "(5) then (", {std::nullopt, std::nullopt, 11}},
      {"error", "(( 12 )", {12, std::nullopt, 11}},
      {"warning", "voice handshake timeout", {std::nullopt, std::nullopt, 11}},
      {"verify", "采集组件校验失败，请重新安装 Zentravox 安装包", {std::nullopt, std::nullopt, 11}},
  };
  for (const auto& c : cases) EXPECT_EQ(classify_helper_error(c.stage, c.detail), c.expected) << c.detail;
}

// helper_error_status picks a status and message from words in the detail. NO_DEVICE means waiting
// for the receiver. NOT_FOUND or a failed configuration read means replug. ACCESS means busy. A
// HID descriptor read is a descriptor failure, a configuration check an unsupported layout, and
// anything else a communication error.
TEST(UsbReceiverClient, ErrorStatusFollowsTheDetailsWords) {
  const struct {
    std::string detail;
    StatusCode code;
    std::string_view message;
  } cases[] = {
      {"collector open: LIBUSB_ERROR_NO_DEVICE (-4)", StatusCode::WaitingForDevice, msg::kWaitingForReceiver},
      {"collector open: LIBUSB_ERROR_NOT_FOUND (-5)", StatusCode::DriverInterfaceInactive, msg::kNeedsReplug},
      {"collector read configuration: x (-1)", StatusCode::DriverInterfaceInactive, msg::kNeedsReplug},
      {"collector claim: LIBUSB_ERROR_ACCESS (-3)", StatusCode::DeviceBusy, msg::kBusy},
      {"collector read HID descriptor: x (-1)", StatusCode::IoError, msg::kDescriptorFailed},
      {"collector validate configuration: x (-1)", StatusCode::DriverInterfaceInactive,
       msg::kUnsupportedLayout},
      {"read interrupt: LIBUSB_ERROR_TIMEOUT (-7)", StatusCode::IoError, msg::kCommunicationError},
  };
  for (const auto& c : cases) {
    const auto [code, message] = helper_error_status(c.detail);
    EXPECT_EQ(code, c.code) << c.detail;
    EXPECT_EQ(message, c.message) << c.detail;
  }
}

// A failure is cleared only after 3000 ms of absence. The receiver is absent from the look at
// 10,000. Seen again after 2,900 ms, failed and retried stay set. After 3,000 ms, both are
// cleared.
TEST(UsbReceiverClient, UnpluggedForThreeSecondsClearsAFailure) {
  const struct {
    std::uint64_t unplugged_ms;
    bool failed_after;
  } cases[] = {{2'900, true}, {3'000, false}};
  for (const auto& c : cases) {
    HelperClientState state;
    state.failed = true;
    state.retried = true;
    // The receiver is present first, so the absence that follows starts at the look at 10,000 and
    // not before.
    observe_receiver(state, true, 1'000);
    observe_receiver(state, false, 10'000);
    observe_receiver(state, false, 10'000 + c.unplugged_ms);
    observe_receiver(state, true, 10'000 + c.unplugged_ms + 1);
    EXPECT_EQ(state.failed, c.failed_after) << c.unplugged_ms;
    EXPECT_EQ(state.retried, c.failed_after) << c.unplugged_ms;
    // present_since becomes the time of the look that sees the receiver again, whether the failure
    // was cleared or not.
    EXPECT_EQ(state.present_since, 10'000 + c.unplugged_ms + 1);
  }
}

// ---- One session's lines ---------------------------------------------------------------------------

class SessionLines : public ::testing::Test {
 protected:
  // Every line fed here must keep the session going. A false from handle_line fails the test and
  // returns from feed only, not from the calling test.
  void feed(std::string_view line) { ASSERT_TRUE(reader.handle_line(line)) << line; }
  // Frames of the codec's reference stream (any 40 bytes are some receiver frame).
  static std::vector<std::uint8_t> reference_frame(std::size_t index) {
    // The file is read again on each call. Frame i is bytes 40*i up to 40*i+40, so frame 3 is
    // bytes 120 to 159.
    const std::string path =
        std::string(ZX_SOURCE_DIR) + "/data/g7221/vectors/g722_1_16000_generated.first125.pak";
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("missing data file " + path);
    std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    return {bytes.begin() + static_cast<long>(40 * index),
            bytes.begin() + static_cast<long>(40 * index + 40)};
  }
  // The receiver's arrangement of a plain frame, found by asking the unscrambling where each word goes.
  static g7221::VendorFrame receiver_frame(const std::vector<std::uint8_t>& plain) {
    g7221::VendorFrame received{};
    // For each of the 20 two-byte words, a probe with only that word set to 0xFFFF is unscrambled.
    // The output word equal to 0xFFFF XOR kVendorWordMask marks where input word from lands. The
    // plain word at that spot is XORed with the mask and stored in slot from, low byte first.
    for (std::size_t from = 0; from < 20; ++from) {
      g7221::VendorFrame probe{};
      probe[2 * from] = 0xFF;
      probe[2 * from + 1] = 0xFF;
      const g7221::VendorFrame moved = g7221::unscramble_g7221_vendor_frame(probe);
      for (std::size_t to = 0; to < 20; ++to) {
        const auto word = static_cast<std::uint16_t>(moved[2 * to] << 8 | moved[2 * to + 1]);
        if (word == (0xFFFF ^ g7221::kVendorWordMask)) {
          const auto value =
              static_cast<std::uint16_t>((plain[2 * to] << 8 | plain[2 * to + 1]) ^ g7221::kVendorWordMask);
          received[2 * from] = static_cast<std::uint8_t>(value & 0xFF);
          received[2 * from + 1] = static_cast<std::uint8_t>(value >> 8);
        }
      }
    }
    return received;
  }
  // Builds a 64-byte audio message. Byte 0 is 0x01 and byte 1 is second. Bytes 6 to 45 hold the
  // receiver-arranged frame, and bytes 46 to 49 hold the sequence low byte first, so 0x01020304
  // becomes 04 03 02 01. The rest is zero, and the message is sent as lowercase hex in an audio
  // JSON line.
  static std::string audio_packet(std::uint32_t sequence, std::size_t frame, std::uint8_t second = 0x81) {
    std::vector<std::uint8_t> packet(64, 0);
    packet[0] = 0x01;
    packet[1] = second;
    const auto bytes = receiver_frame(reference_frame(frame));
    std::copy(bytes.begin(), bytes.end(), packet.begin() + 6);
    for (int i = 0; i < 4; ++i) packet[46 + i] = static_cast<std::uint8_t>(sequence >> (8 * i));
    return "{\"type\":\"audio\",\"hex\":\"" + encode_hex_lower(packet) + "\"}";
  }
  // Collects the PCM of each voice event in emission order and skips every other event.
  std::vector<std::vector<std::uint8_t>> pcm() const {
    std::vector<std::vector<std::uint8_t>> frames;
    for (const auto& event : events)
      if (const auto* voice = std::get_if<VoicePcmEvent>(&event)) frames.push_back(voice->pcm);
    return frames;
  }

  std::vector<SourceEvent> events;
  // The sink only appends, so events holds the reader's output in the order it was produced.
  SourceSink sink = [this](SourceEvent event) { events.push_back(std::move(event)); };
  // Declared after sink, so the reader is built with an already initialised sink.
  HelperSessionReader reader{sink};
};

TEST_F(SessionLines, ReportBecomesAKeyWithItsRawPacket) {
  std::string descriptor;
  // The shared test descriptor is put in the daemon's form, with spaces removed and letters
  // lowered.
  for (char c : test::kVendorReceiver)
    if (c != ' ') descriptor.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  // A report that arrives before its interface has a descriptor produces no event.
  feed(R"({"type":"report","interface":1,"hex":"010000040000000000"})");  // no map yet: dropped
  EXPECT_TRUE(events.empty());
  feed(R"({"type":"descriptor","interface":1,"hex":")" + descriptor + "\"}");
  feed(R"({"type":"report","interface":1,"hex":"010000040000000000"})");
  ASSERT_EQ(events.size(), 1u);
  const auto& input = std::get<InputEvent>(events[0]);
  // With this descriptor, the report whose fourth byte is 04 is named by usage page 7 and usage 4.
  EXPECT_EQ(input.key, "hid:7:4");
  EXPECT_TRUE(input.pressed);
  RawKeyPacket expected;
  expected.source = "captured";
  expected.transport = "usb_direct";
  expected.vendor = 0x0416;
  expected.product = 0x0602;
  expected.interface = 1;
  expected.report_id = 1;
  expected.usage_page = 7;
  expected.usage = 4;
  expected.press_hex = "010000040000000000";
  EXPECT_EQ(input.packet, expected);

  feed(R"({"type":"report","interface":1,"hex":"010000000000000000"})");
  ASSERT_EQ(events.size(), 2u);
  const auto& release = std::get<InputEvent>(events[1]);
  EXPECT_FALSE(release.pressed);
  // A release packet fills only release_hex, and press_hex stays empty.
  EXPECT_EQ(release.packet->release_hex, "010000000000000000");
  EXPECT_TRUE(release.packet->press_hex.empty());

  // A descriptor that does not parse keeps the earlier map; bad hex is dropped.
  feed(R"({"type":"descriptor","interface":1,"hex":"zz"})");
  // Seven hex digits is an odd count, so the line is dropped. The next valid report still decodes
  // with the earlier map and makes the third event.
  feed(R"({"type":"report","interface":1,"hex":"0100000"})");
  feed(R"({"type":"report","interface":1,"hex":"010000050000000000"})");
  EXPECT_EQ(events.size(), 3u);
}

TEST_F(SessionLines, AudioPacketsOfTheWrongShapeAreDropped) {
  // Cuts the last two hex digits, just before the closing quote and brace.
  std::string short_packet = audio_packet(1, 3);
  short_packet.erase(short_packet.size() - 4, 2);  // 63 bytes
  feed(short_packet);
  // A second byte of 0x80 and a sequence of 0xFFFFFFFF are rejected as well, so none of the three
  // lines gives an event.
  feed(audio_packet(1, 3, 0x80));
  feed(audio_packet(0xFFFFFFFF, 3));
  EXPECT_TRUE(events.empty());
  feed(audio_packet(1, 3));
  ASSERT_EQ(pcm().size(), 1u);
  // One 40-byte frame decodes to 640 PCM bytes.
  EXPECT_EQ(pcm()[0].size(), 640u);
}

// second_frame feeds frame 20 with a chosen sequence and then frame 30 with sequence 0, and
// returns the second PCM. After sequence 7 the zero resets the decoder, so the output equals a
// fresh decoder's output for frame 30. After 255 or 0 there is no reset, and state left by frame
// 20 changes the output.
TEST_F(SessionLines, SequenceZeroResetsTheDecoderUnlessAfterZeroOr255) {
  // What a fresh decoder makes of the second frame, against what a running one makes of it.
  auto second_frame = [](std::uint32_t first_sequence) {
    std::vector<SourceEvent> out;
    SourceSink record = [&](SourceEvent event) { out.push_back(std::move(event)); };
    HelperSessionReader session(record);
    EXPECT_TRUE(session.handle_line(audio_packet(first_sequence, 20)));
    EXPECT_TRUE(session.handle_line(audio_packet(0, 30)));
    return std::get<VoicePcmEvent>(out.at(1)).pcm;
  };
  // The fixture's reader is unused so far, so its first PCM is the fresh reference for frame 30
  // with sequence 0.
  feed(audio_packet(0, 30));
  const auto fresh = pcm().at(0);
  EXPECT_EQ(second_frame(7), fresh);
  EXPECT_NE(second_frame(255), fresh);
  EXPECT_NE(second_frame(0), fresh);
}

TEST_F(SessionLines, BadLinesAreSkippedAndOnlyBrokenFramingEndsTheSession) {
  // Blank lines, non-JSON text, an interface out of range, malformed or unknown messages and pongs
  // are each skipped without an event, and the session goes on.
  for (std::string_view line :
       {"", "   ", "not json", R"({"type":"report","interface":300,"hex":"00"})",
        R"({"type":"pong","version":1})", R"({"type":"voice_pcm16k","bytes":[1,256]})",
        R"({"type":"voice_pcm16k","bytes":[]})", R"({"type":"key","trigger":"x"})",
        R"({"type":"audio","hex":"abc"})",
        R"({"type":"pong","version":1,"keys_ready":true,"voice_ready":false})"})
    feed(line);
  EXPECT_TRUE(events.empty());
  // A trailing 0xFF byte, never valid in UTF-8, makes handle_line return false and so ends the
  // session.
  EXPECT_FALSE(reader.handle_line("{\"type\":\"voice_end\"}\xff"));

  HelperSessionReader framing(sink);
  // append only buffers bytes. take_line returns each complete line without its line feed and
  // returns nothing while only a partial line is left.
  EXPECT_TRUE(framing.append(std::string_view("{\"type\":\"voice_start\"}\n{\"type\"")));
  EXPECT_EQ(framing.take_line(), "{\"type\":\"voice_start\"}");
  EXPECT_FALSE(framing.take_line());
  const std::string megabyte(kHelperMaxLineBytes, 'x');
  EXPECT_FALSE(framing.append(megabyte));  // over the cap without a line feed
}

TEST_F(SessionLines, ErrorsGiveADiagnosticAndAStatusWarningsOnlyADiagnostic) {
  // A warning-stage error gives only a diagnostic and leaves last_error_detail unset.
  feed(R"({"type":"error","stage":"warning","detail":"voice handshake timeout"})");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<HelperDiagnosticEvent>(events[0]));
  EXPECT_FALSE(reader.last_error_detail());

  // An error-stage line gives a diagnostic followed by a status event and remembers its detail.
  feed(R"j({"type":"error","stage":"error","detail":"read interrupt: LIBUSB_ERROR_TIMEOUT (-7)"})j");
  ASSERT_EQ(events.size(), 3u);
  const auto& diagnostic = std::get<HelperDiagnosticEvent>(events[1]);
  EXPECT_EQ(diagnostic.code, -7);
  EXPECT_EQ(diagnostic.interface_number, std::nullopt);
  EXPECT_EQ(diagnostic.kind, 9);
  EXPECT_EQ(events[2], usb_receiver_status_event(StatusCode::IoError, msg::kCommunicationError));
  EXPECT_EQ(reader.last_error_detail(), "read interrupt: LIBUSB_ERROR_TIMEOUT (-7)");
}

// ---- The client against a scripted daemon ---------------------------------------------------------

// The receiver's presence as a function of the fake time; `on_look` runs at every look (a test flips
// flags there at exact fake times); the client is stopped at a fake time limit.
class ScriptedDevices final : public UsbDeviceList {
 public:
  ScriptedDevices(testing::FakeClock& clock, UsbHelperFlags& flags) : clock_(clock), flags_(flags) {}
  // Each look records the fake time, runs on_look, sets stop once the time reaches stop_at, and
  // returns the one receiver entry only when present says so. The mutex keeps a look and last_look
  // from running at the same time.
  std::vector<UsbDeviceEntry> attached_devices() const override {
    std::lock_guard lock(mutex_);
    const std::uint64_t now = clock_.now_ms();
    last_look_ = now;
    if (on_look) on_look(now);
    // Stopping from inside a look ties the fake time limit to the client's own polling of the
    // device list.
    if (now >= stop_at) flags_.stop = true;
    if (!present(now)) return {};
    return {usb_device_entry(kUsbReceiverVendor, kUsbReceiverProduct, {3})};
  }
  std::uint64_t last_look() const {
    std::lock_guard lock(mutex_);
    return last_look_;
  }

  // By default the receiver is always present, no hook runs and no time limit applies.
  std::function<bool(std::uint64_t)> present = [](std::uint64_t) { return true; };
  std::function<void(std::uint64_t)> on_look;
  std::uint64_t stop_at = std::numeric_limits<std::uint64_t>::max();

 private:
  testing::FakeClock& clock_;
  UsbHelperFlags& flags_;
  mutable std::mutex mutex_;
  mutable std::uint64_t last_look_ = 0;
};

class HelperClientTest : public ::testing::Test {
 protected:
  static constexpr std::uint64_t kStart = 100'000;

  HelperClientTest() {
    env.socket_path = daemon.path();
    env.daemon_uid = ::getuid();
    env.receive_wait_ms = 5;
    env.timeout_advances_clock = true;
    // While a session runs the client does not look for the receiver: its last look is the connect time.
    daemon.on_accept([this] {
      std::lock_guard lock(mutex);
      // The connect time is read on the daemon's thread, so the shared list is guarded by the
      // fixture's mutex.
      connected_at.push_back(devices.last_look());
    });
  }
  // Joins a client thread that a failed assertion left running, before the members it uses, the
  // daemon first, are destroyed.
  ~HelperClientTest() override { stop(); }

  void start() {
    flags.stop = false;
    // start clears stop, so one test can run the client more than once.
    thread = std::thread([this] { run_helper_client(flags, voice, sink, env); });
  }
  void stop() {
    flags.stop = true;
    if (thread.joinable()) thread.join();
  }
  // Runs the client until the scripted devices stop it at `until` (fake time).
  void run_until(std::uint64_t until) {
    // The client stops itself at the first look at or after until, so join returns without a call
    // to stop.
    devices.stop_at = until;
    start();
    thread.join();
  }
  // Waits (real time, bounded) for something the client or daemon thread does.
  static bool eventually(const std::function<bool()>& condition) {
    // Up to 1000 tries 10 ms apart, about ten seconds, then one final check.
    for (int i = 0; i < 1000 && !condition(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return condition();
  }
  std::size_t count(const std::function<bool(const SourceEvent&)>& match) {
    std::lock_guard lock(mutex);
    return static_cast<std::size_t>(std::ranges::count_if(events, match));
  }
  static bool session_end(const SourceEvent& event) {
    return std::holds_alternative<SessionEndedEvent>(event);
  }
  static std::function<bool(const SourceEvent&)> status(std::string_view message) {
    return [message](const SourceEvent& event) {
      const auto* s = std::get_if<StatusEvent>(&event);
      // A status event matches when its keys' hint text equals the message.
      return s != nullptr && s->status.keys.hint == message;
    };
  }
  static bool ready(const SourceEvent& event) {
    const auto* s = std::get_if<StatusEvent>(&event);
    return s != nullptr && s->status.keys.state == ReadinessState::Ready;
  }
  std::vector<std::uint64_t> connections() {
    std::lock_guard lock(mutex);
    return connected_at;
  }

  testing::FakeClock clock{kStart};
  UsbHelperFlags flags;
  Channel<bool> voice;
  ScriptedDevices devices{clock, flags};
  // Member order matters: clock, flags and devices must exist before env holds them and before the
  // daemon's callback reads them.
  HelperClientEnv env{clock, devices};
  std::mutex mutex;
  std::vector<SourceEvent> events;
  std::vector<std::uint64_t> session_end_times;
  std::vector<std::uint64_t> connected_at;
  SourceSink sink = [this](SourceEvent event) {
    std::lock_guard lock(mutex);
    // The fake time of each session end is kept for timing checks between sessions.
    if (session_end(event)) session_end_times.push_back(clock.now_ms());
    events.push_back(std::move(event));
  };
  std::thread thread;
  Daemon daemon;  // last: its thread calls back into the members above until it is gone
};

TEST_F(HelperClientTest, FirstConnectionWaitsForPresenceAndEnabling) {
  const struct {
    std::uint64_t present_from;
    std::uint64_t enabled_at;
    std::uint64_t connects_at;
  } cases[] = {
      {kStart, kStart, kStart + 8'000},            // both at once: eight seconds of presence
      {kStart, kStart + 20'000, kStart + 22'000},  // present long before: two seconds of enabling
      {kStart + 2'000, kStart, kStart + 10'000},   // plugged in two seconds later
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.connects_at - kStart);
    // Each case restarts fake time and the disabled state. Connections from earlier cases are
    // skipped by counting from before.
    clock.set(kStart);
    flags.enabled = false;
    const std::size_t before = connections().size();
    devices.present = [&](std::uint64_t now) { return now >= c.present_from; };
    devices.on_look = [&](std::uint64_t now) {
      if (now >= c.enabled_at) flags.enabled = true;
    };
    // Each case queues one ready session, which stays open until stop ends the client.
    daemon.add_session({Daemon::send(R"({"type":"ready","interfaces":4,"audio":true})")});
    start();
    ASSERT_TRUE(eventually([&] { return connections().size() > before; }));
    stop();
    const std::uint64_t at = connections().at(before);
    // The recorded time is a look's time, so a connect may come up to 200 fake ms after the exact
    // threshold.
    EXPECT_GE(at, c.connects_at);
    EXPECT_LT(at, c.connects_at + 200);
  }
}

TEST_F(HelperClientTest, DisablingEndsTheSessionQuietly) {
  flags.enabled = true;
  daemon.add_session({Daemon::send(R"({"type":"ready","interfaces":4,"audio":true})")});
  // The true queued on the voice channel should reach the daemon as a set_voice request once the
  // session is ready.
  voice.send(true);
  start();
  ASSERT_TRUE(eventually([&] { return count(ready) == 1; }));
  ASSERT_TRUE(eventually([&] { return daemon.count("set_voice") == 1; }));
  // Turning enabled off must make the client send shutdown and end the session without the
  // read-stopped status.
  flags.enabled = false;
  ASSERT_TRUE(eventually([&] { return daemon.count("shutdown") == 1; }));
  ASSERT_TRUE(eventually([&] { return count(session_end) == 1; }));
  stop();
  EXPECT_EQ(count(session_end), 1u);
  EXPECT_EQ(count(status(msg::kReadStopped)), 0u);
  const auto requests = daemon.requests();
  // A session's first request is a ping.
  EXPECT_EQ(requests.front(), R"({"type":"ping"})");
  EXPECT_NE(std::ranges::find(requests, R"({"type":"set_voice","active":true})"), requests.end());
}

TEST_F(HelperClientTest, TimeoutErrorIsRetriedOnceAfterFiveSeconds) {
  flags.enabled = true;
  const std::string error =
      R"j({"type":"error","stage":"error","detail":"read interrupt: LIBUSB_ERROR_TIMEOUT (-7)"})j";
  // Both sessions fail with the same timeout error and then close.
  daemon.add_session({Daemon::send(error), Daemon::close()});
  daemon.add_session({Daemon::send(error), Daemon::close()});
  run_until(kStart + 120'000);

  EXPECT_EQ(daemon.sessions(), 2);  // no third session without a ready in between
  const auto connects = connections();
  ASSERT_EQ(connects.size(), 2u);
  ASSERT_EQ(session_end_times.size(), 2u);
  // The retry connects at least 5,000 fake ms after the first session ended.
  EXPECT_GE(connects[1], session_end_times[0] + 5'000);
  // Each failure reports the communication error. The close that follows an error is not reported
  // as a read stop.
  EXPECT_EQ(count(status(msg::kCommunicationError)), 2u);
  EXPECT_EQ(count(status(msg::kReadStopped)), 0u);
  const auto diagnostic = std::ranges::find_if(
      events, [](const SourceEvent& event) { return std::holds_alternative<HelperDiagnosticEvent>(event); });
  ASSERT_NE(diagnostic, events.end());
  EXPECT_EQ(std::get<HelperDiagnosticEvent>(*diagnostic).code, -7);
  EXPECT_EQ(std::get<HelperDiagnosticEvent>(*diagnostic).kind, 9);
}

TEST_F(HelperClientTest, EndOfStreamWithoutAnErrorReportsTheReadStopped) {
  flags.enabled = true;
  // A ready followed by a close with no error counts as the read stopping.
  daemon.add_session({Daemon::send(R"({"type":"ready","interfaces":4,"audio":true})"), Daemon::close()});
  run_until(kStart + 60'000);
  EXPECT_EQ(daemon.sessions(), 1);  // failed: no new session until unplugged, re-detected or re-enabled
  EXPECT_EQ(count(status(msg::kReadStopped)), 1u);
  EXPECT_EQ(count(session_end), 1u);
}

TEST_F(HelperClientTest, AbsentReceiverIsReportedOnceAndAgainAfterRedetection) {
  flags.enabled = true;
  // The receiver never appears. Once the fake time passes 20 s, a single redetect asks the client
  // to look again, and it reports waiting once more.
  devices.present = [](std::uint64_t) { return false; };
  bool redetected = false;
  devices.on_look = [&](std::uint64_t now) {
    if (now >= kStart + 20'000 && !redetected) {
      redetected = true;
      flags.redetect = true;
    }
  };
  run_until(kStart + 40'000);
  EXPECT_EQ(count(status(msg::kWaitingForReceiver)), 2u);
  EXPECT_EQ(daemon.sessions(), 0);
}

TEST_F(HelperClientTest, MissingDaemonOrAPeerNotRunningAsTheDaemonUser) {
  flags.enabled = true;
  // A path with no socket gives the helper-missing status exactly once over 30 fake seconds.
  env.socket_path = daemon.path() + ".none";
  run_until(kStart + 30'000);
  EXPECT_EQ(count(status(msg::kHelperMissing)), 1u);

  env.socket_path = daemon.path();
  // The client expects a daemon uid that differs from the peer's. The fake daemon still accepts,
  // but no session end is reported.
  env.daemon_uid = ::getuid() + 1;
  // Fake time restarts, so the second run gets its own 30 seconds.
  clock.set(kStart);
  run_until(kStart + 30'000);
  EXPECT_GE(daemon.sessions(), 1);
  EXPECT_EQ(count(session_end), 0u);
}

// A daemon that is starting has bound its socket but does not listen yet, so a connect is refused: the
// client asks again after a pause instead of reporting the daemon missing.
TEST_F(HelperClientTest, ADaemonCaughtStartingIsAskedAgainNotReportedMissing) {
  // The daemon listens during the client's first pause after the look that leads to connecting.
  class ListensAtPause final : public Clock {
   public:
    explicit ListensAtPause(Clock& inner) : inner_(inner) {}
    std::uint64_t now_ms() const override { return inner_.now_ms(); }
    void sleep_ms(std::uint64_t ms) override {
      // std::exchange clears the hook before calling it, so listen runs once, at the first pause
      // after the hook is set and before the wrapped sleep.
      if (at_pause) std::exchange(at_pause, nullptr)();
      inner_.sleep_ms(ms);
    }
    std::function<void()> at_pause;

   private:
    Clock& inner_;
  };
  // Bound but not listening, so connects are refused until listen is called.
  Daemon starting(false);
  starting.add_session({Daemon::send(R"({"type":"ready","interfaces":4,"audio":true})")});
  ListensAtPause listens_at_pause(clock);
  HelperClientEnv starting_env{listens_at_pause, devices};
  starting_env.socket_path = starting.path();
  starting_env.daemon_uid = ::getuid();
  starting_env.receive_wait_ms = 5;
  starting_env.timeout_advances_clock = true;
  // The hook is set only at looks from the presence settle time onward, and only while no session
  // has been accepted.
  devices.on_look = [&](std::uint64_t now) {
    if (now >= kStart + kHelperPresentSettleMs && !starting.sessions())
      listens_at_pause.at_pause = [&] { starting.listen(); };
  };
  flags.enabled = true;
  flags.stop = false;
  thread = std::thread([&] { run_helper_client(flags, voice, sink, starting_env); });
  const bool ready_seen = eventually([&] { return count(ready) == 1; });
  stop();
  EXPECT_TRUE(ready_seen);
  EXPECT_EQ(starting.sessions(), 1);
  // A refused connect must not produce the helper-missing status.
  EXPECT_EQ(count(status(msg::kHelperMissing)), 0u);
}

// A daemon whose socket exists but whose listen queue is full and never served: connecting would wait
// for it forever, so `stop` must still end the thread quickly.
TEST_F(HelperClientTest, StopEndsAConnectToADaemonThatNeverAccepts) {
  const std::string path = daemon.path() + ".stalled";
  UniqueFd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  ASSERT_TRUE(listener.valid());
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_LT(path.size(), sizeof address.sun_path);
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  ASSERT_EQ(::bind(listener.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  // A backlog of 0, filled by the nonblocking connects below until the first one fails, leaves the
  // client's connect facing a full queue that is never served.
  ASSERT_EQ(::listen(listener.get(), 0), 0);
  std::vector<UniqueFd> queued;
  for (int i = 0; i < 64; ++i) {
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) break;
    queued.push_back(std::move(fd));
  }

  flags.enabled = true;
  env.socket_path = path;
  start();
  // Long enough for the settle times (fake) and the connect attempt (real) to begin.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  // stop runs on another thread so that this one can time it.
  std::atomic<bool> joined = false;
  const auto asked = std::chrono::steady_clock::now();
  std::thread joiner([&] {
    stop();
    joined = true;
  });
  // Well below the connect attempt's own 2 s limit, which is what the thread would otherwise wait out;
  // generous for a loaded machine, where waking the thread alone can take a good part of a second.
  while (!joined && std::chrono::steady_clock::now() - asked < std::chrono::milliseconds(1000))
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  const bool in_time = joined.load();
  listener.reset();  // frees a client stuck in connect, so that a failure does not hang the test
  joiner.join();
  EXPECT_TRUE(in_time) << "the client thread was still running 1 s after stop";
  std::filesystem::remove(path);
}

// ---- Real peers: socat plays a canned daemon session, jq reads the client's requests ---------------

namespace peers {

// Starts argv[0] as a path, without a shell and with the current environment, and returns -1 when
// posix_spawn fails. argv points into args, which outlives the call.
pid_t spawn(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  return pid;
}

// Runs the command through the shell and returns all it printed, or nothing when popen fails.
std::string read_command(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  ::pclose(pipe);
  return out;
}

TEST(HelperClientPeers, SocatReplaysASessionAndJqReadsTheRequestsUnchanged) {
  // mkdtemp rewrites the X's in place, so the pattern must be a writable array.
  char pattern[] = "/tmp/zx-socat-XXXXXX";
  const std::string dir = ::mkdtemp(pattern);
  const std::string socket = dir + "/helper.sock";
  const std::string requests = dir + "/requests.txt";
  const std::string canned =
      std::string(ZX_SOURCE_DIR) + "/libs/hal-macos/tests/fixtures/sources/helper_session.jsonl";
  ASSERT_TRUE(std::filesystem::exists(canned)) << "missing data file " << canned;
  // socat listens on the socket, writes the canned session to the client, then saves everything
  // the client sends to requests.txt.
  const pid_t socat = spawn(
      {"/usr/bin/socat", "UNIX-LISTEN:" + socket, "SYSTEM:cat '" + canned + "'; cat > '" + requests + "'"});
  ASSERT_GT(socat, 0);
  // Waits up to five seconds for socat to create the socket.
  for (int i = 0; i < 500 && !std::filesystem::exists(socket); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));

  testing::FakeClock clock(1'000'000);
  UsbHelperFlags flags;
  flags.enabled = true;
  Channel<bool> voice;
  voice.send(true);
  UsbDeviceListTwin devices;
  devices.set_receiver_attached(true);
  HelperClientEnv env{clock, devices};
  env.socket_path = socket;
  env.daemon_uid = ::getuid();
  env.receive_wait_ms = 5;
  env.timeout_advances_clock = true;
  std::mutex mutex;
  std::vector<SourceEvent> events;
  SourceSink sink = [&](SourceEvent event) {
    std::lock_guard lock(mutex);
    events.push_back(std::move(event));
  };
  std::thread client([&] { run_helper_client(flags, voice, sink, env); });
  auto inputs = [&] {
    std::lock_guard lock(mutex);
    return std::ranges::count_if(events,
                                 [](const SourceEvent& e) { return std::holds_alternative<InputEvent>(e); });
  };
  // Waits up to ten seconds for two key events from the canned lines.
  for (int i = 0; i < 1000 && inputs() < 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // Let a ping or two go out, then end the session.
  const std::uint64_t until = clock.now_ms() + 4'000;
  while (clock.now_ms() < until) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // Once the client has ended, socat's copy of the requests can finish and waitpid reaps it.
  flags.stop = true;
  client.join();
  int status = 0;
  ::waitpid(socat, &status, 0);

  ASSERT_EQ(inputs(), 2);
  EXPECT_EQ(std::get<InputEvent>(events[1]).key, "hid:7:4");
  const std::string sent = read_command("/bin/cat '" + requests + "'");
  // jq -c prints each JSON value compactly on its own line, so equality means every request was
  // already a single compact JSON line.
  EXPECT_EQ(read_command("/usr/bin/jq -c . '" + requests + "'"), sent);
  // The requests begin with the ping and the queued voice state, and end with shutdown.
  EXPECT_TRUE(sent.starts_with("{\"type\":\"ping\"}\n{\"type\":\"set_voice\",\"active\":true}\n")) << sent;
  EXPECT_TRUE(sent.ends_with("{\"type\":\"shutdown\"}\n")) << sent;
  std::filesystem::remove_all(dir);
}

}  // namespace peers

TEST(UsbReceiverSource, SetupStartsTheClientEnabledByTheActiveRemoteAndDroppingStopsIt) {
  // The one remote lists the receiver's ids, so as the active remote it should enable the client.
  engine_test::EngineFixture fixture(engine_test::library_of(
      {engine_test::remote("r", "遥控器", {engine_test::usb(kReceiverVendor, kReceiverProduct)},
                           {engine_test::profile("p", "P")})}));
  SharedEngine engine(std::move(fixture.engine));
  testing::FakeClock clock;
  testing::RecordingPublisher publisher(&engine);
  SourceControls controls(clock, engine, fixture.backend, publisher);
  UsbDeviceListTwin devices;  // no receiver
  HelperClientEnv env{clock, devices};
  // Expected to leave a handle in controls.usb_helper, read under its mutex, with enabled set.
  start_usb_receiver_source(controls, env);
  {
    std::lock_guard lock(controls.usb_helper.mutex);
    ASSERT_TRUE(controls.usb_helper.handle);
    EXPECT_TRUE(controls.usb_helper.handle->flags().enabled.load());
  }
  // The client's "waiting for the receiver" status reaches the engine's status table.
  bool seen = false;
  // Polls about five seconds for the status keyed by the receiver's ids in hex.
  for (int i = 0; i < 1000 && !seen; ++i) {
    seen =
        engine.with_lock([](EngineState& state) { return state.source_statuses.contains("usb:0416:0602"); });
    if (!seen) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_TRUE(seen);
  controls.drop_all();  // stops and joins the client thread
  // The publisher must not have been called while the engine lock was held.
  EXPECT_FALSE(publisher.published_under_lock);
}

}  // namespace
}  // namespace zx
