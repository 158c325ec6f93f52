#include "commands/command_args.hpp"

#include <cstdint>
#include <limits>

#include "commands/command_messages.hpp"
#include "json/json_writer.hpp"
#include "util/message_template.hpp"

namespace zx {

namespace {

// How the reader names a value it did not expect: "integer `-1`", "floating point `2.5`", "string \"x\"".
std::string unexpected_value(const nlohmann::json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::null:
      return "null";
    case nlohmann::json::value_t::boolean:
      return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
    case nlohmann::json::value_t::number_integer:
      return "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
    case nlohmann::json::value_t::number_unsigned:
      return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
    case nlohmann::json::value_t::number_float:
      return "floating point `" + format_json_double(value.get<double>()) + "`";
    case nlohmann::json::value_t::string: {
      std::string text;
      append_json_string(text, value.get_ref<const std::string&>());
      return "string " + text;
    }
    case nlohmann::json::value_t::array:
      return "sequence";
    case nlohmann::json::value_t::object:
      return "map";
    default:
      return "value";
  }
}

std::string invalid_type(const nlohmann::json& value, std::string_view expected) {
  return "invalid type: " + unexpected_value(value) + ", expected " + std::string(expected);
}

std::string invalid_value(const nlohmann::json& value, std::string_view expected) {
  return "invalid value: " + unexpected_value(value) + ", expected " + std::string(expected);
}

// An integer within [0, max]; floating-point numbers are of the wrong type, negative ones out of range.
std::optional<std::string> unsigned_fault(const nlohmann::json& value, std::uint64_t max,
                                          std::string_view name) {
  if (!value.is_number_integer()) return invalid_type(value, name);  // also every floating-point number
  // A parsed non-negative number is unsigned; one built in code may be signed.
  if (!value.is_number_unsigned() && value.get<std::int64_t>() < 0) return invalid_value(value, name);
  if (value.get<std::uint64_t>() > max) return invalid_value(value, name);
  return std::nullopt;
}

std::optional<std::string> bytes_fault(const nlohmann::json& value) {
  if (!value.is_array()) return invalid_type(value, "a sequence");
  for (const auto& item : value) {
    if (auto fault = unsigned_fault(item, 255, "u8")) return fault;
  }
  return std::nullopt;
}

bool is_optional(ArgType type) {
  return type == ArgType::OptText || type == ArgType::OptBool || type == ArgType::OptU16 ||
         type == ArgType::OptU64;
}

}  // namespace

std::optional<std::string> argument_fault(const nlohmann::json& value, ArgType type) {
  if (is_optional(type) && value.is_null()) return std::nullopt;
  switch (type) {
    case ArgType::Text:
    case ArgType::OptText:
      return value.is_string() ? std::nullopt : std::optional(invalid_type(value, "a string"));
    case ArgType::Bool:
    case ArgType::OptBool:
      return value.is_boolean() ? std::nullopt : std::optional(invalid_type(value, "a boolean"));
    case ArgType::OptU16:
      return unsigned_fault(value, std::numeric_limits<std::uint16_t>::max(), "u16");
    case ArgType::U32:
      return unsigned_fault(value, std::numeric_limits<std::uint32_t>::max(), "u32");
    case ArgType::U64:
    case ArgType::OptU64:
      return unsigned_fault(value, std::numeric_limits<std::uint64_t>::max(), "u64");
    case ArgType::Number:
      return value.is_number() ? std::nullopt : std::optional(invalid_type(value, "f64"));
    case ArgType::Bytes:
      return bytes_fault(value);
    case ArgType::Record:
      return std::nullopt;  // the command's own reader decides
  }
  return std::nullopt;
}

std::expected<void, std::string> check_command_arguments(const CommandSpec& spec,
                                                         const Invocation::Arguments& arguments) {
  const auto* object = std::get_if<nlohmann::json>(&arguments);
  for (const auto& arg : spec.args) {
    if (object == nullptr) {
      return std::unexpected(fill_message(command_msg::kBytesPayload, {spec.name, arg.key}));
    }
    const nlohmann::json* value = nullptr;
    if (object->is_object()) {
      if (const auto it = object->find(std::string(arg.key)); it != object->end()) value = &*it;
    }
    if (value == nullptr) {
      if (is_optional(arg.type)) continue;
      return std::unexpected(fill_message(command_msg::kMissingKey, {spec.name, arg.key}));
    }
    if (auto fault = argument_fault(*value, arg.type)) {
      return std::unexpected(fill_message(command_msg::kInvalidArgs, {arg.key, spec.name, *fault}));
    }
  }
  return {};
}

}  // namespace zx
