/*
 * Relays a collector's line-based JSON output to a client: each line may be logged, is mapped to a
 * HelperEvent and is sent as one newline-terminated line. relay_collector_line does the mapping,
 * keeping counts in RelayCounters and readiness in SessionFlags. relay_collector_output drives it
 * until the output ends, the collector is reaped, a line is not UTF-8, a send fails or
 * flags.running is cleared. SessionWriter sends each line whole under its lock.
 */
#include "mac_helper/collector_relay.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <limits>

#include <nlohmann/json.hpp>

#include "json/json_parse.hpp"
#include "mac_helper/line_reader.hpp"
#include "util/utf8.hpp"

namespace zx {

namespace {

using nlohmann::json;

// The high-rate kinds are never logged line by line.
bool is_unlogged_kind(std::string_view line) {
  // A raw prefix match made before parsing, so only lines spelled exactly like this, with no space
  // after the brace, skip the log.
  return line.starts_with(R"j({"type":"report")j") || line.starts_with(R"j({"type":"audio")j") ||
         line.starts_with(R"j({"type":"descriptor")j");
}

// An interface number as the client carries it: a JSON integer in 0..255 (a larger one is refused rather
// than wrapped).
std::optional<std::uint8_t> interface_field(const json& object, const char* name) {
  const auto found = object.find(name);
  if (found == object.end() || !found->is_number_integer()) return std::nullopt;
  // Unsigned and signed JSON integers are read separately so that 256 or -1 is refused instead of
  // being narrowed.
  if (found->is_number_unsigned()) {
    const auto value = found->get<std::uint64_t>();
    if (value > std::numeric_limits<std::uint8_t>::max()) return std::nullopt;
    return static_cast<std::uint8_t>(value);
  }
  const auto value = found->get<std::int64_t>();
  if (value < 0 || value > std::numeric_limits<std::uint8_t>::max()) return std::nullopt;
  return static_cast<std::uint8_t>(value);
}

std::optional<std::string> string_field(const json& object, const char* name) {
  const auto found = object.find(name);
  if (found == object.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

void count_report(std::uint8_t interface_number, RelayCounters& counters, std::uint64_t now_ms,
                  std::uint64_t summary_interval_ms, std::vector<std::string>& log) {
  // Interfaces past the counter array are relayed but never counted, so summaries name only the
  // array's indices.
  if (interface_number >= counters.report_counts.size()) return;
  // An interface's first report logs its own line and never a summary.
  if (counters.report_counts[interface_number]++ == 0) {
    log.push_back("first key report on interface " + std::to_string(interface_number));
    return;
  }
  const auto& last = counters.last_report_summary_ms;
  // A summary is due when none was logged yet or the interval has passed; a clock that went
  // backwards suppresses it. With last 1000 and interval 5000, now 5999 skips and 6000 logs.
  if (last && (*last > now_ms || now_ms - *last < summary_interval_ms)) return;
  counters.last_report_summary_ms = now_ms;
  std::string summary = "key reports";
  for (std::size_t i = 0; i < counters.report_counts.size(); ++i) {
    if (counters.report_counts[i] == 0) continue;
    summary += " if" + std::to_string(i) + "=" + std::to_string(counters.report_counts[i]);
  }
  log.push_back(std::move(summary));
}

// Waits until the output has bytes (or its end) to read: true. False once the collector has been reaped
// and its output holds nothing more, whoever else keeps it open.
bool wait_for_output(int output, int collector_reaped) {
  for (;;) {
    // The reaped descriptor turns readable once the collector has exited; output is checked first
    // so remaining bytes are still drained.
    std::array<pollfd, 2> waiting = {pollfd{output, POLLIN, 0}, pollfd{collector_reaped, POLLIN, 0}};
    // A timeout of -1 waits without limit; any poll error but EINTR ends the relay.
    if (::poll(waiting.data(), waiting.size(), -1) < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (waiting[0].revents != 0) return true;
    if (waiting[1].revents != 0) return false;
  }
}

}  // namespace

bool SessionWriter::write_line(int fd, std::string_view line) {
  std::string whole(line);
  whole.push_back('\n');
  std::lock_guard lock(lock_);
  std::size_t done = 0;
  while (done < whole.size()) {
    // MSG_NOSIGNAL makes a closed peer a failed send instead of a SIGPIPE.
    const ssize_t n = ::send(fd, whole.data() + done, whole.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;  // a send time-out included
    done += static_cast<std::size_t>(n);
  }
  return true;
}

RelayStep relay_collector_line(std::string_view line, RelayCounters& counters, SessionFlags& flags,
                               std::uint64_t now_ms, std::uint64_t summary_interval_ms) {
  RelayStep step;
  // Logging precedes parsing, so malformed lines still reach the capture log.
  if (!is_unlogged_kind(line)) step.log.emplace_back(line);
  auto parsed = parse_json(line);
  if (!parsed || !parsed->is_object()) return step;
  const json& object = *parsed;
  const auto type = string_field(object, "type");
  if (!type) return step;

  if (*type == "ready") {
    HelperEvent::Ready ready;
    // A missing or out-of-range count defaults to 4; audio is on only for a literal true.
    ready.interfaces = interface_field(object, "interfaces").value_or(4);
    const auto audio = object.find("audio");
    ready.audio = audio != object.end() && audio->is_boolean() && audio->get<bool>();
    flags.keys_ready = true;
    flags.voice_ready = ready.audio;
    step.event = HelperEvent{ready};
  } else if (*type == "descriptor" || *type == "report") {
    const auto interface_number = interface_field(object, "interface");
    auto hex = string_field(object, "hex");
    // Without a valid interface and a hex string the line yields no event.
    if (!interface_number || !hex) return step;
    if (*type == "descriptor") {
      step.event = HelperEvent{HelperEvent::Descriptor{*interface_number, std::move(*hex)}};
    } else {
      step.event = HelperEvent{HelperEvent::Report{*interface_number, std::move(*hex)}};
      count_report(*interface_number, counters, now_ms, summary_interval_ms, step.log);
    }
  } else if (*type == "audio") {
    auto hex = string_field(object, "hex");
    if (!hex) return step;
    step.event = HelperEvent{HelperEvent::Audio{std::move(*hex)}};
    // audio_frames counts the current take's frames; start and end reset it, and end logs the
    // total.
    ++counters.audio_frames;
  } else if (*type == "start") {
    step.event = HelperEvent{HelperEvent::VoiceStart{}};
    counters.audio_frames = 0;
  } else if (*type == "end") {
    step.event = HelperEvent{HelperEvent::VoiceEnd{}};
    step.log.push_back("voice take audio_frames=" + std::to_string(counters.audio_frames));
    counters.audio_frames = 0;
  } else if (*type == "error" || *type == "warning") {
    // The event keeps the type word, so error and warning stay distinct; a missing message becomes
    // unknown.
    step.event = HelperEvent{HelperEvent::Error{*type, string_field(object, "message").value_or("unknown")}};
  }
  return step;
}

void relay_collector_output(UniqueFd collector_output, UniqueFd collector_reaped, UniqueFd event_writer,
                            SessionWriter& writer, SessionFlags& flags, CaptureLog& log,
                            const HelperConfig& config) {
  // Reads never wait: the wait is the poll below, which also hears of the collector's exit.
  const int mode = ::fcntl(collector_output.get(), F_GETFL);
  // If the flags cannot be read, reads stay blocking.
  if (mode >= 0) ::fcntl(collector_output.get(), F_SETFL, mode | O_NONBLOCK);
  LineReader reader(collector_output.get());
  RelayCounters counters;
  for (;;) {
    const auto read = reader.read_line();
    if (read.status == LineReader::Status::kTimeout) {
      if (!wait_for_output(collector_output.get(), collector_reaped.get())) break;
      continue;
    }
    // End of output, a read failure or invalid UTF-8 ends the relay.
    if (read.status != LineReader::Status::kLine || !is_valid_utf8(read.line)) break;
    const auto step = relay_collector_line(trim_white_space(read.line), counters, flags,
                                           config.clock->now_ms(), config.report_summary_interval_ms);
    for (const std::string& message : step.log) log.append_capture_log(message);
    // A failed send ends the relay, as does flags.running cleared by someone else.
    if (step.event && !writer.write_line(event_writer.get(), write_helper_event(*step.event))) break;
    if (!flags.running) break;
  }
  // Cleared on every exit so others see the relay has stopped.
  flags.running = false;
  // The descriptors close as they go out of scope.
}

}  // namespace zx
