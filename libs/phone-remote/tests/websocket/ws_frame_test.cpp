/*
 * Tests WebSocket frame encoding and reading against scripted byte sources. ScriptedSource hands
 * out queued byte pieces in reads no larger than asked, and an empty piece stands for a read that
 * timed out. client_frame turns the server's own encoder output into a client frame, masked by
 * default. read_one then reads a single frame with a fresh source, clock and reassembly state. The
 * cases cover length forms, results for each opcode and each protocol error, fragments split by
 * control frames, the message size limit, and the difference between idle silence and a stall
 * inside a frame.
 */
#include "websocket/ws_frame.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <string>

#include "support/fake_clock.hpp"

namespace zx {
namespace {

using Kind = WsFrameResult::Kind;

// Bytes in memory, handed out in pieces; a scripted time-out stands for a silent peer.
class ScriptedSource final : public FrameSource {
 public:
  // The clock may be null; with one, each scripted time-out moves it 250 ms, so stall limits can
  // be reached without real waiting.
  explicit ScriptedSource(testing::FakeClock* clock = nullptr) : clock_(clock) {}
  void add(std::string bytes) { pieces_.push_back(std::move(bytes)); }
  // An empty piece is the time-out marker, so add("") would also time out; read_one avoids this by
  // adding nothing for empty input.
  void stall() { pieces_.push_back({}); }
  Read read_some(std::uint8_t* into, std::size_t size) override {
    // Once every piece is used up, the source reports end of stream.
    if (pieces_.empty()) return {Status::EndOfStream, 0, 0};
    if (pieces_.front().empty()) {
      if (clock_) clock_->advance(250);
      // With stall_forever_ set, the marker stays at the front and every later read times out too.
      if (!stall_forever_) pieces_.pop_front();
      return {Status::TimedOut, 0, 0};
    }
    auto& piece = pieces_.front();
    // A piece longer than the reader's buffer is handed out over several reads, which exercises
    // partial reads.
    const std::size_t n = std::min(size, piece.size());
    std::memcpy(into, piece.data(), n);
    piece.erase(0, n);
    if (piece.empty()) pieces_.pop_front();
    return {Status::Data, n, 0};
  }
  bool stall_forever_ = false;

