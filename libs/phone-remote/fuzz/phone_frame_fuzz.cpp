// Any byte stream from a client: frames are read and reassembled within the limits; no message or
// payload is ever larger than the limit, text messages are valid UTF-8, and reading stops at the end.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "util/utf8.hpp"
#include "websocket/ws_frame.hpp"

namespace {

class MemorySource final : public zx::FrameSource {
 public:
  MemorySource(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  Read read_some(uint8_t* into, size_t size) override {
    if (at_ == size_) return {Status::EndOfStream, 0, 0};
    // Short reads, as a socket gives them.
    const size_t n = std::min({size, size_ - at_, size_t{7}});
    std::memcpy(into, data_ + at_, n);
    at_ += n;
    return {Status::Data, n, 0};
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

class StillClock final : public zx::Clock {
 public:
  uint64_t now_ms() const override { return 0; }
  void sleep_ms(uint64_t) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  MemorySource source(data, size);
  StillClock clock;
  zx::WsReassembly reassembly;
  for (int i = 0; i < 1000; ++i) {
    const auto frame = zx::read_ws_frame(source, reassembly, clock);
    using Kind = zx::WsFrameResult::Kind;
    if (frame.kind == Kind::Error || frame.kind == Kind::EndOfStream) break;
    if (frame.payload.size() > zx::kMaxMessageBytes) std::abort();
    if ((frame.kind == Kind::Ping || frame.kind == Kind::Pong) &&
        frame.payload.size() > zx::kMaxControlPayload) {
      std::abort();
    }
    if (frame.kind == Kind::Text && !zx::is_valid_utf8(frame.payload)) std::abort();
    if (reassembly.bytes.size() > zx::kMaxMessageBytes) std::abort();
  }
  return 0;
}
