/*
 * Runs the collector from start to exit. It opens the receiver, validates its configuration,
 * detaches the kernel driver from the voice interface, claims every interface and reads each
 * report descriptor, then starts one continuous read per reader endpoint. The main loop then
 * repeats four steps: act on command bytes from standard input, wait up to 20 ms for USB events,
 * handle completed reads, and run the voice protocol's timers. A failing step yields a Failure,
 * and clean_up undoes only the steps whose flags were set, in reverse order, so a run that stops
 * halfway still hands the receiver back.
 */
#include "ravelcap/collector.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include "model/library.hpp"
#include "ravelcap/collector_messages.hpp"
#include "ravelcap/configuration_check.hpp"
#include "ravelcap/receiver_voice_protocol.hpp"

namespace zx {

// Written from the signal handler, hence volatile sig_atomic_t; stop_requested also checks the
// collector's own stopping_, which the 'X' command sets.
volatile std::sig_atomic_t stopping = 0;

// Does nothing but store the flag; the loops notice it at their next check.
extern "C" void interrupted(int) {
  stopping = 1;
}

namespace msg = collector_messages;

// Adds O_NONBLOCK to the descriptor's existing flags rather than replacing them. Returns false if
// either fcntl call fails, and run_collector turns that into the run-conditions exit.
bool FdCommandInput::make_nonblocking() {
  const int flags = ::fcntl(fd_, F_GETFL);
  return flags >= 0 && ::fcntl(fd_, F_SETFL, flags | O_NONBLOCK) == 0;
}

// Maps read's results onto the CommandInput contract: a byte count, 0 at end of input, or
// kNothingYet when nothing is waiting or a signal interrupted the call.
int FdCommandInput::read(std::span<std::uint8_t> buffer) {
  const ssize_t n = ::read(fd_, buffer.data(), buffer.size());
  if (n >= 0) return static_cast<int>(n);
  if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return kNothingYet;
  // A standard input that can no longer be read brings no more commands: treated as its end.
  return 0;
}

namespace {

// Each main-loop pass waits at most 20 ms for USB events, so command bytes and voice timers are
// looked at about every 20 ms even when the receiver is silent.
constexpr unsigned kEventWaitMs = 20;
constexpr unsigned kDescriptorTimeoutMs = 2000;
constexpr std::uint64_t kDescriptorPauseMs = 300;
// A descriptor read gets up to 4 tries with 3 pauses between them, so it takes at most 4 × 2000 +
// 3 × 300 = 8900 ms per interface.
constexpr int kDescriptorAttempts = 4;
// After an error, a read is resubmitted at most once per 100 ms. A slot may stall 3 times in a row
// before the run fails. Clean-up waits up to 2000 ms for cancelled reads.
constexpr std::int64_t kRetryDelayMs = 100;
constexpr int kMaxStalls = 3;
constexpr std::int64_t kCancelLimitMs = 2000;
// Standard input is drained 64 bytes per pass. Each slot has a 64-byte read buffer, of which a
// read uses the first max_packet_size bytes.
constexpr std::size_t kCommandBytesPerPass = 64;
constexpr std::size_t kReadBufferSize = 64;

// GET_DESCRIPTOR for the interface's report descriptor.
constexpr std::uint8_t kRequestTypeInterfaceIn = 0x81;
constexpr std::uint8_t kRequestGetDescriptor = 6;
// The high byte 0x22 is the HID report descriptor type and the low byte is index 0; the interface
// number goes in wIndex.
constexpr std::uint16_t kReportDescriptorValue = 0x2200;

// What ends a run: a failed step with its libusb code, or a normal stop (code 0, no step).
struct Failure {
  std::string step;
  int code = 0;
};

// An empty step with code 0, which clean_up treats as no error; it ends in exit 0 unless
// reattaching the driver fails.
Failure normal_stop() {
  return {};
}

// One continuous read. transfer is the port's handle, -1 until allocated. active means submitted
// and not yet finished; completed means finished and not yet handled by handle_completion. stalls
// counts consecutive stalls, and retry_at throttles resubmits after errors.
struct ReaderSlot {
  ReaderEndpoint endpoint;
  int transfer = -1;
  std::array<std::uint8_t, kReadBufferSize> buffer{};
  bool active = false;
  bool completed = false;
  int stalls = 0;
  std::int64_t retry_at = 0;  // 0: no retry pending
};

// Transfer completion: flips the slot's flags in one step; the main loop looks at it after event handling.
void received(void* user) {
  // user is the slot's address handed to fill_read, so slots_ must not reallocate while any
  // transfer exists.
  auto* slot = static_cast<ReaderSlot*>(user);
  slot->completed = true;
  slot->active = false;
}

// Sends voice frames to the OUT endpoint chosen by check_configuration: a bulk transfer when that
// endpoint is bulk, an interrupt transfer otherwise. open_and_check aims it before any frame is
// sent.
class UsbFrameSender final : public FrameSender {
 public:
  explicit UsbFrameSender(UsbPort& usb) : usb_(usb) {}
  void aim(std::uint8_t endpoint, std::uint8_t type) {
    endpoint_ = endpoint;
    type_ = type;
  }
  int send(std::span<const std::uint8_t> frame, unsigned timeout_ms, int& transferred) override {
    if (type_ == kTransferBulk) return usb_.bulk_transfer(endpoint_, frame, transferred, timeout_ms);
    return usb_.interrupt_transfer(endpoint_, frame, transferred, timeout_ms);
  }

