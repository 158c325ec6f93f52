/*
 * Carries the page's BLE remote commands to the dongle collector over its command channel and
 * waits for the collector's reply on a per-request channel. The scan and connect jobs run through
 * await_blocking: each sends a request, polls its reply until a deadline, and sets the request's
 * cancel flag on a timeout. answer_with turns the job's result into the page's answer, with
 * scan_results_json and connected_remote_json writing the JSON by hand. Without a collector, scan
 * and connect answer kNotReady at once.
 */
#include "commands/ble_remote_commands.hpp"

#include <algorithm>

#include "json/json_writer.hpp"
#include "util/message_template.hpp"

namespace zx {
namespace {

// This is the polling step: a reply is noticed at most about 25 ms after it arrives, and the last
// sleep is shortened so it ends on the deadline.
constexpr std::uint64_t kWaitSliceMs = 25;

// One reply by `deadline_ms` on the clock, or nothing.
template <typename T>
std::optional<T> wait_reply(Channel<T>& reply, Clock& clock, std::uint64_t deadline_ms) {
  while (true) {
    if (auto got = reply.try_receive()) return got;
    // A closed channel can deliver nothing more, so the wait ends at once instead of at the
    // deadline.
    if (reply.closed()) return std::nullopt;
    const std::uint64_t now = clock.now_ms();
    if (now >= deadline_ms) return std::nullopt;
    clock.sleep_ms(std::min(kWaitSliceMs, deadline_ms - now));
  }
}

// How a command answers once its job ended: the job's own failure, the collector's error text unchanged, or
// the reply as the front end reads it.
template <typename Reply, typename Json>
std::function<void(std::expected<Reply, std::string>)> answer_with(AnswerPath answer,
                                                                   std::string_view job_failed, Json json) {
  return [answer = std::move(answer), job_failed, json](std::expected<Reply, std::string> job) {
    if (!job) return answer(std::unexpected(fill_message(job_failed, job.error())));
    if (!*job) return answer(std::unexpected(job->error()));
    answer(json(**job));
  };
}

std::shared_ptr<DongleCommandChannel> collector_commands(LiveRuntime& runtime) {
  auto handle = runtime.ble_dongle.get();
  return handle ? handle->commands() : nullptr;
}

}  // namespace

ScanReply scan_ble_remotes_job(DongleCommandChannel& commands, Clock& clock,
                               std::optional<std::uint64_t> duration_ms) {
  // Example: with no duration, kDefaultScanMs is clamped; a request for 500 scans 1500 ms, and one
  // for 60000 scans 12000 ms.
  const std::uint64_t duration =
      std::clamp<std::uint64_t>(duration_ms.value_or(kDefaultScanMs), 1500, 12'000);
  ScanRequest request{duration};
  // The reply and cancel handles are taken before `request` is moved into the channel, so this
  // side still holds them afterwards.
  auto reply = request.reply;
  auto cancel = request.cancel;
  if (!commands.send(std::move(request))) return std::unexpected(std::string(ble_cmd_msg::kNotRunning));
  // The wait allows the scan's duration plus 4000 ms, so a 1500 ms scan is given up after 5500 ms.
  auto got = wait_reply(*reply, clock, clock.now_ms() + duration + 4000);
  if (!got) {
    // Setting the flag tells the collector that this request no longer has a waiter.
    cancel->exchange(true);
    return std::unexpected(std::string(ble_cmd_msg::kScanTimedOut));
  }
  return std::move(*got);
}

ConnectReply connect_ble_remote_job(DongleCommandChannel& commands, Clock& clock, std::string address,
                                    std::string address_type, std::string name) {
  // The request carries its own absolute deadline, about the same instant at which this side stops
  // waiting.
  ConnectRequest request{std::move(address), std::move(address_type), std::move(name),
                         clock.now_ms() + kConnectWaitMs};
  auto reply = request.reply;
  auto cancel = request.cancel;
  if (!commands.send(std::move(request))) return std::unexpected(std::string(ble_cmd_msg::kNotRunning));
  auto got = wait_reply(*reply, clock, clock.now_ms() + kConnectWaitMs);
  if (!got) {
    cancel->exchange(true);
    return std::unexpected(std::string(ble_cmd_msg::kConnectTimedOut));
  }
  // A successful connection is also made the target remote, by its address, before the reply goes
  // back.
  if (*got) send_target_remote(commands, (*got)->address);
  return std::move(*got);
}

std::string scan_results_json(const std::vector<ScanResult>& results) {
  std::string out = "[";
  for (const ScanResult& r : results) {
    // Every element except the first is preceded by a comma; until the first one is written, out
    // is just "[".
    if (out.size() > 1) out += ',';
    out += "{\"address\":";
    append_json_string(out, r.address);
    out += ",\"address_type\":";
    append_json_string(out, r.address_type);
    out += ",\"name\":";
    // Names come from the air: they leave only as JSON strings.
    append_json_string(out, r.name);
    out += ",\"rssi\":" + std::to_string(r.rssi);
    out += ",\"has_hid_uuid\":";
    out += r.has_hid_uuid ? "true" : "false";
    out += ",\"appearance\":";
    // An absent appearance is written as null, so every element has the same keys.
    out += r.appearance ? std::to_string(*r.appearance) : "null";
    out += ",\"score\":" + std::to_string(r.score) + "}";
  }
  return out + "]";
}

std::string connected_remote_json(const BleBondRecord& record) {
  std::string out = "{\"address\":";
  append_json_string(out, record.address);
  out += ",\"address_type\":";
  append_json_string(out, record.address_type);
  out += ",\"name\":";
  append_json_string(out, record.name);
  out += ",\"vendor\":" + std::to_string(record.vendor);
  out += ",\"product\":" + std::to_string(record.product);
  // voice_protocol is left out entirely, not written as null, when the record has none.
  if (record.voice_protocol) {
    out += ",\"voice_protocol\":";
    append_json_string(out, voice_protocol_name(*record.voice_protocol));
  }
  out += ",\"last_used_ms\":" + std::to_string(record.last_used_ms) + "}";
  return out;
}

void scan_ble_remotes(LiveRuntime& runtime, CommandPools& pools, std::optional<std::uint64_t> duration_ms,
                      AnswerPath answer) {
  auto commands = collector_commands(runtime);
  if (!commands) return answer(std::unexpected(std::string(ble_cmd_msg::kNotReady)));
  std::shared_ptr<Clock> clock = runtime.clock;
  pools.await_blocking<ScanReply>(
      [commands, clock, duration_ms] { return scan_ble_remotes_job(*commands, *clock, duration_ms); },
      answer_with<ScanReply>(std::move(answer), ble_cmd_msg::kScanJobFailed, scan_results_json));
}

void connect_ble_remote(LiveRuntime& runtime, CommandPools& pools, std::string address,
                        std::string address_type, std::string name, AnswerPath answer) {
  auto commands = collector_commands(runtime);
  if (!commands) return answer(std::unexpected(std::string(ble_cmd_msg::kNotReady)));
  std::shared_ptr<Clock> clock = runtime.clock;
  pools.await_blocking<ConnectReply>(
      [commands, clock, address = std::move(address), address_type = std::move(address_type),
       name = std::move(name)]() mutable {
        return connect_ble_remote_job(*commands, *clock, std::move(address), std::move(address_type),
                                      std::move(name));
      },
      answer_with<ConnectReply>(std::move(answer), ble_cmd_msg::kConnectJobFailed, connected_remote_json));
}

void disconnect_ble_remote(LiveRuntime& runtime) {
  // This is fire-and-forget: it gives no answer, and nothing happens when no collector is running
  // or the send fails.
  if (auto commands = collector_commands(runtime)) (void)commands->send(DisconnectRequest{});
}

}  // namespace zx
