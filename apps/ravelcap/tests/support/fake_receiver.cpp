/*
 * Implements the fakes for the collector's USB port, clock, standard input and output, each
 * writing timed entries to one shared transcript. Times are measured from kRunStartMs on a fake
 * clock: pauses advance it at once, and handle_events moves it to the next due completion or event
 * failure. Tests script the receiver through its public fields, complete_at, answer_frames and
 * fail_events_at. CollectorRig::run then drives run_collector against the fakes and records the
 * exit status. Builders at the end make the fixture configuration, descriptors and voice packets.
 */
#include "support/fake_receiver.hpp"

#include <algorithm>
#include <cstdio>

#include "model/key_ids.hpp"

namespace zx::testing {

namespace {

std::string hex(std::span<const std::uint8_t> bytes) {
  return encode_hex_lower(bytes);
}

std::string hex2(unsigned value) {
  char text[8];
  // Masking keeps two hex digits for larger values, e.g. 0x181 prints as 81.
  std::snprintf(text, sizeof text, "%02x", value & 0xFF);
  return text;
}

}  // namespace

void Transcript::add(const std::string& entry) {
  // Stored relative to the run start, so an entry made at kRunStartMs is logged as 0.
  entries_.push_back({clock_.now_ms() - kRunStartMs, entry});
}

std::string Transcript::text() const {
  // An empty prefix matches every entry, so this yields the whole transcript.
  return text({""});
}

std::string Transcript::text(std::initializer_list<std::string_view> prefixes) const {
  std::string out;
  for (const auto& [ms, entry] : entries_) {
    const bool wanted = std::any_of(prefixes.begin(), prefixes.end(),
                                    [&](std::string_view prefix) { return entry.starts_with(prefix); });
    if (!wanted) continue;
    char stamp[16];
    std::snprintf(stamp, sizeof stamp, "%6llu ", static_cast<unsigned long long>(ms));
    out += stamp;
    out += entry;
    out += '\n';
  }
  return out;
}

std::vector<std::string> Transcript::lines() const {
  std::vector<std::string> out;
  for (const auto& [ms, entry] : entries_) {
    // Only output entries carry the "> " marker that write_line adds; it is stripped here.
    if (entry.starts_with("> ")) out.push_back(entry.substr(2));
  }
  return out;
}

void TranscriptClock::sleep_ms(std::uint64_t ms) {
  transcript_.add("pause " + std::to_string(ms));
  clock_.sleep_ms(ms);
}

void RecordingLineSink::write_line(std::string_view line) {
  // A lines_left_ of -1 never breaks. Once a countdown reaches 0, the next write marks the sink
  // broken and that line and every later one are dropped. For example, set_broken_after_lines(2)
  // records two lines and drops the third.
  if (lines_left_ == 0) broken_ = true;
  if (broken_) return;
  if (lines_left_ > 0) --lines_left_;
  transcript_.add("> " + std::string(line));
}

int ScriptedInput::read(std::span<std::uint8_t> buffer) {
  const std::uint64_t now = clock_.now_ms() - kRunStartMs;
  std::string bytes;
  // Due chunks are joined until the buffer is full; a chunk larger than the remaining room is
  // split and its tail stays queued for the next read.
  while (!chunks_.empty() && chunks_.front().first <= now && bytes.size() < buffer.size()) {
    auto& [ms, chunk] = chunks_.front();
    const std::size_t take = std::min(chunk.size(), buffer.size() - bytes.size());
    bytes += chunk.substr(0, take);
    chunk.erase(0, take);
    if (chunk.empty()) chunks_.pop_front();
  }
  if (!bytes.empty()) {
    transcript_.add("stdin " + bytes);
    std::copy(bytes.begin(), bytes.end(), buffer.begin());
    return static_cast<int>(bytes.size());
  }
  // Due bytes take precedence over end of input. With nothing due, 0 means end once end_ms_ has
  // passed; otherwise kNothingYet tells the caller to try later.
  if (now >= end_ms_) {
    transcript_.add("stdin end");
    return 0;
  }
  return kNothingYet;
}

FakeReceiver::FakeReceiver(FakeClock& clock, Transcript& transcript)
    : configuration(receiver_configuration()), clock_(clock), transcript_(transcript) {
  // Interface i's descriptor has 4 + i bytes, the lengths receiver_configuration announces.
  for (int i = 0; i < 5; ++i) descriptors[static_cast<std::size_t>(i)] = fixture_descriptor(i);
}

void FakeReceiver::complete_at(std::uint64_t ms, std::uint8_t endpoint, std::vector<std::uint8_t> bytes,
                               TransferStatus status, std::optional<int> actual_length) {
  completions_.push_back({ms, endpoint, std::move(bytes), status, actual_length});
  // stable_sort keeps completions with equal times in scripted order, the order handle_events
  // delivers them.
  std::stable_sort(completions_.begin(), completions_.end(),
                   [](const Completion& a, const Completion& b) { return a.ms < b.ms; });
}

void FakeReceiver::answer_frames(std::vector<std::uint8_t> prefix, int result, int times, int transferred) {
  frame_rules_.push_back({std::move(prefix), result, times, transferred});
}

int FakeReceiver::init() {
  transcript_.add("init -> " + std::to_string(init_result));
  return init_result;
}

void FakeReceiver::exit() {
  transcript_.add("exit");
}

int FakeReceiver::open(std::uint16_t vendor, std::uint16_t product) {
  // Only these ids match, and only while present is true; anything else gives kUsbErrorNoDevice.
  const bool found = present && vendor == 0x0416 && product == 0x0602;
  char text[48];
  std::snprintf(text, sizeof text, "open %04x:%04x -> %d", vendor, product, found ? 0 : kUsbErrorNoDevice);
  transcript_.add(text);
  return found ? kUsbSuccess : kUsbErrorNoDevice;
}

void FakeReceiver::close() {
  transcript_.add("close");
}

std::expected<UsbConfiguration, int> FakeReceiver::active_configuration() {
  // Logs 0 for a scripted configuration, otherwise the scripted error code.
  transcript_.add("configuration -> " + std::to_string(configuration ? 0 : configuration.error()));
  return configuration;
}

void FakeReceiver::free_configuration() {
  transcript_.add("free configuration");
}

int FakeReceiver::detach_kernel_driver(int interface_number) {
  transcript_.add("detach " + std::to_string(interface_number) + " -> " + std::to_string(detach_result));
  return detach_result;
}

int FakeReceiver::attach_kernel_driver(int interface_number) {
  transcript_.add("attach " + std::to_string(interface_number) + " -> " + std::to_string(attach_result));
  return attach_result;
}

int FakeReceiver::claim_interface(int interface_number) {
  const auto found = claim_results.find(interface_number);
  // Interfaces without a scripted result claim successfully.
  const int result = found == claim_results.end() ? 0 : found->second;
  transcript_.add("claim " + std::to_string(interface_number) + " -> " + std::to_string(result));
  return result;
}

int FakeReceiver::release_interface(int interface_number) {
  transcript_.add("release " + std::to_string(interface_number));
  return 0;
}

int FakeReceiver::control_transfer(std::uint8_t request_type, std::uint8_t request, std::uint16_t value,
                                   std::uint16_t index, std::span<std::uint8_t> data, unsigned timeout_ms) {
  // Indices beyond 4 fall back to interface 0's descriptor, but descriptor_results is still keyed
  // by the raw index.
  const std::vector<std::uint8_t>& descriptor = index < 5 ? descriptors[index] : descriptors[0];
  // Without a script this is the byte count that fits, e.g. a 6-byte descriptor read into a
  // 64-byte buffer returns 6.
  int result = static_cast<int>(std::min(descriptor.size(), data.size()));
  auto& scripted = descriptor_results[index];
  // One scripted result is consumed per read. It may be an error, or a count that differs from the
  // bytes available.
  if (!scripted.empty()) {
    result = scripted.front();
    scripted.pop_front();
  }
  // Copies no more than the reported count, the descriptor or the buffer, whichever is smallest.
  if (result > 0) {
    std::copy_n(descriptor.begin(),
                std::min<std::size_t>({static_cast<std::size_t>(result), descriptor.size(), data.size()}),
                data.begin());
  }
  char text[96];
  std::snprintf(text, sizeof text, "control %02x %02x %04x %u len %zu %ums -> %d", request_type, request,
                value, index, data.size(), timeout_ms, result);
  transcript_.add(text);
  return result;
}

int FakeReceiver::send(const char* kind, std::uint8_t endpoint, std::span<const std::uint8_t> data,
                       int& transferred, unsigned timeout_ms) {
  int result = 0;
  // Without a matching rule every byte counts as sent and the result is 0.
  transferred = static_cast<int>(data.size());
  // The first rule whose prefix matches and whose times are not used up wins. Times -1 never runs
  // out, while a positive count drops by one per use. A failing rule reports 0 bytes transferred.
  for (FrameRule& rule : frame_rules_) {
    if (rule.times == 0 || data.size() < rule.prefix.size() ||
        !std::equal(rule.prefix.begin(), rule.prefix.end(), data.begin())) {
      continue;
    }
    if (rule.times > 0) --rule.times;
    result = rule.result;
    transferred = result == 0 ? rule.transferred : 0;
    break;
  }
  // Only the first four bytes of the frame are logged.
  transcript_.add(std::string("out ") + kind + " " + hex2(endpoint) + " " +
                  hex(data.first(std::min<std::size_t>(4, data.size()))) + " " + std::to_string(timeout_ms) +
                  "ms -> " + std::to_string(result));
  return result;
}

int FakeReceiver::bulk_transfer(std::uint8_t endpoint, std::span<const std::uint8_t> data, int& transferred,
                                unsigned timeout_ms) {
  return send("bulk", endpoint, data, transferred, timeout_ms);
}

int FakeReceiver::interrupt_transfer(std::uint8_t endpoint, std::span<const std::uint8_t> data,
                                     int& transferred, unsigned timeout_ms) {
  return send("interrupt", endpoint, data, transferred, timeout_ms);
}

int FakeReceiver::alloc_transfer() {
  // Handles are indices into transfers_ and are never reused; freed transfers stay in the vector,
  // marked freed.
  transfers_.emplace_back();
  return static_cast<int>(transfers_.size()) - 1;
}

// The transfer type is ignored; only endpoint, buffer and callback are kept.
void FakeReceiver::fill_read(int transfer, std::uint8_t endpoint, std::uint8_t,
                             std::span<std::uint8_t> buffer, TransferCallback callback, void* user) {
  Transfer& t = transfers_.at(static_cast<std::size_t>(transfer));
  t.endpoint = endpoint;
  t.buffer = buffer;
  t.callback = callback;
  t.user = user;
}

int FakeReceiver::submit_transfer(int transfer) {
  Transfer& t = transfers_.at(static_cast<std::size_t>(transfer));
  t.pending = true;
  // Resubmitting clears an earlier cancel request, so the new read is not finished as cancelled.
  t.cancel_requested = false;
  transcript_.add("submit " + hex2(t.endpoint));
  return 0;
}

int FakeReceiver::cancel_transfer(int transfer) {
  Transfer& t = transfers_.at(static_cast<std::size_t>(transfer));
  t.cancel_requested = true;
  transcript_.add("cancel " + hex2(t.endpoint));
  return 0;
}

void FakeReceiver::free_transfer(int transfer) {
  Transfer& t = transfers_.at(static_cast<std::size_t>(transfer));
  t.freed = true;
  transcript_.add("free " + hex2(t.endpoint));
}

TransferStatus FakeReceiver::transfer_status(int transfer) const {
  return transfers_.at(static_cast<std::size_t>(transfer)).status;
}

int FakeReceiver::transfer_actual_length(int transfer) const {
  return transfers_.at(static_cast<std::size_t>(transfer)).actual_length;
}

int FakeReceiver::live_transfers() const {
  return static_cast<int>(
      std::count_if(transfers_.begin(), transfers_.end(), [](const Transfer& t) { return !t.freed; }));
}

// Returns the first pending, unfreed transfer on the endpoint, in allocation order.
FakeReceiver::Transfer* FakeReceiver::pending_on(std::uint8_t endpoint) {
  for (Transfer& t : transfers_) {
    if (t.pending && !t.freed && t.endpoint == endpoint) return &t;
  }
  return nullptr;
}

void FakeReceiver::finish(Transfer& transfer, TransferStatus status, int actual_length) {
  transfer.pending = false;
  transfer.status = status;
  transfer.actual_length = actual_length;
  // pending is cleared and status and length are set before the callback, so it can query them and
  // a resubmit from it marks the transfer pending again.
  if (transfer.callback != nullptr) transfer.callback(transfer.user);
}

int FakeReceiver::handle_events(unsigned timeout_ms) {
  // Cancelled reads finish at the next event handling, unless the script holds them for ever.
  bool cancelled = false;
  // If any cancel finishes, the call returns at once without advancing the clock or delivering
  // completions.
  if (!cancels_never_finish) {
    for (Transfer& t : transfers_) {
      if (t.pending && t.cancel_requested) {
        finish(t, TransferStatus::kCancelled, 0);
        cancelled = true;
      }
    }
  }
  if (cancelled) return 0;

  const std::uint64_t start = now();
  // The call looks ahead at most timeout_ms for the earliest event failure or deliverable
  // completion.
  const std::uint64_t limit = start + timeout_ms;
  std::optional<std::uint64_t> due;
  // Events already due happen now; the clock never runs backwards.
  const auto consider = [&](std::uint64_t ms) {
    const std::uint64_t at = std::max(ms, start);
    due = due ? std::min(*due, at) : at;
  };
  for (const auto& [ms, code] : event_failures_) {
    if (ms <= limit) consider(ms);
  }
  for (const Completion& c : completions_) {
    // A completion counts only while a read is pending on its endpoint; otherwise it waits in the
    // queue without advancing time.
    if (c.ms <= limit && pending_on(c.endpoint) != nullptr) consider(c.ms);
  }
  // With nothing due the whole timeout elapses, e.g. a 100 ms wait at 50 leaves the clock at 150.
  if (!due) {
    clock_.advance(limit - start);
    return 0;
  }
  // Time jumps to the earliest due time, clamped to now for items already overdue.
  clock_.advance(*due - start);
  // An event failure due by then is reported before any completion and ends the call; each call
  // consumes one failure.
  for (auto it = event_failures_.begin(); it != event_failures_.end(); ++it) {
    if (it->first <= *due) {
      const int code = it->second;
      event_failures_.erase(it);
      transcript_.add("events -> " + std::to_string(code));
      return code;
    }
  }
  for (auto it = completions_.begin(); it != completions_.end();) {
    // Each due completion with a pending read is delivered in this call, to the first pending
    // transfer on its endpoint.
    Transfer* t = it->ms <= *due ? pending_on(it->endpoint) : nullptr;
    if (t == nullptr) {
      ++it;
      continue;
    }
    // Bytes beyond the buffer are dropped; the reported length is the copied count unless
    // actual_length was scripted.
    const std::size_t copied = std::min(it->bytes.size(), t->buffer.size());
    std::copy_n(it->bytes.begin(), copied, t->buffer.begin());
    const int length = it->actual_length.value_or(static_cast<int>(copied));
    std::string entry = "in " + hex2(it->endpoint) + " status " +
                        std::to_string(static_cast<int>(it->status)) + " len " + std::to_string(length);
    if (copied > 0)
      entry += " " + hex(std::span<const std::uint8_t>(it->bytes).first(std::min<std::size_t>(copied, 8)));
    transcript_.add(entry);
    const TransferStatus status = it->status;
    // Erased before the callback runs, so each completion is delivered once.
    it = completions_.erase(it);
    finish(*t, status, length);
  }
  return 0;
}

int FakeReceiver::clear_halt(std::uint8_t endpoint) {
  transcript_.add("clear halt " + hex2(endpoint) + " -> " + std::to_string(clear_halt_result));
  return clear_halt_result;
}

std::vector<std::uint8_t> hid_class_descriptor(std::uint16_t length) {
  // Nine bytes, with the report descriptor length little-endian in the last two; e.g. 300 gives
  // 0x2C then 0x01.
  return {0x09,
          0x21,
          0x11,
          0x01,
          0x00,
          0x01,
          0x22,
          static_cast<std::uint8_t>(length & 0xFF),
          static_cast<std::uint8_t>(length >> 8)};
}

std::vector<std::uint8_t> fixture_descriptor(int interface_number) {
  // Short stand-ins for report descriptors: 4 + interface bytes, each naming its interface.
  std::vector<std::uint8_t> bytes;
  // Byte k of interface i is i * 16 + k, e.g. interface 2 gives 0x20 to 0x25.
  for (int k = 0; k < 4 + interface_number; ++k)
    bytes.push_back(static_cast<std::uint8_t>(interface_number * 16 + k));
  return bytes;
}

UsbConfiguration receiver_configuration() {
  UsbConfiguration configuration;
  for (int i = 0; i < 5; ++i) {
    UsbAltSetting setting;
    setting.interface_number = static_cast<std::uint8_t>(i);
    setting.interface_class = 3;
    // The class descriptor announces each fixture descriptor's real length, so descriptor reads
    // match it.
    setting.extra = hid_class_descriptor(static_cast<std::uint16_t>(fixture_descriptor(i).size()));
    if (i == 3) {
      setting.endpoints = {{0x84, kTransferInterrupt, 64}, {0x04, kTransferInterrupt, 64}};
    } else {
      // Interfaces 0 to 2 get IN 0x81 + i, and interface 4 gets 0x85, so 0x84 is left to interface
      // 3.
      setting.endpoints = {{static_cast<std::uint8_t>(0x81 + (i == 4 ? 4 : i)), kTransferInterrupt, 8}};
    }
    configuration.interfaces.push_back({{setting}});
  }
  return configuration;
}

int CollectorRig::run(std::vector<std::string_view> arguments, unsigned euid) {
  CollectorDeps deps{
      .usb = receiver,
      .clock = paused_clock,
      .input = input,
      .output = output,
      .parent_pid =
          [this] {
            // The parent id switches to the scripted value once the run time reaches the change's
            // ms, and it stays switched.
            if (parent_change && clock.now_ms() - kRunStartMs >= parent_change->first)
              return parent_change->second;
            return parent;
          },
      .effective_uid = euid,
  };
  const int status = run_collector(arguments, deps);
  transcript.add("exit status " + std::to_string(status));
  return status;
}

std::vector<std::uint8_t> voice_packet(std::vector<std::uint8_t> head, std::size_t size) {
  // Pads with zeros up to size, then truncates, so a head longer than size is cut; a 2-byte head
  // gets 62 zeros.
  head.resize(std::max(size, head.size()), 0);
  head.resize(size);
  return head;
}

std::vector<std::uint8_t> audio_packet(std::uint8_t sequence) {
  auto packet = voice_packet({0x01, 0x81});
  // Bytes 2 to 45 hold their own index, and byte 46 holds the sequence.
  for (std::size_t k = 2; k < 46; ++k) packet[k] = static_cast<std::uint8_t>(k);
  packet[46] = sequence;
  return packet;
}

std::vector<std::uint8_t> empty_audio_packet() {
  auto packet = voice_packet({0x01, 0x81});
  // Bytes 46 to 49 become 0xFF; the rest after the head stays zero.
  std::fill(packet.begin() + 46, packet.begin() + 50, 0xFF);
  return packet;
}

}  // namespace zx::testing