 private:
  testing::FakeClock* clock_;
  std::deque<std::string> pieces_;
};

// Builds a client frame. It clears FIN (the top bit of byte 0) for fragments, sets the mask bit in
// byte 1, inserts the 4-byte key after the header, then XORs the payload with it. For "hi" the
// encoder gives 4 bytes and a 2-byte header, so the key lands at offset 2 and the payload at 6.
std::string client_frame(std::uint8_t opcode, const std::string& payload, bool fin = true, bool mask = true) {
  std::string frame = encode_ws_frame(static_cast<WsOpcode>(opcode), payload);
  if (!fin) frame[0] = static_cast<char>(frame[0] & 0x7F);
  if (!mask) return frame;
  const std::size_t header = frame.size() - payload.size();
  frame[1] = static_cast<char>(frame[1] | 0x80);
  const char key[4] = {0x12, 0x34, 0x56, 0x78};
  frame.insert(header, key, 4);
  for (std::size_t i = 0; i < payload.size(); ++i) frame[header + 4 + i] ^= key[i % 4];
  return frame;
}

// Without a reassembly passed in, a local one is used, so each call starts with no message in
// progress.
WsFrameResult read_one(const std::string& bytes, WsReassembly* reassembly = nullptr) {
  ScriptedSource source;
  if (!bytes.empty()) source.add(bytes);
  testing::FakeClock clock;
  WsReassembly local;
  return read_ws_frame(source, reassembly ? *reassembly : local, clock);
}

TEST(WsFrameTest, ServerFramesUseTheShortestLengthForm) {
  // A 2-byte payload keeps its length in byte 1. At 126 bytes the 0x7e marker is followed by a
  // 16-bit length. At 65536 bytes, which no longer fits 16 bits, 0x7f is followed by a 64-bit
  // length.
  EXPECT_EQ(encode_ws_frame(WsOpcode::Text, "hi"), std::string("\x81\x02hi", 4));
  EXPECT_EQ(encode_ws_frame(WsOpcode::Close, ""), std::string("\x88\x00", 2));
  const std::string mid(126, 'a');
  EXPECT_EQ(encode_ws_frame(WsOpcode::Text, mid).substr(0, 4), std::string("\x81\x7e\x00\x7e", 4));
  const std::string big(65536, 'a');
  EXPECT_EQ(encode_ws_frame(WsOpcode::Binary, big).substr(0, 10),
            std::string("\x82\x7f\0\0\0\0\0\x01\0\0", 10));
}

TEST(WsFrameTest, MessagesAndControlFrames) {
  struct Case {
    std::string bytes;
    Kind kind;
    std::string payload;
  };
  // The largest payload that still fits the 16-bit length form.
  const std::string full(65535, 'x');
  // The cases show that a Close payload is not passed on, that unmasked client frames are
  // accepted, and that control frames over 125 bytes or without FIN are refused. A declared 64-bit
  // length of 524289 is too large, and a frame declaring 5 bytes that ends after 2 reads as a
  // closed connection.
  const std::vector<Case> cases = {
      {client_frame(1, "{}"), Kind::Text, "{}"},
      {client_frame(1, "{}", true, false), Kind::Text, "{}"},
      {client_frame(2, "\xff"), Kind::Binary, "\xff"},
      {client_frame(1, full), Kind::Text, full},
      {client_frame(9, "hb"), Kind::Ping, "hb"},
      {client_frame(10, "x"), Kind::Pong, "x"},
      {client_frame(8, "bye"), Kind::Close, ""},
      {"", Kind::EndOfStream, ""},
      {client_frame(1, "\xc3\x28"), Kind::Error, "invalid UTF-8"},
      {client_frame(3, "x"), Kind::Error, "unsupported WebSocket opcode 3"},
      {client_frame(11, "x"), Kind::Error, "unsupported WebSocket opcode 11"},
      {client_frame(0, "x"), Kind::Error, "unexpected continuation frame"},
      {client_frame(9, std::string(126, 'p')), Kind::Error, "invalid WebSocket control frame"},
      {client_frame(9, "p", false), Kind::Error, "invalid WebSocket control frame"},
      {std::string("\x81\x7f\0\0\0\0\0\x08\0\x01", 10), Kind::Error, "WebSocket frame too large"},
      {std::string("\x81\xff\xff\xff\xff\xff\xff\xff\xff\xff", 10), Kind::Error, "WebSocket frame too large"},
      {std::string("\x81\x05"
                   "ab",
                   4),
       Kind::Error, "connection closed"},
  };
  for (const auto& c : cases) {
    const auto result = read_one(c.bytes);
    // The payload is streamed with the failure so a wrong case can be identified; for errors it
    // holds the message.
    EXPECT_EQ(result.kind, c.kind) << c.payload;
    EXPECT_EQ(result.payload, c.payload);
  }
}

// A text fragment, a ping, and two continuations arrive in one piece. The ping comes back first
// with in_progress still set, then the joined text "{\"a\":1}".
TEST(WsFrameTest, FragmentsReassembleAroundControlFrames) {
  ScriptedSource source;
  source.add(client_frame(1, "{\"a\":", false) + client_frame(9, "mid") + client_frame(0, "1", false) +
             client_frame(0, "}"));
  testing::FakeClock clock;
  WsReassembly reassembly;
  auto ping = read_ws_frame(source, reassembly, clock);
  EXPECT_EQ(ping.kind, Kind::Ping);
  EXPECT_EQ(ping.payload, "mid");
  EXPECT_TRUE(reassembly.in_progress);
  auto text = read_ws_frame(source, reassembly, clock);
  EXPECT_EQ(text.kind, Kind::Text);
  EXPECT_EQ(text.payload, "{\"a\":1}");
  EXPECT_FALSE(reassembly.in_progress);
}

// The fragments add up as 300000 + 224288 = 524288 bytes, and the final 1-byte continuation brings
// the message to 524289, which is refused. A second case shows that a new text frame cannot start
// while another is being reassembled.
TEST(WsFrameTest, MessageLimitCountsEveryFragment) {
  WsReassembly reassembly;
  ScriptedSource source;
  source.add(client_frame(1, std::string(300000, 'a'), false) +
             client_frame(0, std::string(224288, 'a'), false) + client_frame(0, "a"));
  testing::FakeClock clock;
  const auto result = read_ws_frame(source, reassembly, clock);
  EXPECT_EQ(result.kind, Kind::Error);
  EXPECT_EQ(result.payload, "WebSocket message exceeds maximum size");
  WsReassembly second;
  EXPECT_EQ(read_one(client_frame(1, "a", false) + client_frame(1, "b"), &second).payload,
            "unexpected data frame while reassembling");
}

// All three sources share one clock. A time-out before any byte is NoData, a source that stays
// silent after the first header byte is an error, and a frame finished after 30 time-outs of 250
// ms each still reads.
TEST(WsFrameTest, SilenceBeforeAFrameIsNoDataButAStallMidFrameEnds) {
  testing::FakeClock clock;
  ScriptedSource idle(&clock);
  idle.stall();
  WsReassembly reassembly;
  EXPECT_EQ(read_ws_frame(idle, reassembly, clock).kind, Kind::NoData);

  ScriptedSource stalled(&clock);
  stalled.add("\x81");
  stalled.stall();
  // Set after the marker is queued, so that single empty piece repeats for good.
  stalled.stall_forever_ = true;
  const auto result = read_ws_frame(stalled, reassembly, clock);
  EXPECT_EQ(result.kind, Kind::Error);
  EXPECT_EQ(result.payload, "WebSocket frame stalled mid-way");

  ScriptedSource slow(&clock);
  slow.add("\x81");
  for (int i = 0; i < 30; ++i) slow.stall();  // 7.5 s: still within the limit
  slow.add(std::string("\x02ok", 3));
  const auto late = read_ws_frame(slow, reassembly, clock);
  EXPECT_EQ(late.kind, Kind::Text);
  EXPECT_EQ(late.payload, "ok");
}

}  // namespace
}  // namespace zx