 private:
  UsbPort& usb_;
  std::uint8_t endpoint_ = 0;
  std::uint8_t type_ = kTransferInterrupt;
};

// out_ and sender_ are declared before voice_, so both exist by the time the constructor builds
// voice_ from them.
class Collector {
 public:
  Collector(CollectorDeps& deps, long parent)
      : deps_(deps), out_(deps.output), sender_(deps.usb), voice_(out_, sender_), parent_(parent) {}

  // Only a failed init skips clean_up, because nothing has been acquired yet. After a successful
  // init, every path goes through clean_up, which decides the exit status.
  int run() {
    if (const int result = deps_.usb.init(); result != kUsbSuccess) {
      out_.error(msg::kStepInitialize, result);
      return kExitFailed;
    }
    return clean_up(run_until_stop());
  }

 private:
  std::int64_t clock_now() const { return static_cast<std::int64_t>(deps_.clock.now_ms()); }
  // True after an 'X' command byte, or after SIGTERM or SIGINT.
  bool stop_requested() const { return stopping_ || stopping != 0; }
  // In the real program parent_pid is getppid, so a changed value means the process was
  // reparented; the collector then stops as if told to.
  bool parent_changed() const { return deps_.parent_pid() != parent_; }

  // The set-up order matters. Descriptors are read only after their interface is claimed. Reads
  // start only once descriptors are known. The ready line goes out only after voice command 0x08
  // was sent successfully.
  Failure run_until_stop() {
    if (auto failure = open_and_check()) return *failure;
    if (auto failure = claim_and_read_descriptors()) return *failure;
    if (auto failure = start_reads()) return *failure;
    if (const int result = voice_.command(0x08); result != kUsbSuccess)
      return {std::string(msg::kStepInitialSync), result};
    out_.debug("collector_ready_sync", 0, 0);
    // The time is taken before the ready line is written, so the voice timers count from readiness
    // rather than from the end of the write.
    const std::int64_t ready_at = clock_now();
    out_.ready(key_interfaces_);
    // A stop requested during set-up ends the run here, after the ready line but before the voice
    // protocol begins.
    if (stop_requested()) return normal_stop();
    voice_.begin(ready_at);
    return main_loop();
  }

