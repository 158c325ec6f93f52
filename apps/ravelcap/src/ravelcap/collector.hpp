#pragma once

// The collector program: run conditions, set-up, opening and checking the receiver, claiming it and
// reading its report descriptors, the continuous reads, the main loop and the clean-up that hands the
// receiver back. Everything it touches outside itself comes in through `CollectorDeps`, so tests drive
// it with a scripted receiver, scripted standard input and a fake clock.

#include <csignal>
#include <cstdint>
#include <functional>
#include <span>
#include <string_view>

#include "base/clock.hpp"
#include "ravelcap/collector_output.hpp"
#include "ravelcap/usb_port.hpp"

namespace zx {

inline constexpr int kExitStopped = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitRunConditions = 78;

// Standard input, the daemon's command bytes.
class CommandInput {
 public:
  static constexpr int kNothingYet = -1;
  virtual ~CommandInput() = default;
  virtual bool make_nonblocking() = 0;
  // Bytes read (> 0), 0 at end of input, or kNothingYet when no byte is waiting.
  virtual int read(std::span<std::uint8_t> buffer) = 0;
};

// Reads a file descriptor without blocking.
class FdCommandInput final : public CommandInput {
 public:
  explicit FdCommandInput(int fd) : fd_(fd) {}
  bool make_nonblocking() override;
  int read(std::span<std::uint8_t> buffer) override;

 private:
  int fd_;
};

struct CollectorDeps {
  UsbPort& usb;
  Clock& clock;
  CommandInput& input;
  LineSink& output;
  std::function<long()> parent_pid;
  unsigned effective_uid = 0;
  // The real program installs SIGTERM/SIGINT/SIGPIPE handling during set-up; tests leave it alone.
  bool install_signal_handlers = false;
};

// Set by SIGTERM and SIGINT through `interrupted`; read by the loops.
extern volatile std::sig_atomic_t stopping;
extern "C" void interrupted(int signal_number);

// The whole run; returns the exit status (0 stopped, 1 failed, 78 run conditions not met).
int run_collector(std::span<const std::string_view> arguments, CollectorDeps deps);

}  // namespace zx
