/*
 * Runs the input worker loop. Commands come off the queue one at a time: lifecycle commands go to
 * the matching optional callbacks of the handler table, and messages go through
 * handle_input_message, whose reply is offered to the command's reply channel. While
 * wants_periodic_check answers true, each wait lasts at most kVoiceCheckIntervalMs, so check still
 * runs when nothing arrives; check also runs after each command except Stop. The handler table is
 * read from the server state, and the worker closes the queue itself on every way out.
 */
#include "input/input_worker.hpp"

#include "base/log.hpp"
#include "server/phone_server_state.hpp"
#include "session/phone_messages.hpp"
#include "session/phone_session.hpp"
#include "util/message_template.hpp"

namespace zx {
namespace {

// One shared empty object, so a request whose "data" is missing or not an object can still be
// handed out by reference without a temporary.
const nlohmann::json& empty_object() {
  static const nlohmann::json kEmpty = nlohmann::json::object();
  return kEmpty;
}

// The outcome of try_send is ignored, and a command sent without a reply channel gets no reply at
// all.
void deliver(const PhoneInputCommand& command, PhoneReply reply) {
  if (command.reply) (void)command.reply->try_send(std::move(reply));
}

void run_check(InputWorkerState& worker, const PhoneInputHandlers& handlers) {
  if (handlers.check) handlers.check(worker);
}

}  // namespace

bool always_acknowledged(std::string_view type) {
  return type == "launch_app" || type == "run_shortcut";
}

PhoneReply handle_input_message(InputWorkerState& worker, const PhoneInputHandlers& handlers,
                                const nlohmann::json& message, std::uint64_t conn_id) {
  // Envelopes that are not objects, or that lack a string "type", get no reply even when they
  // carry an id.
  if (!message.is_object()) return std::nullopt;
  const auto type_it = message.find("type");
  if (type_it == message.end() || !type_it->is_string()) return std::nullopt;
  const std::string& type = type_it->get_ref<const std::string&>();
  std::optional<std::string> id;
  if (const auto id_it = message.find("id"); id_it != message.end() && id_it->is_string()) {
    id = id_it->get<std::string>();
  }
  const auto data_it = message.find("data");
  const nlohmann::json& data = data_it != message.end() && data_it->is_object() ? *data_it : empty_object();

  PhoneHandlerResult result;
  if (const auto handler = handlers.messages.find(type);
      handler != handlers.messages.end() && handler->second) {
    result = handler->second(worker, PhoneInputRequest{type, id, data, conn_id});
  } else {
    log(LogLevel::Warn, kPhoneInputTarget, fill_message("未知消息类型: {}", log_quote(type)));
    result = std::unexpected(PhoneError{"UNSUPPORTED", fill_message("不支持: {}", type)});
  }
  // An error is answered only when the request had an id; only INTERNAL errors are logged here,
  // because unknown types were already logged above.
  if (!result) {
    if (result.error().code == "INTERNAL") {
      log(LogLevel::Warn, kPhoneServerTarget,
          fill_message("处理 {} 失败: {}", {log_quote(type), log_quote(result.error().msg)}));
    }
    if (!id) return std::nullopt;
    return build_error(result.error().code, result.error().msg, id);
  }
  // A handler message goes out under its own "type" (empty if absent) and "data" (an empty object
  // if absent), tagged with the request id.
  if (*result)
    return build_message((**result).value("type", std::string{}),
                         (**result).value("data", nlohmann::json::object()), id);
  // Plain success is acknowledged when there is an id, and for launch_app and run_shortcut even
  // without one (build_ack then gets no id); otherwise nothing is sent.
  if (id || always_acknowledged(type)) return build_ack(id);
  return std::nullopt;
}

void run_input_worker(PhoneInputQueue& queue, PhoneServerState& server) {
  // The macOS flag is fixed once from os_name; extension starts null and handlers attach their own
  // state to it.
  InputWorkerState worker{server, *server.input_host, server.input_host->os_name() == "macos", nullptr};
  const PhoneInputHandlers& handlers = server.input_handlers;
  while (true) {
    std::optional<PhoneInputCommand> command;
    // The predicate is asked before every receive, so once a voice session starts, the loop
    // switches to timed waits on the next round.
    if (handlers.wants_periodic_check && handlers.wants_periodic_check(worker)) {
      command = queue.receive_for(std::chrono::milliseconds(kVoiceCheckIntervalMs));
      if (!command) {
        // A timeout and a closed, drained queue both yield no command; only the latter ends the
        // loop.
        if (queue.closed()) break;
        run_check(worker, handlers);
        continue;
      }
    } else {
      command = queue.receive();
      if (!command) break;  // every sender gone
    }
    switch (command->kind) {
      case PhoneInputCommand::Kind::ConnectionClosed:
        if (handlers.connection_closed) handlers.connection_closed(worker, command->conn_id);
        break;
      case PhoneInputCommand::Kind::VoiceSwitchedOff:
        if (handlers.voice_switched_off) handlers.voice_switched_off(worker);
        break;
      case PhoneInputCommand::Kind::Stop:
        if (handlers.stopping) handlers.stopping(worker);
        // Commands still queued behind Stop are never executed; closing the queue here lets
        // senders see that the worker is gone.
        queue.close();
        return;
      case PhoneInputCommand::Kind::Message:
        deliver(*command, handle_input_message(worker, handlers, command->message, command->conn_id));
        break;
    }
    run_check(worker, handlers);
  }
  queue.close();
}

}  // namespace zx