  std::optional<Failure> open_and_check() {
    // Any failure to open is reported as no device, whatever code open returned.
    if (deps_.usb.open(kReceiverVendor, kReceiverProduct) != kUsbSuccess) {
      return Failure{std::string(msg::kStepOpenReceiver), kUsbErrorNoDevice};
    }
    // Set at once, so clean_up closes the device even if a later check fails.
    device_open_ = true;
    auto configuration = deps_.usb.active_configuration();
    if (!configuration) return Failure{std::string(msg::kStepReadConfiguration), configuration.error()};
    configuration_read_ = true;
    auto checked = check_configuration(*configuration);
    if (!checked) return Failure{std::string(msg::kStepValidateConfiguration), kUsbErrorNotSupported};
    configuration_ = std::move(*checked);
    sender_.aim(configuration_.voice_out_ep, configuration_.voice_out_type);
    // One slot for each IN endpoint of every interface, including interfaces whose descriptor
    // later fails; start_reads skips those.
    for (const ReaderEndpoint& endpoint : configuration_.readers) {
      slots_.push_back(ReaderSlot{.endpoint = endpoint});
    }
    // Only the voice interface is taken from the system; "not found" means no driver was bound.
    const int detached = deps_.usb.detach_kernel_driver(kVoiceInterface);
    // Only a successful detach is undone at clean-up. Any error other than not-found aborts the
    // run.
    if (detached == kUsbSuccess) {
      driver_detached_ = true;
    } else if (detached != kUsbErrorNotFound) {
      return Failure{std::string(msg::kStepCaptureReceiver), detached};
    }
    return std::nullopt;
  }

  // Claims interfaces 0..4 in order and reads each report descriptor at the length the
  // configuration announced. A descriptor that keeps failing is skipped, not fatal. The run fails
  // only if the device is gone, or if no key interface (any interface but the voice one) delivered
  // a descriptor.
  std::optional<Failure> claim_and_read_descriptors() {
    std::optional<int> last_skipped;
    int last_skipped_result = 0;
    for (int i = 0; i < kReceiverInterfaces; ++i) {
      // Checked before each interface because one interface can take seconds of retries. A stop
      // here is normal, and clean_up releases whatever was already claimed.
      if (stop_requested() || parent_changed()) return normal_stop();
      if (const int result = deps_.usb.claim_interface(i); result != kUsbSuccess) {
        return Failure{fill_message(msg::kStepClaimInterface, {std::to_string(i)}), result};
      }
      // Recorded right after the claim, so clean_up releases exactly these interfaces.
      claimed_[static_cast<std::size_t>(i)] = true;
      const std::uint16_t length = configuration_.report_length[static_cast<std::size_t>(i)];
      std::vector<std::uint8_t> descriptor(length);
      int result = 0;
      for (int attempt = 1; attempt <= kDescriptorAttempts; ++attempt) {
        result =
            deps_.usb.control_transfer(kRequestTypeInterfaceIn, kRequestGetDescriptor, kReportDescriptorValue,
                                       static_cast<std::uint16_t>(i), descriptor, kDescriptorTimeoutMs);
        // A full-length read or a vanished device ends the retries; short reads, zero bytes and
        // other errors are retried.
        if (result == length || result == kUsbErrorNoDevice) break;
        out_.debug("descriptor_attempt_failed", i, result);
        if (attempt < kDescriptorAttempts) deps_.clock.sleep_ms(kDescriptorPauseMs);
      }
      if (result == kUsbErrorNoDevice) return descriptor_failure(i, result);
      if (result > 0) {
        // When retries run out on a short read, the bytes that did arrive are printed. For
        // example, with length 100 and result 80, the first 80 bytes form the descriptor line and
        // a descriptor_short debug line goes out.
        const auto bytes = static_cast<std::size_t>(std::min<int>(result, length));
        if (result != length) out_.debug("descriptor_short", i, result);
        descriptor_read_[static_cast<std::size_t>(i)] = true;
        out_.packet("descriptor", i, std::span<const std::uint8_t>(descriptor).first(bytes));
        // Counts non-voice interfaces with a descriptor; the count goes into the ready line and
        // decides whether the skips below are fatal.
        if (i != kVoiceInterface) ++key_interfaces_;
      } else {
        out_.debug("descriptor_skipped", i, result);
        last_skipped = i;
        // Zero bytes is recorded as an I/O error, so a failure built from it never carries code 0,
        // which clean_up would read as a normal stop.
        last_skipped_result = result == 0 ? kUsbErrorIo : result;
      }
    }
    // Skips are tolerated as long as one key interface delivered a descriptor. Otherwise the error
    // names the last skipped interface.
    if (key_interfaces_ == 0 && last_skipped) return descriptor_failure(*last_skipped, last_skipped_result);
    return std::nullopt;
  }

