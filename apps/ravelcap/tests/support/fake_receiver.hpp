#pragma once

// A scripted USB receiver, standard input and output for the collector, all on one fake clock and one
// transcript: every call the collector makes, every line it prints and every pause it takes is recorded
// with its time in milliseconds since the start of the run, so tests compare whole runs as text.

#include <array>
#include <cstdint>
#include <deque>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "ravelcap/collector.hpp"
#include "ravelcap/collector_output.hpp"
#include "ravelcap/usb_port.hpp"
#include "support/fake_clock.hpp"

namespace zx::testing {

inline constexpr std::uint64_t kRunStartMs = 1'000'000;

class Transcript {
 public:
  explicit Transcript(const Clock& clock) : clock_(clock) {}
  void add(const std::string& entry);
  // Every entry, one per line: the time since the start, right-aligned in 6 columns, a space, the entry.
  std::string text() const;
  // Only the entries starting with one of the prefixes.
  std::string text(std::initializer_list<std::string_view> prefixes) const;
  // Just the collector's output lines, without times.
  std::vector<std::string> lines() const;

 private:
  const Clock& clock_;
  std::vector<std::pair<std::uint64_t, std::string>> entries_;
};

// A clock whose pauses are recorded and advance the time at once.
class TranscriptClock final : public Clock {
 public:
  TranscriptClock(FakeClock& clock, Transcript& transcript) : clock_(clock), transcript_(transcript) {}
  std::uint64_t now_ms() const override { return clock_.now_ms(); }
  void sleep_ms(std::uint64_t ms) override;

 private:
  FakeClock& clock_;
  Transcript& transcript_;
};

class RecordingLineSink final : public LineSink {
 public:
  explicit RecordingLineSink(Transcript& transcript) : transcript_(transcript) {}
  void write_line(std::string_view line) override;
  bool broken() const override { return broken_; }
  // The reader goes away after `lines` more lines.
  void set_broken_after_lines(int lines) { lines_left_ = lines; }

 private:
  Transcript& transcript_;
  bool broken_ = false;
  int lines_left_ = -1;
};

// Command bytes arriving at given times; end of input at a given time, or at the horizon that keeps a
// faulty run from looping for ever.
class ScriptedInput final : public CommandInput {
 public:
  ScriptedInput(const Clock& clock, Transcript& transcript) : clock_(clock), transcript_(transcript) {}
  void at(std::uint64_t ms, std::string bytes) { chunks_.push_back({ms, std::move(bytes)}); }
  void end_at(std::uint64_t ms) { end_ms_ = ms; }
  void refuse_nonblocking() { nonblocking_ok_ = false; }

  bool make_nonblocking() override { return nonblocking_ok_; }
  int read(std::span<std::uint8_t> buffer) override;

 private:
  const Clock& clock_;
  Transcript& transcript_;
  std::deque<std::pair<std::uint64_t, std::string>> chunks_;
  std::uint64_t end_ms_ = 30 * 60 * 1000;
  bool nonblocking_ok_ = true;
};

// The receiver as the tests describe it. The default is a healthy receiver with the fixture's
// configuration and descriptors, answering every frame.
class FakeReceiver final : public UsbPort {
 public:
  FakeReceiver(FakeClock& clock, Transcript& transcript);

  // --- Script ---
  int init_result = 0;
  bool present = true;
  std::expected<UsbConfiguration, int> configuration;
  std::array<std::vector<std::uint8_t>, 5> descriptors;
  int detach_result = 0;
  int attach_result = 0;
  std::map<int, int> claim_results;
  int clear_halt_result = 0;
  bool cancels_never_finish = false;
  // Results of successive descriptor reads of an interface (a byte count or an error); when used up, the
  // whole descriptor is returned.
  std::map<int, std::deque<int>> descriptor_results;

  // A read completing on `endpoint` at `ms`, once a transfer is pending there. `actual_length`, when given,
  // is reported in place of the byte count (to report more than the buffer holds).
  void complete_at(std::uint64_t ms, std::uint8_t endpoint, std::vector<std::uint8_t> bytes,
                   TransferStatus status = TransferStatus::kCompleted, std::optional<int> actual_length = {});
  // Frames starting with `prefix` get `result` (and `transferred` bytes) `times` times (-1: always).
  void answer_frames(std::vector<std::uint8_t> prefix, int result, int times = -1, int transferred = 64);
  // Event handling fails with `code` at `ms`.
  void fail_events_at(std::uint64_t ms, int code) { event_failures_.push_back({ms, code}); }

