#pragma once

// WebSocket frames (RFC 6455) as the phone server reads and writes them: client frames read with their
// limits and reassembled into messages, server frames always whole and unmasked.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "base/clock.hpp"

namespace zx {

inline constexpr std::uint64_t kMaxFramePayload = 524288;
inline constexpr std::uint64_t kMaxMessageBytes = 524288;
inline constexpr std::uint64_t kMaxControlPayload = 125;
inline constexpr std::uint64_t kFrameStallLimitMs = 10'000;

enum class WsOpcode : std::uint8_t { Continuation = 0, Text = 1, Binary = 2, Close = 8, Ping = 9, Pong = 10 };

// Where frames are read from: a socket with a read time-out, or bytes in memory.
class FrameSource {
 public:
  enum class Status : std::uint8_t { Data, TimedOut, EndOfStream, Failed };
  struct Read {
    Status status = Status::Data;
    std::size_t bytes = 0;  // Data
    int err = 0;            // Failed
  };
  virtual ~FrameSource() = default;
  // One read of at most `size` bytes; interrupted reads are the source's own concern.
  virtual Read read_some(std::uint8_t* into, std::size_t size) = 0;
};

// A blocking socket whose read time-out (SO_RCVTIMEO) bounds each read.
class SocketFrameSource final : public FrameSource {
 public:
  explicit SocketFrameSource(int fd) : fd_(fd) {}
  Read read_some(std::uint8_t* into, std::size_t size) override;

 private:
  int fd_;
};

// A message in progress across fragments; lives as long as the connection.
struct WsReassembly {
  bool in_progress = false;
  WsOpcode opcode = WsOpcode::Text;
  std::string bytes;
};

struct WsFrameResult {
  enum class Kind : std::uint8_t { Text, Binary, Ping, Pong, Close, NoData, EndOfStream, Error };
  Kind kind = Kind::NoData;
  std::string payload;  // the message, the ping or pong payload, or the error text
};

// One complete message, control frame or outcome. Fragments are gathered in `reassembly`; control
// frames between fragments come out on their own. `clock` times the stall limit of the exact reads.
WsFrameResult read_ws_frame(FrameSource& source, WsReassembly& reassembly, Clock& clock);

// A whole server frame: FIN, the opcode, the shortest length form, no mask.
std::string encode_ws_frame(WsOpcode opcode, std::string_view payload);

// Writes the frame completely (header, then payload) to a blocking socket.
std::expected<void, std::string> send_ws_frame(int fd, WsOpcode opcode, std::string_view payload);

// Writes all of `bytes`, repeating short and interrupted writes; never raises SIGPIPE.
std::expected<void, std::string> write_all(int fd, std::string_view bytes);

// Writes as much of `bytes` as the socket takes without waiting; true when all of it went out.
bool write_without_waiting(int fd, std::string_view bytes);

}  // namespace zx
