/*
 * Converts channel information (a port, a token and a pid) to and from a compact JSON object.
 * Reading goes through the shared JSON field helpers and returns their first error. Writing emits
 * the same three fields, so write output reads back unchanged.
 */
#include "channel/channel_info.hpp"

#include "json/json_fields.hpp"
#include "json/json_parse.hpp"
#include "json/json_writer.hpp"

namespace zx {

// Parsing first marks duplicate keys, then checks the value is an object, then refuses any
// duplicates, then requires each field in order. The first failing step's message is returned.
std::expected<ChannelInfo, std::string> read_channel_info(std::string_view text) {
  auto parsed = parse_json_marking_duplicates(text);
  if (!parsed) return std::unexpected(std::move(parsed.error()));
  const nlohmann::json& value = *parsed;
  if (auto object = jsonf::expect_object(value, "struct ChannelInfo"); !object) {
    return std::unexpected(std::move(object.error()));
  }
  if (auto unique = jsonf::refuse_duplicates(value); !unique)
    return std::unexpected(std::move(unique.error()));

  ChannelInfo info;
  const nlohmann::json* port = jsonf::find(value, "port");
  if (port == nullptr) return std::unexpected(jsonf::missing_field("port"));
  // The width given to read_unsigned is the field's own width: 16 bits for port and 32 bits for
  // pid.
  auto port_value = jsonf::read_unsigned<std::uint16_t>(*port);
  if (!port_value) return std::unexpected(std::move(port_value.error()));
  info.port = *port_value;

  const nlohmann::json* token = jsonf::find(value, "token");
  if (token == nullptr) return std::unexpected(jsonf::missing_field("token"));
  auto token_value = jsonf::read_string(*token);
  if (!token_value) return std::unexpected(std::move(token_value.error()));
  info.token = std::move(*token_value);

  const nlohmann::json* pid = jsonf::find(value, "pid");
  if (pid == nullptr) return std::unexpected(jsonf::missing_field("pid"));
  auto pid_value = jsonf::read_unsigned<std::uint32_t>(*pid);
  if (!pid_value) return std::unexpected(std::move(pid_value.error()));
  info.pid = *pid_value;
  return info;
}

// Field names match what read_channel_info looks up.
std::string write_channel_info(const ChannelInfo& info) {
  JsonWriter writer(JsonStyle::Compact);
  writer.begin_object();
  writer.entry_uint("port", info.port);
  writer.entry_string("token", info.token);
  writer.entry_uint("pid", info.pid);
  writer.end_object();
  return writer.take();
}

}  // namespace zx