  // The step text carries the interface number and the expected descriptor length.
  Failure descriptor_failure(int interface_number, int code) const {
    const auto length = configuration_.report_length[static_cast<std::size_t>(interface_number)];
    return {
        fill_message(msg::kStepReadDescriptor, {std::to_string(interface_number), std::to_string(length)}),
        code};
  }

  // Starts one read per slot, skipping key interfaces that have no descriptor; the voice
  // interface's reads always start. Each read fills at most the endpoint's max packet size of the
  // slot buffer and calls received with the slot.
  std::optional<Failure> start_reads() {
    for (ReaderSlot& slot : slots_) {
      const int interface_number = slot.endpoint.interface_number;
      if (interface_number != kVoiceInterface &&
          !descriptor_read_[static_cast<std::size_t>(interface_number)])
        continue;
      const int transfer = deps_.usb.alloc_transfer();
      if (transfer < 0) return Failure{std::string(msg::kStepStartReads), kUsbErrorNoMem};
      slot.transfer = transfer;
      deps_.usb.fill_read(transfer, slot.endpoint.address, slot.endpoint.transfer_type,
                          std::span(slot.buffer).first(slot.endpoint.max_packet_size), received, &slot);
      // Cleared before submitting, since received sets it once the transfer finishes.
      slot.completed = false;
      if (const int result = deps_.usb.submit_transfer(transfer); result != kUsbSuccess) {
        return Failure{std::string(msg::kStepStartReads), result};
      }
      // Set only after a successful submit, so clean_up never cancels a read that was not
      // submitted.
      slot.active = true;
    }
    return std::nullopt;
  }

  static Failure voice_failure(const VoiceFailure& failure) {
    return {std::string(failure.step), failure.code};
  }

  // Each pass stops if the parent changed or standard input ended, then acts on command bytes,
  // waits for USB events, handles every completed slot and runs the voice timers. A broken output
  // ends the run as a normal stop.
  Failure main_loop() {
    std::array<std::uint8_t, kCommandBytesPerPass> input{};
    for (;;) {
      if (parent_changed()) return normal_stop();
      const int count = deps_.input.read(input);
      if (count == 0) return normal_stop();
      for (int k = 0; k < count; ++k) {
        const std::uint8_t byte = input[static_cast<std::size_t>(k)];
        // 'X' drops the rest of this chunk. The stop takes effect just after this loop, before any
        // USB wait.
        if (byte == 'X') {
          stopping_ = true;
          break;
        }
        // Other bytes are ignored. When count is kNothingYet (-1), this loop does not run at all.
        if (byte != 'S' && byte != 'T') continue;
        if (auto handled = voice_.voice_command(byte, clock_now()); !handled)
          return voice_failure(handled.error());
      }
      if (stop_requested()) return normal_stop();
      const int events = deps_.usb.handle_events(kEventWaitMs);
      // An interrupted wait just starts the next pass, which checks for a stop first.
      if (events == kUsbErrorInterrupted) continue;
      if (events < 0) return {std::string(msg::kStepWaitForReceiver), events};
      for (ReaderSlot& slot : slots_) {
        if (!slot.completed) continue;
        if (auto failure = handle_completion(slot)) return *failure;
      }
      // Timers run on every pass, including passes with no events, so the voice protocol's
      // deadlines are checked within about 20 ms even without traffic.
      if (auto timed = voice_.voice_timers(clock_now()); !timed) return voice_failure(timed.error());
      if (out_.broken() || stop_requested()) return normal_stop();
    }
  }

