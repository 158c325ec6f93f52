/*
 * Runs one phone connection after its WebSocket upgrade. run_phone_session loops over frames read
 * with the socket's read time-out and keeps the pairing deadline, keep-alive pings and stop or
 * disconnect requests. Each text frame goes to Session::handle_text, which answers protocol
 * requests itself, passes client_hello to pair, and hands everything else to queue_input for the
 * input worker. Until a pairing succeeds, client_kind is empty and every request but ping and
 * client_hello is refused. The Session holds references to the caller's writer, peer and queue, so
 * it lives only within one run_phone_session call.
 */
#include "session/phone_session.hpp"

#include <algorithm>
#include <array>

#include "base/log.hpp"
#include "handlers/request_handlers.hpp"
#include "input/action_vocabulary.hpp"
#include "json/json_parse.hpp"
#include "json/json_writer.hpp"
#include "server/phone_server_state.hpp"
#include "session/phone_messages.hpp"
#include "util/message_template.hpp"
#include "util/terminal_text.hpp"
#include "util/token_compare.hpp"
#include "util/utf8.hpp"
#include "websocket/ws_frame.hpp"

namespace zx {
namespace {

// log_quote counts UTF-8 sequences against this limit, not bytes.
constexpr std::size_t kLogQuoteChars = 64;

// Only these input types go through the permission check; others, such as launch_app or
// clipboard_pull, are queued without it.
constexpr std::array<std::string_view, 14> kPermissionCheckedTypes = {
    "act",      "text",     "mouse",    "media",      "action",     "common",      "window",
    "keyboard", "mouse_up", "shortcut", "mouse_move", "mouse_down", "mouse_click", "mouse_wheel"};

// End makes run_phone_session return at once with the current client kind.
enum class Step : std::uint8_t { Continue, End };

struct Session {
  Session(PhoneServerState& state_in, ConnectionWriter& writer_in, const PhonePeer& peer_in,
          std::uint64_t conn_id_in, const std::shared_ptr<PhoneInputQueue>& queue_in)
      : state(state_in), writer(writer_in), peer(peer_in), conn_id(conn_id_in), queue(queue_in) {}

  PhoneServerState& state;
  ConnectionWriter& writer;
  const PhonePeer& peer;
  std::uint64_t conn_id;
  // A reference to the caller's shared pointer, not a copy of it.
  const std::shared_ptr<PhoneInputQueue>& queue;

  // The pairing deadline: start plus 10 000 ms, enforced only while unpaired.
  std::uint64_t deadline_ms = 0;
  // Set only once a pairing's ack and full hello went out, and reset by a wrong token, so it also
  // decides what run_phone_session returns.
  std::optional<std::string> client_kind;
  std::uint64_t last_activity_ms = 0;
  // Set when a keep-alive ping goes out; any frame received afterwards clears it.
  std::optional<std::uint64_t> ping_sent_ms;
  // The first time a stop or disconnect was seen; the session ends 1000 ms later, or earlier on a
  // close or end of stream.
  std::optional<std::uint64_t> stop_noticed_ms;
  std::uint64_t generation_at_start = 0;
  WsReassembly reassembly;
  InputPermissionState permission;

  std::uint64_t now() const { return state.clock.now_ms(); }

  bool stop_requested() const {
    // A server stop, or any bump of the disconnect generation since this session started, ends it.
    return state.stopping.load() || state.disconnect_generation.load() != generation_at_start;
  }

  // False when the writer failed; callers turn that into Step::End.
  bool send(const nlohmann::json& message) { return send_json_message(writer, message).has_value(); }

  // The result is dropped: the session ends after every call anyway.
  void send_close() { (void)writer.send_frame(WsOpcode::Close, {}); }

