/*
 * Turns the text a page posts into a BridgeCall, checking in a fixed order: size, JSON syntax,
 * object shape, command name, then args. Every refusal text is its reason wrapped by refuse in the
 * "malformed invocation" template.
 */
#include "bridge/bridge_message.hpp"

#include <algorithm>

#include "bridge/bridge_messages.hpp"
#include "json/json_parse.hpp"
#include "util/message_template.hpp"

namespace zx {
namespace {

std::unexpected<std::string> refuse(std::string_view why) {
  return std::unexpected(fill_message(bridge_text::kMalformed, why));
}

bool command_name(std::string_view name) {
  return !name.empty() && name.size() <= kBridgeCommandNameMaxBytes && std::ranges::all_of(name, [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  });
}

}  // namespace

std::expected<BridgeCall, std::string> decode_bridge_message(std::string_view text) {
  // The size is checked before parsing, so oversized text is never parsed; the answer reads
  // "malformed invocation: the message exceeds 41943040 bytes".
  if (text.size() > kBridgeMessageMaxBytes) {
    return refuse(fill_message(bridge_text::kTooLarge, std::to_string(kBridgeMessageMaxBytes)));
  }
  // Repeated keys are marked, so that the commands whose arguments must refuse them can (the dispatcher
  // removes the marks before any command body reads the arguments).
  auto parsed = parse_json_marking_duplicates(text);
  if (!parsed) {
    return refuse(parsed.error());
  }
  if (!parsed->is_object()) {
    return refuse(bridge_text::kNotObject);
  }
  const auto name = parsed->find("name");
  if (name == parsed->end() || !name->is_string() || !command_name(name->get_ref<const std::string&>())) {
    return refuse(bridge_text::kBadName);
  }
  BridgeCall call;
  call.name = name->get<std::string>();
  // A missing or null "args" keeps the default empty object, and no other key of the message is
  // read.
  if (const auto args = parsed->find("args"); args != parsed->end() && !args->is_null()) {
    if (!args->is_object()) {
      return refuse(bridge_text::kBadArgs);
    }
    call.args = std::move(*args);
  }
  return call;
}

}  // namespace zx