  // Clears completed so the slot is not handled twice. On failure, the error carries
  // code_on_failure when one is given, otherwise the submit's own code.
  std::optional<Failure> resubmit(ReaderSlot& slot, std::optional<int> code_on_failure) {
    slot.completed = false;
    const int result = deps_.usb.submit_transfer(slot.transfer);
    if (result != kUsbSuccess)
      return Failure{std::string(msg::kStepReadReceiver), code_on_failure.value_or(result)};
    slot.active = true;
    return std::nullopt;
  }

  std::optional<Failure> handle_completion(ReaderSlot& slot) {
    const TransferStatus status = deps_.usb.transfer_status(slot.transfer);
    const int n = deps_.usb.transfer_actual_length(slot.transfer);
    // During a stop, errors and stalls end the run instead of being retried.
    const bool halting = stop_requested();
    const auto read_failure = [](int code) { return Failure{std::string(msg::kStepReadReceiver), code}; };
    switch (status) {
      case TransferStatus::kError:
      case TransferStatus::kCancelled: {
        if (halting) return read_failure(kUsbErrorIo);
        const std::int64_t now = clock_now();
        // Within 100 ms of the last retry, the slot stays completed and inactive, so it is looked
        // at again on later passes. For example, an error at 1000 ms resubmits and sets retry_at
        // to 1100. A second error at 1050 waits and is resubmitted on the first pass at or after
        // 1100.
        if (slot.retry_at > now) return std::nullopt;
        slot.retry_at = now + kRetryDelayMs;
        out_.debug("read_retry", voice_.phase(), static_cast<int>(status));
        return resubmit(slot, kUsbErrorIo);
      }
      case TransferStatus::kStall: {
        if (halting) return read_failure(kUsbErrorPipe);
        // Three stalls in a row are cleared and retried; the fourth fails with a pipe error. Any
        // completed or timed-out read resets the count.
        if (slot.stalls >= kMaxStalls) return read_failure(kUsbErrorPipe);
        ++slot.stalls;
        out_.debug("read_stall", voice_.phase(), slot.endpoint.address);
        if (const int result = deps_.usb.clear_halt(slot.endpoint.address); result != kUsbSuccess) {
          return read_failure(result);
        }
        return resubmit(slot, std::nullopt);
      }
      case TransferStatus::kCompleted:
      case TransferStatus::kTimedOut: {
        // A timed-out read counts as a normal completion with whatever bytes arrived.
        slot.retry_at = 0;
        slot.stalls = 0;
        if (n < 0 || n > slot.endpoint.max_packet_size) return read_failure(kUsbErrorIo);
        const auto length = static_cast<std::size_t>(n);
        // Copied out before resubmitting, because the resubmitted transfer refills the slot's
        // buffer.
        std::copy_n(slot.buffer.begin(), length, packet_buffer_.begin());
        if (auto failure = resubmit(slot, std::nullopt)) return failure;
        // Empty reads are resubmitted but print nothing.
        if (length == 0) return std::nullopt;
        const std::span<const std::uint8_t> bytes(packet_buffer_.data(), length);
        // Key interface reads are printed as report lines; only voice interface packets go to the
        // voice protocol.
        if (slot.endpoint.interface_number != kVoiceInterface) {
          out_.packet("report", slot.endpoint.interface_number, bytes);
          return std::nullopt;
        }
        if (auto handled = voice_.voice_packet(bytes, clock_now()); !handled)
          return voice_failure(handled.error());
        return std::nullopt;
      }
      case TransferStatus::kNoDevice:
        return read_failure(kUsbErrorNoDevice);
      case TransferStatus::kOverflow:
        return read_failure(kUsbErrorOverflow);
    }
    // Reached only for a status value outside the cases above.
    return read_failure(kUsbErrorIo);
  }