  // --- UsbPort ---
  int init() override;
  void exit() override;
  int open(std::uint16_t vendor, std::uint16_t product) override;
  void close() override;
  std::expected<UsbConfiguration, int> active_configuration() override;
  void free_configuration() override;
  int detach_kernel_driver(int interface_number) override;
  int attach_kernel_driver(int interface_number) override;
  int claim_interface(int interface_number) override;
  int release_interface(int interface_number) override;
  int control_transfer(std::uint8_t request_type, std::uint8_t request, std::uint16_t value,
                       std::uint16_t index, std::span<std::uint8_t> data, unsigned timeout_ms) override;
  int bulk_transfer(std::uint8_t endpoint, std::span<const std::uint8_t> data, int& transferred,
                    unsigned timeout_ms) override;
  int interrupt_transfer(std::uint8_t endpoint, std::span<const std::uint8_t> data, int& transferred,
                         unsigned timeout_ms) override;
  int alloc_transfer() override;
  void fill_read(int transfer, std::uint8_t endpoint, std::uint8_t transfer_type,
                 std::span<std::uint8_t> buffer, TransferCallback callback, void* user) override;
  int submit_transfer(int transfer) override;
  int cancel_transfer(int transfer) override;
  void free_transfer(int transfer) override;
  TransferStatus transfer_status(int transfer) const override;
  int transfer_actual_length(int transfer) const override;
  int handle_events(unsigned timeout_ms) override;
  int clear_halt(std::uint8_t endpoint) override;

  // Transfers allocated and not freed.
  int live_transfers() const;

 private:
  struct Transfer {
    std::uint8_t endpoint = 0;
    std::span<std::uint8_t> buffer;
    TransferCallback callback = nullptr;
    void* user = nullptr;
    bool pending = false;
    bool cancel_requested = false;
    bool freed = false;
    TransferStatus status = TransferStatus::kCompleted;
    int actual_length = 0;
  };
  struct Completion {
    std::uint64_t ms;
    std::uint8_t endpoint;
    std::vector<std::uint8_t> bytes;
    TransferStatus status;
    std::optional<int> actual_length;
  };
  struct FrameRule {
    std::vector<std::uint8_t> prefix;
    int result;
    int times;
    int transferred;
  };

  std::uint64_t now() const { return clock_.now_ms() - kRunStartMs; }
  int send(const char* kind, std::uint8_t endpoint, std::span<const std::uint8_t> data, int& transferred,
           unsigned timeout_ms);
  void finish(Transfer& transfer, TransferStatus status, int actual_length);
  Transfer* pending_on(std::uint8_t endpoint);

  FakeClock& clock_;
  Transcript& transcript_;
  std::vector<Transfer> transfers_;
  std::vector<Completion> completions_;
  std::vector<FrameRule> frame_rules_;
  std::vector<std::pair<std::uint64_t, int>> event_failures_;
};

// The fixture receiver: five HID interfaces with short report descriptors; key IN endpoints 0x81, 0x82,
// 0x83 and 0x85 (8 bytes), the voice interface 3 with IN 0x84 and OUT 0x04 (64 bytes, interrupt).
UsbConfiguration receiver_configuration();
std::vector<std::uint8_t> fixture_descriptor(int interface_number);
// The HID class descriptor announcing a report descriptor of `length` bytes.
std::vector<std::uint8_t> hid_class_descriptor(std::uint16_t length);

// One run of the collector against the fakes.
struct CollectorRig {
  FakeClock clock{kRunStartMs};
  Transcript transcript{clock};
  TranscriptClock paused_clock{clock, transcript};
  FakeReceiver receiver{clock, transcript};
  ScriptedInput input{clock, transcript};
  RecordingLineSink output{transcript};
  long parent = 4242;
  std::optional<std::pair<std::uint64_t, long>> parent_change;  // at ms, the new parent

  int run(std::vector<std::string_view> arguments = {}, unsigned euid = 0);
};

// A 64-byte voice packet of interface 3 starting with `head`, zero-filled, its sequence bytes at 46.
std::vector<std::uint8_t> voice_packet(std::vector<std::uint8_t> head, std::size_t size = 64);
std::vector<std::uint8_t> audio_packet(std::uint8_t sequence);
std::vector<std::uint8_t> empty_audio_packet();

}  // namespace zx::testing
