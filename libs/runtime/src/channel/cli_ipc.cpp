/*
 * Converts control-channel requests and replies between JSON and the CliIpcRequest and
 * CliIpcResponse records. Parsing from text runs the JSON parser and then the matching read_
 * function, and each writer builds a compact object with JsonWriter in a fixed key order. A
 * request is accepted either as an object with named keys or as a three-element array in the order
 * token, command, payload; a reply is accepted only as an object. Every stored payload first
 * passes through without_duplicate_marks.
 */
#include "channel/cli_ipc.hpp"

#include "json/json_fields.hpp"
#include "json/json_parse.hpp"
#include "json/json_writer.hpp"
#include "model/read_support.hpp"

namespace zx {

using Json = nlohmann::json;

namespace {

// The request's three values in order, as a JSON array.
std::expected<CliIpcRequest, std::string> read_request_sequence(const Json& value) {
  // The array form must have exactly three elements; for example, a two-element array fails with
  // "invalid length 2, expected struct CliIpcRequest with 3 elements".
  if (value.size() != 3) {
    return std::unexpected("invalid length " + std::to_string(value.size()) +
                           ", expected struct CliIpcRequest with 3 elements");
  }
  CliIpcRequest request;
  // ZX_ASSIGN_OR_RETURN returns the string reader's error unchanged, so a non-string token stops
  // the read before command is looked at.
  ZX_ASSIGN_OR_RETURN(request.token, detail::string_reader()(value[0]));
  ZX_ASSIGN_OR_RETURN(request.command, detail::string_reader()(value[1]));
  request.payload = without_duplicate_marks(value[2]);
  return request;
}

}  // namespace

std::expected<CliIpcRequest, std::string> read_cli_ipc_request(const Json& value) {
  // Arrays are routed away before expect_object, which would otherwise reject them.
  if (value.is_array()) return read_request_sequence(value);
  ZX_TRY(jsonf::expect_object(value, "struct CliIpcRequest"));
  // Repeated keys are refused before any field is read, so a duplicate fails even when every
  // required field is valid.
  ZX_TRY(jsonf::refuse_duplicates(value));
  CliIpcRequest request;
  ZX_TRY(detail::required_field(value, "token", request.token, detail::string_reader()));
  ZX_TRY(detail::required_field(value, "command", request.command, detail::string_reader()));
  const Json* payload = jsonf::find(value, "payload");
  // The payload is looked up directly instead of through a typed reader, so any JSON value, null
  // included, is accepted; only a missing key fails.
  if (!payload) return std::unexpected(jsonf::missing_field("payload"));
  request.payload = without_duplicate_marks(*payload);
  return request;
}

std::expected<CliIpcRequest, std::string> parse_cli_ipc_request_text(std::string_view text) {
  // Request text is parsed with parse_json_marking_duplicates, while reply text below uses plain
  // parse_json.
  auto value = parse_json_marking_duplicates(text);
  if (!value) return std::unexpected(std::move(value.error()));
  return read_cli_ipc_request(*value);
}

std::string write_cli_ipc_request(const CliIpcRequest& request) {
  // The key order is token, command, payload, with no trailing newline; send_control_request
  // appends the '\n' that ends the line.
  JsonWriter writer(JsonStyle::Compact);
  writer.begin_object();
  writer.entry_string("token", request.token);
  writer.entry_string("command", request.command);
  writer.entry_json("payload", request.payload);
  writer.end_object();
  return writer.take();
}

std::expected<CliIpcResponse, std::string> read_cli_ipc_response(const Json& value) {
  ZX_TRY(jsonf::expect_object(value, "struct CliIpcResponse"));
  CliIpcResponse response;
  // "ok" is required and is read through bool_reader, so a missing or non-boolean value fails.
  ZX_TRY(detail::required_field(value, "ok", response.ok, detail::bool_reader()));
  const Json* payload = jsonf::find(value, "payload");
  if (!payload) return std::unexpected(jsonf::missing_field("payload"));
  response.payload = without_duplicate_marks(*payload);
  return response;
}

std::expected<CliIpcResponse, std::string> parse_cli_ipc_response_text(std::string_view text) {
  // This path runs no refuse_duplicates step, unlike the request reader.
  auto value = parse_json(text);
  if (!value) return std::unexpected(std::move(value.error()));
  return read_cli_ipc_response(*value);
}

std::string write_cli_ipc_response(const CliIpcResponse& response) {
  JsonWriter writer(JsonStyle::Compact);
  writer.begin_object();
  writer.entry_bool("ok", response.ok);
  writer.entry_json("payload", response.payload);
  writer.end_object();
  return writer.take();
}

}  // namespace zx