  // Undoes set-up in reverse, touching only steps whose flags are set. It stops voice, cancels and
  // drains reads, frees transfers, releases interfaces from last to first, reattaches the driver,
  // frees the configuration, closes the device and exits libusb. Returns 1 if the run failed or
  // reattaching failed, else 0.
  int clean_up(const Failure& failure) {
    out_.debug("collector_exit", voice_.phase(), failure.code);
    if (failure.code != 0) out_.error(failure.step, failure.code);
    // exit_stop runs only once the device has been opened.
    if (device_open_) voice_.exit_stop();

    for (ReaderSlot& slot : slots_) {
      if (slot.active) deps_.usb.cancel_transfer(slot.transfer);
    }
    const std::int64_t cancel_start = clock_now();
    // Cancelled transfers finish through received, which clears active. Events are pumped until
    // every slot is inactive or 2000 ms pass.
    while (std::any_of(slots_.begin(), slots_.end(), [](const ReaderSlot& s) { return s.active; })) {
      if (clock_now() - cancel_start > kCancelLimitMs) {
        // Transfers still in flight must not be freed, nor the interfaces under them released.
        out_.error(msg::kStepCancelReads, kUsbErrorTimeout);
        return kExitFailed;
      }
      deps_.usb.handle_events(kEventWaitMs);
    }

    for (ReaderSlot& slot : slots_) {
      if (slot.transfer >= 0) deps_.usb.free_transfer(slot.transfer);
      slot.transfer = -1;
    }
    // A failed driver reattach below turns even a normal stop into exit 1.
    bool failed = failure.code != 0;
    for (int i = kReceiverInterfaces - 1; i >= 0; --i) {
      if (claimed_[static_cast<std::size_t>(i)]) deps_.usb.release_interface(i);
    }
    if (driver_detached_) {
      if (const int result = deps_.usb.attach_kernel_driver(kVoiceInterface); result != kUsbSuccess) {
        out_.error(msg::kStepRestoreDrivers, result);
        failed = true;
      }
    }
    if (configuration_read_) deps_.usb.free_configuration();
    if (device_open_) deps_.usb.close();
    deps_.usb.exit();
    return failed ? kExitFailed : kExitStopped;
  }

  CollectorDeps& deps_;
  CollectorOutput out_;
  UsbFrameSender sender_;
  ReceiverVoiceProtocol voice_;
  // The parent process ID at start, compared by parent_changed.
  const long parent_;
  // Set by an 'X' command byte.
  bool stopping_ = false;

  bool device_open_ = false;
  bool configuration_read_ = false;
  bool driver_detached_ = false;
  CheckedConfiguration configuration_;
  // Set per interface once claimed, so clean_up releases only those.
  std::array<bool, kReceiverInterfaces> claimed_{};
  // Set for each interface whose descriptor read returned bytes; start_reads starts key interface
  // reads only where this is set.
  std::array<bool, kReceiverInterfaces> descriptor_read_{};
  int key_interfaces_ = 0;
  std::vector<ReaderSlot> slots_;  // sized once; `received` holds pointers into it
  // Holds a completed read's bytes while the slot's buffer is reused by the resubmitted transfer.
  std::array<std::uint8_t, kReadBufferSize> packet_buffer_{};
};

// SIGTERM and SIGINT only set the stop flag. SIGPIPE is ignored, so a vanished reader makes write
// fail, which FdLineSink turns into broken, instead of ending the process.
void install_signal_handlers() {
  struct sigaction action {};
  action.sa_handler = interrupted;
  sigemptyset(&action.sa_mask);
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, nullptr);
}

}  // namespace

// Run conditions are no arguments, effective uid 0 and a parent ID of at least 2. Failing any of
// them, or failing to make standard input non-blocking, returns 78 before any USB work.
int run_collector(std::span<const std::string_view> arguments, CollectorDeps deps) {
  const long parent = deps.parent_pid();
  if (!arguments.empty() || deps.effective_uid != 0 || parent < 2) return kExitRunConditions;
  if (deps.install_signal_handlers) install_signal_handlers();
  if (!deps.input.make_nonblocking()) return kExitRunConditions;
  Collector collector(deps, parent);
  return collector.run();
}

}  // namespace zx