  Step handle_text(const std::string& text);
  Step pair(const nlohmann::json& envelope, const std::optional<std::string>& id);
  Step queue_input(nlohmann::json envelope, const std::string& type, const std::optional<std::string>& id);
};

Step Session::pair(const nlohmann::json& envelope, const std::optional<std::string>& id) {
  const auto data = envelope.find("data");
  if (data == envelope.end() || !data->is_object()) {
    return send(build_error("BAD_REQUEST", "client_hello.data 格式错误", id)) ? Step::Continue : Step::End;
  }
  std::string offered;
  if (const auto token = data->find("token"); token != data->end() && token->is_string()) {
    offered = token->get<std::string>();
  }
  std::string expected;
  {
    std::lock_guard lock(state.config_mutex);
    expected = state.config.token;
  }
  // The expected token was copied under the configuration lock, so the comparison and the delay
  // below run without holding it.
  if (!tokens_equal(expected, offered)) {
    // Each wrong token costs the peer 350 ms before the reply, after which the connection ends.
    state.clock.sleep_ms(kWrongTokenDelayMs);
    (void)send(build_error("AUTH_FAILED", "配对码错误", id));
    send_close();
    log(LogLevel::Warn, kPhoneServerTarget, fill_message("配对码错误，断开 {}", peer.text));
    state.notify(PhoneStatusChange{PhoneStatusChange::Kind::AuthFailed, peer.text});
    // Leaves the session counted as unpaired, so nothing is returned as a paired client kind.
    client_kind.reset();
    return Step::End;
  }
  std::string kind = "unknown";
  if (const auto client = data->find("client"); client != data->end() && client->is_string()) {
    kind = client->get<std::string>();
  }
  // Only the program's own panel editor, which runs on this computer, may pair as the desktop.
  if (kind == "desktop" && !peer.loopback) kind = "unknown";
  // Non-string items are dropped: ["a",1,"b"] keeps ["a","b"].
  std::vector<std::string> features;
  if (const auto list = data->find("features"); list != data->end() && list->is_array()) {
    for (const auto& item : *list) {
      if (item.is_string()) features.push_back(item.get<std::string>());
    }
  }
  {
    std::lock_guard lock(state.registry_mutex);
    // A connection with no registry entry is paired without one; nothing is added.
    if (const auto entry = state.registry.find(conn_id); entry != state.registry.end()) {
      entry->second.client_kind = kind;
      entry->second.features = std::move(features);
      entry->second.authed = true;
    }
  }
  // The desktop is neither recorded among the paired clients nor saved; for others the record
  // changes and the save happen under one configuration lock, as save_phone_config requires.
  if (kind != "desktop") {
    std::lock_guard lock(state.config_mutex);
    client_kind_label(state.config.paired, kind, state.wall_ms());
    save_phone_config(state, state.config);
  }
  // The ack goes before the full hello; if either send fails the session ends, though the registry
  // and saved record were already updated.
  if (!send(build_ack(id))) return Step::End;
  if (!send(build_full_hello(state))) return Step::End;
  log(LogLevel::Info, kPhoneServerTarget, fill_message("{} 已连接（{}）", {peer.text, log_quote(kind)}));
  // Set only after both messages went out, so later requests pass the pairing check from here on.
  client_kind = kind;
  state.notify(PhoneStatusChange{PhoneStatusChange::Kind::Paired, kind});
  state.notify(PhoneStatusChange{PhoneStatusChange::Kind::Changed, {}});
  return Step::Continue;
}

Step Session::queue_input(nlohmann::json envelope, const std::string& type,
                          const std::optional<std::string>& id) {
  // The permission event goes out before the input is queued; the input is still queued while
  // blocked.
  if (auto event = check_input_permission(permission, *state.input_host, type, now())) {
    if (!send(*event)) return Step::End;
  }
  PhoneInputCommand command;
  command.kind = PhoneInputCommand::Kind::Message;
  command.message = std::move(envelope);
  command.conn_id = conn_id;
  // Messages with an id, and launch_app and clipboard_pull always, wait up to 8000 ms for the
  // worker's one reply in a capacity-1 channel; a time-out or an empty answer sends nothing and
  // the session goes on.
  if (id || type == "launch_app" || type == "clipboard_pull") {
    auto reply = std::make_shared<PhoneReplyChannel>(1);
    command.reply = reply;
    if (!queue->send(std::move(command))) return Step::End;
    auto answer = reply->receive_for(std::chrono::milliseconds(kReplyWaitMs));
    if (answer && *answer) {
      if (!send(**answer)) return Step::End;
    }
    return Step::Continue;
  }
  if (type == "mouse_move" || type == "mouse_wheel") {
    // Pointer motion must not pile up behind a busy worker: a full queue drops it.
    if (!queue->try_send(std::move(command)) && queue->closed()) return Step::End;
    return Step::Continue;
  }
  // Other input blocks until the queue takes it.
  return queue->send(std::move(command)) ? Step::Continue : Step::End;
}

Step Session::handle_text(const std::string& text) {
  // Duplicate keys are marked rather than rejected; the marks are kept in a copy for modes_sync
  // and stripped for everything else.
  auto parsed = parse_json_marking_duplicates(text);
  // Unparsable text or a non-object such as [1] gets BAD_REQUEST without an id.
  if (!parsed || !parsed->is_object()) {
    return send(build_error("BAD_REQUEST", "消息必须是 JSON 对象", std::nullopt)) ? Step::Continue
                                                                                  : Step::End;
  }
  nlohmann::json& envelope = *parsed;
  std::optional<nlohmann::json> marked_data;
  if (const auto type = envelope.find("type");
      type != envelope.end() && type->is_string() && type->get_ref<const std::string&>() == "modes_sync") {
    // Copied before strip_duplicate_marks, so handle_modes_sync still sees which keys were
    // duplicated.
    if (const auto data = envelope.find("data"); data != envelope.end()) marked_data = *data;
  }
  strip_duplicate_marks(envelope);
  std::optional<std::string> id;
  // An id that is not a string is ignored: "id":5 gets replies without an id.
  if (const auto field = envelope.find("id"); field != envelope.end() && field->is_string()) {
    id = field->get<std::string>();
  }
  const auto type_field = envelope.find("type");
  if (type_field == envelope.end() || !type_field->is_string()) {
    return send(build_error("BAD_REQUEST", "缺少消息 type", id)) ? Step::Continue : Step::End;
  }
  const std::string type = type_field->get<std::string>();
  // Ping is answered before the pairing check, so an unpaired phone can measure latency; "t" is
  // echoed whatever its JSON type.
  if (type == "ping") {
    const nlohmann::json* t = nullptr;
    if (const auto data = envelope.find("data"); data != envelope.end() && data->is_object()) {
      if (const auto field = data->find("t"); field != data->end()) t = &*field;
    }
    return send(build_pong(t)) ? Step::Continue : Step::End;
  }
  if (type == "client_hello") return pair(envelope, id);
  // Everything below needs a paired session.
  if (!client_kind) return send(build_error("AUTH_FAILED", "请先配对", id)) ? Step::Continue : Step::End;
  if (type == "list_apps") {
    nlohmann::json apps;
    {
      std::lock_guard lock(state.config_mutex);
      apps = apps_list(state.config.apps);
    }
    return send(build_message("list_apps", nlohmann::json{{"apps", std::move(apps)}}, id)) ? Step::Continue
                                                                                           : Step::End;
  }
  if (type == "list_shortcuts") {
    nlohmann::json names = nlohmann::json::array();
    // Listed only where the host supports them; a failed listing sends an empty array.
    if (state.input_host->supports_mac_shortcuts()) {
      if (auto listed = state.input_host->list_user_shortcuts()) names = *listed;
    }
    return send(build_message("list_shortcuts", nlohmann::json{{"names", std::move(names)}}, id))
               ? Step::Continue
               : Step::End;
  }
  if (type == "app_icon") return send(handle_app_icon(state, envelope, id)) ? Step::Continue : Step::End;
  if (type == "modes_sync") {
    for (const auto& message : handle_modes_sync(state, conn_id, marked_data ? &*marked_data : nullptr, id)) {
      if (!send(message)) return Step::End;
    }
    // After the sync replies, any import waiting for this connection is delivered.
    if (auto delivery = deliver_pending_import(state, conn_id)) {
      if (!send(*delivery)) return Step::End;
    }
    return Step::Continue;
  }
  if (type == "file_begin" || type == "file_chunk" || type == "file_end") {
    return send(build_error("UNSUPPORTED", "文件互传暂未开放", id)) ? Step::Continue : Step::End;
  }
  // Any other type, known or not, goes to the input worker.
  return queue_input(std::move(envelope), type, id);
}

}  // namespace

std::optional<nlohmann::json> check_input_permission(InputPermissionState& permission, PhoneInputHost& host,
                                                     std::string_view type, std::uint64_t now_ms) {
  if (std::find(kPermissionCheckedTypes.begin(), kPermissionCheckedTypes.end(), type) ==
      kPermissionCheckedTypes.end()) {
    return std::nullopt;
  }
  // The host is asked at most once per 1000 ms: checks at 0, 400 and 1200 query it at 0 and 1200.
  if (!permission.checked_at_ms || now_ms - *permission.checked_at_ms >= 1000) {
    permission.granted = host.input_permission_granted();
    permission.checked_at_ms = now_ms;
  }
  if (permission.granted) {
    // "input_allowed" goes out only on the change from blocked to granted, not on every granted
    // input.
    if (!permission.blocked) return std::nullopt;
    permission.blocked = false;
    permission.blocked_event_at_ms.reset();
    return build_event("input_allowed", nlohmann::json::object());
  }
  permission.blocked = true;
  // "input_blocked" is repeated at most every 3000 ms: after one at 0, none at 2999, another at
  // 3000.
  if (permission.blocked_event_at_ms && now_ms - *permission.blocked_event_at_ms < 3000) return std::nullopt;
  permission.blocked_event_at_ms = now_ms;
  return build_event("input_blocked", nlohmann::json{{"os", host.os_name()}});
}

nlohmann::json build_pairing_hello() {
  // Carries no host details, since the peer has not paired yet.
  return build_message(
      "hello",
      nlohmann::json{
          {"auth_required", true}, {"protocol", kPhoneProtocolVersion}, {"server_app", "zentravox"}},
      std::nullopt);
}

nlohmann::json build_full_hello(PhoneServerState& state) {
  PhoneInputHost& host = *state.input_host;
  // The caps order is fixed: this base list, then the optional ones in the order below, with
  // common_actions always present.
  nlohmann::json caps = nlohmann::json::array(
      {"keyboard", "mouse", "text", "shortcut", "media", "actions", "launch_app", "clipboard", "mode_sync"});
  if (host.supports_app_icons()) caps.push_back("app_icons");
  caps.push_back("common_actions");
  if (host.supports_act()) caps.push_back("act");
  if (host.supports_window_ops()) caps.push_back("window_ops");
  if (host.supports_mac_shortcuts()) caps.push_back("mac_shortcuts");
  nlohmann::json apps;
  bool voice_enabled = false;
  {
    // The apps and voice setting are read under the configuration lock; the host queries run
    // outside it.
    std::lock_guard lock(state.config_mutex);
    apps = apps_list(state.config.apps);
    voice_enabled = state.config.voice_enabled;
  }
  // Voice is offered only when enabled in the settings and a voice host exists and reports itself
  // ready.
  if (voice_enabled && state.voice_host && state.voice_host->voice_input_ready()) caps.push_back("voice");
  const std::string os = host.os_name();
  nlohmann::json data{{"protocol", kPhoneProtocolVersion},
                      {"os", os},
                      {"version", state.version},
                      {"hostname", state.host_name},
                      {"caps", std::move(caps)},
                      {"apps", std::move(apps)},
                      {"auth_required", false},
                      {"input_allowed", host.input_permission_granted()},
                      {"server_app", "zentravox"},
                      {"common_actions", common_actions_for(os)}};
  return build_message("hello", std::move(data), std::nullopt);
}

std::string log_quote(std::string_view text) {
  // Ill-formed UTF-8 is removed first, so sequence lengths walk real characters.
  const std::string clean = without_ill_formed_utf8(text);
  std::size_t at = 0;
  std::size_t chars = 0;
  while (at < clean.size() && chars < kLogQuoteChars) {
    const std::size_t length = utf8_sequence_length(clean, at);
    // A zero length still advances one byte, so the loop always makes progress.
    at += length == 0 ? 1 : length;
    ++chars;
  }
  std::string quoted;
  append_json_string(quoted, std::string_view(clean).substr(0, at));
  // A 70-character text keeps its first 64 characters, quoted, with "…" after the closing quote.
  if (at < clean.size()) quoted += "…";
  return escape_json_terminal_controls(quoted);
}

std::optional<std::string> run_phone_session(PhoneServerState& state, int fd, ConnectionWriter& writer,
                                             const PhonePeer& peer, std::uint64_t conn_id,
                                             const std::shared_ptr<PhoneInputQueue>& queue,
                                             std::optional<std::uint64_t> generation_at_start) {
  Session s(state, writer, peer, conn_id, queue);
  const std::uint64_t start = s.now();
  s.deadline_ms = start + kPairingDeadlineMs;
  s.last_activity_ms = start;
  // A generation read before the writer became reachable catches a disconnect issued during the
  // hello.
  s.generation_at_start = generation_at_start.value_or(state.disconnect_generation.load());
  SocketFrameSource source(fd);
  while (true) {
    if (!s.stop_noticed_ms && s.stop_requested()) s.stop_noticed_ms = s.now();
    // Once a stop is noticed, the session lingers 1000 ms for the peer's close, reading frames but
    // handling none.
    if (s.stop_noticed_ms && s.now() - *s.stop_noticed_ms >= kStopGraceMs) return s.client_kind;
    // Checked on every pass, so an unpaired peer that only sends pings is still cut off 10 000 ms
    // after start.
    if (!s.client_kind && s.now() >= s.deadline_ms) {
      (void)s.send(build_error("AUTH_FAILED", "配对超时", std::nullopt));
      s.send_close();
      return std::nullopt;
    }
    WsFrameResult frame = read_ws_frame(source, s.reassembly, state.clock);
    if (frame.kind == WsFrameResult::Kind::NoData) {
      // A read time-out (250 ms); keep-alive runs only for paired sessions that are not stopping.
      if (s.stop_noticed_ms || !s.client_kind) continue;
      const std::uint64_t now = s.now();
      if (s.ping_sent_ms) {
        // With the last activity at 0, a ping goes out at 25 000 ms; if no frame arrives by 35 000
        // ms the session ends.
        if (now - *s.ping_sent_ms >= kKeepAliveTimeoutMs) {
          log(LogLevel::Warn, kPhoneServerTarget,
              fill_message("连接 {} 心跳超时，判定半断线并断开", peer.text));
          return s.client_kind;
        }
      } else if (now - s.last_activity_ms >= kKeepAliveIdleMs) {
        if (!writer.send_frame(WsOpcode::Ping, "hb")) return s.client_kind;
        s.ping_sent_ms = now;
      }
      continue;
    }
    // A read error ends the session without a close frame.
    if (frame.kind == WsFrameResult::Kind::Error) return s.client_kind;
    // Any frame, pongs included, counts as activity.
    s.last_activity_ms = s.now();
    if (!s.stop_noticed_ms && s.stop_requested()) s.stop_noticed_ms = s.now();
    if (s.stop_noticed_ms) {
      if (frame.kind == WsFrameResult::Kind::Close || frame.kind == WsFrameResult::Kind::EndOfStream) {
        return s.client_kind;
      }
      s.ping_sent_ms.reset();
      continue;
    }
    switch (frame.kind) {
      case WsFrameResult::Kind::Close:
      case WsFrameResult::Kind::EndOfStream:
        s.send_close();
        return s.client_kind;
      case WsFrameResult::Kind::Ping:
        // The pong echoes the ping's payload.
        if (!writer.send_frame(WsOpcode::Pong, frame.payload)) return s.client_kind;
        break;
      case WsFrameResult::Kind::Text:
        if (s.handle_text(frame.payload) == Step::End) return s.client_kind;
        break;
      default:
        break;  // pongs and binary messages
    }
    // Any frame handled here clears an outstanding keep-alive ping.
    s.ping_sent_ms.reset();
  }
}

}  // namespace zx
