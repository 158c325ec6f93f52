/*
 * Reads client WebSocket frames from a FrameSource and builds server frames for a socket.
 * read_ws_frame takes the first header byte with a single read, so an idle connection reports
 * NoData. Once a frame has begun, it reads the rest through read_exact, whose stall limit runs
 * from the start of each exact read. Fragments build up in the caller's WsReassembly across calls,
 * and control frames can come out between them without touching it. Outgoing frames are built
 * whole by encode_ws_frame and written by write_all, or by write_without_waiting when the caller
 * must not block.
 */
#include "websocket/ws_frame.hpp"

#include <sys/socket.h>

#include <cerrno>

#include "base/errno_text.hpp"
#include "util/message_template.hpp"
#include "util/utf8.hpp"

namespace zx {
namespace {

// Wraps the text as an Error result; for errors the payload field holds the message.
WsFrameResult error(std::string text) {
  return WsFrameResult{WsFrameResult::Kind::Error, std::move(text)};
}

// Reads exactly `size` bytes, waiting through time-outs until the stall limit since this read began.
std::expected<void, std::string> read_exact(FrameSource& source, std::uint8_t* into, std::size_t size,
                                            Clock& clock) {
  // The stall clock starts again on each call, so the second header byte, the extended length, the
  // mask and the payload each get their own allowance rather than one shared budget for the frame.
  const std::uint64_t started = clock.now_ms();
  std::size_t filled = 0;
  while (filled < size) {
    // Asks only for what is still missing, so after 3 of 8 bytes the next read asks for 5.
    const auto read = source.read_some(into + filled, size - filled);
    switch (read.status) {
      case FrameSource::Status::Data:
        filled += read.bytes;
        break;
      case FrameSource::Status::TimedOut:
        // An early time-out just retries; only once the stall limit has passed since this call
        // began does the read give up.
        if (clock.now_ms() - started >= kFrameStallLimitMs)
          return std::unexpected("WebSocket frame stalled mid-way");
        break;
      case FrameSource::Status::EndOfStream:
        return std::unexpected("connection closed");
      case FrameSource::Status::Failed:
        return std::unexpected(errno_text(read.err));
    }
  }
  return {};
}

// Opcodes 0, 1 and 2 (continuation, text, binary); the caller tests for control opcodes before
// using this.
bool is_known_data_opcode(std::uint8_t opcode) {
  return opcode <= 2;
}

}  // namespace

// Interrupted recv calls are retried here. A socket read time-out shows as EAGAIN or EWOULDBLOCK
// and becomes TimedOut, and a zero-byte recv means the peer closed.
FrameSource::Read SocketFrameSource::read_some(std::uint8_t* into, std::size_t size) {
  while (true) {
    const ssize_t got = ::recv(fd_, into, size, 0);
    if (got > 0) return {Status::Data, static_cast<std::size_t>(got), 0};
    if (got == 0) return {Status::EndOfStream, 0, 0};
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return {Status::TimedOut, 0, 0};
    return {Status::Failed, 0, errno};
  }
}

WsFrameResult read_ws_frame(FrameSource& source, WsReassembly& reassembly, Clock& clock) {
  while (true) {
    std::uint8_t header[2] = {0, 0};
    // Only this first byte skips the stall loop: a time-out here means no frame has started, so
    // the caller gets NoData and can come back later.
    const auto first = source.read_some(header, 1);
    switch (first.status) {
      case FrameSource::Status::Data:
        break;
      case FrameSource::Status::TimedOut:
        return WsFrameResult{WsFrameResult::Kind::NoData, {}};
      case FrameSource::Status::EndOfStream:
        return WsFrameResult{WsFrameResult::Kind::EndOfStream, {}};
      case FrameSource::Status::Failed:
        return error(errno_text(first.err));
    }
    // A frame has now started, so from here on time-outs wait out the stall limit instead of
    // returning NoData.
    if (auto got = read_exact(source, header + 1, 1, clock); !got) return error(got.error());
    const bool fin = (header[0] & 0x80) != 0;
    const std::uint8_t opcode = header[0] & 0x0F;
    const bool masked = (header[1] & 0x80) != 0;
    std::uint64_t length = header[1] & 0x7F;
    // 126 means a 16-bit big-endian length follows; bytes 0x01 0x00 give 256.
    if (length == 126) {
      std::uint8_t ext[2];
      if (auto got = read_exact(source, ext, 2, clock); !got) return error(got.error());
      length = (static_cast<std::uint64_t>(ext[0]) << 8) | ext[1];
    } else if (length == 127) {
      std::uint8_t ext[8];
      if (auto got = read_exact(source, ext, 8, clock); !got) return error(got.error());
      length = 0;
      for (std::uint8_t b : ext) length = (length << 8) | b;
      // Only the 64-bit form is compared with the frame cap here; the 16-bit form tops out at
      // 65535, below kMaxFramePayload.
      if (length > kMaxFramePayload) return error("WebSocket frame too large");
    }
    // Opcodes 8 to 10 are Close, Ping and Pong; they must be final and carry at most 125 bytes.
    const bool control = opcode >= 8 && opcode <= 10;
    if (control) {
      if (!fin || length > kMaxControlPayload) return error("invalid WebSocket control frame");
    } else if ((reassembly.in_progress ? reassembly.bytes.size() : 0) + length > kMaxMessageBytes) {
      return error("WebSocket message exceeds maximum size");
    }
    if (!control && !is_known_data_opcode(opcode)) {
      // Refused before its payload is read: nothing of an unknown frame is kept.
      return error(fill_message("unsupported WebSocket opcode {}", std::to_string(opcode)));
    }
    std::uint8_t mask[4] = {0, 0, 0, 0};
    if (masked) {
      if (auto got = read_exact(source, mask, 4, clock); !got) return error(got.error());
    }
    // The payload buffer is sized only after every length check, so a peer cannot force a larger
    // allocation than the limits allow.
    std::string payload(static_cast<std::size_t>(length), '\0');
    if (length > 0) {
      auto* bytes = reinterpret_cast<std::uint8_t*>(payload.data());
      if (auto got = read_exact(source, bytes, payload.size(), clock); !got) return error(got.error());
      if (masked) {
        // Unmasks in place: byte i is XORed with mask byte i mod 4.
        for (std::size_t i = 0; i < payload.size(); ++i) bytes[i] ^= mask[i % 4];
      }
    }
    WsFrameResult::Kind kind = WsFrameResult::Kind::Text;
    switch (opcode) {
      case 0:
        // A continuation with no message started is an error. A final one hands over the gathered
        // bytes with the first fragment's kind and resets the reassembly for the next message.
        if (!reassembly.in_progress) return error("unexpected continuation frame");
        reassembly.bytes += payload;
        // A non-final fragment goes back to read the next frame instead of returning.
        if (!fin) continue;
        kind = reassembly.opcode == WsOpcode::Text ? WsFrameResult::Kind::Text : WsFrameResult::Kind::Binary;
        payload = std::move(reassembly.bytes);
        reassembly = WsReassembly{};
        break;
      case 1:
      case 2:
        // A new text or binary frame may not cut into a fragmented message.
        if (reassembly.in_progress) return error("unexpected data frame while reassembling");
        if (!fin) {
          reassembly.in_progress = true;
          reassembly.opcode = opcode == 1 ? WsOpcode::Text : WsOpcode::Binary;
          reassembly.bytes = std::move(payload);
          continue;
        }
        kind = opcode == 1 ? WsFrameResult::Kind::Text : WsFrameResult::Kind::Binary;
        break;
      case 8:
        // Any close payload is dropped; the caller learns only that a close arrived.
        return WsFrameResult{WsFrameResult::Kind::Close, {}};
      case 9:
        return WsFrameResult{WsFrameResult::Kind::Ping, std::move(payload)};
      // Only opcode 10 can reach here: every other opcode was refused above or matched a case.
      default:
        return WsFrameResult{WsFrameResult::Kind::Pong, std::move(payload)};
    }
    // UTF-8 is checked on the whole reassembled text, since one character may span two fragments.
    if (kind == WsFrameResult::Kind::Text && !is_valid_utf8(payload)) return error("invalid UTF-8");
    return WsFrameResult{kind, std::move(payload)};
  }
}

std::string encode_ws_frame(WsOpcode opcode, std::string_view payload) {
  std::string frame;
  frame.reserve(payload.size() + 10);
  // FIN is always set, with the opcode in the low four bits.
  frame.push_back(static_cast<char>(0x80 | static_cast<std::uint8_t>(opcode)));
  const std::uint64_t length = payload.size();
  // Uses the shortest length form: 125 fits the 7-bit field, 300 takes 126 plus 0x01 0x2C, and
  // 70000 takes 127 plus eight bytes.
  if (length <= 125) {
    frame.push_back(static_cast<char>(length));
  } else if (length <= 0xFFFF) {
    frame.push_back(static_cast<char>(126));
    frame.push_back(static_cast<char>((length >> 8) & 0xFF));
    frame.push_back(static_cast<char>(length & 0xFF));
  } else {
    frame.push_back(static_cast<char>(127));
    for (int shift = 56; shift >= 0; shift -= 8) frame.push_back(static_cast<char>((length >> shift) & 0xFF));
  }
  frame.append(payload);
  return frame;
}

std::expected<void, std::string> write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    // A short send moves the view past the bytes taken and loops for the rest. Any error other
    // than EINTR ends the write with its errno text.
    const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(errno_text(errno));
    }
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return {};
}

bool write_without_waiting(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    // MSG_DONTWAIT makes a full send buffer fail at once. That failure, or a zero-byte send,
    // returns false, and part of the bytes may already be out.
    const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

// Encodes into one buffer, so the header and payload go out through a single write_all.
std::expected<void, std::string> send_ws_frame(int fd, WsOpcode opcode, std::string_view payload) {
  return write_all(fd, encode_ws_frame(opcode, payload));
}

}  // namespace zx
