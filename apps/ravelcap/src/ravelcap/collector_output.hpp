#pragma once

// The collector's output lines: one compact JSON object per line, each handed to the sink whole so the
// daemon reading the pipe never sees half a line.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace zx {

// Where whole lines go. `broken` reports that the reader went away (the standard output's error state).
class LineSink {
 public:
  virtual ~LineSink() = default;
  virtual void write_line(std::string_view line) = 0;
  virtual bool broken() const = 0;
};

// Writes each line with its line feed straight to a file descriptor, without buffering across lines.
class FdLineSink final : public LineSink {
 public:
  explicit FdLineSink(int fd) : fd_(fd) {}
  void write_line(std::string_view line) override;
  bool broken() const override { return broken_; }

 private:
  int fd_;
  bool broken_ = false;
};

class CollectorOutput {
 public:
  explicit CollectorOutput(LineSink& sink) : sink_(sink) {}

  void ready(int interfaces);
  // A descriptor, report or audio line.
  void packet(std::string_view type, int interface_number, std::span<const std::uint8_t> bytes);
  void start();
  void end();
  void handshake_warning();
  // The error line of a failed step, named with libusb's error name.
  void error(std::string_view step, int code);
  void debug(std::string_view event, int phase, int code);
  // A debug trace of the first 16 bytes of a frame or packet.
  void trace_bytes(std::string_view event, int phase, std::span<const std::uint8_t> bytes);

  bool broken() const { return sink_.broken(); }

 private:
  LineSink& sink_;
};

}  // namespace zx
