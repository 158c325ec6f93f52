/*
 * Validates an invocation's JSON arguments against a command's table entry before the body runs,
 * key by key in table order, leaving each value's check to the JSON field readers.
 */
#include "commands/command_args.hpp"

#include <cstdint>

#include "commands/command_messages.hpp"
#include "json/json_bytes.hpp"
#include "json/json_fields.hpp"
#include "json/json_parse.hpp"
#include "util/message_template.hpp"

namespace zx {

namespace {

// The fault of a reading, or none.
template <class T>
std::optional<std::string> fault_of(const std::expected<T, std::string>& read) {
  if (read) return std::nullopt;
  return read.error();
}

bool is_optional(ArgType type) {
  return type == ArgType::OptText || type == ArgType::OptBool || type == ArgType::OptU16 ||
         type == ArgType::OptU64;
}

}  // namespace

std::optional<std::string> argument_fault(const nlohmann::json& value, ArgType type) {
  // Null passes for optional types before any reader sees it; for required types null goes on to
  // the type's reader.
  if (is_optional(type) && value.is_null()) return std::nullopt;
  switch (type) {
    case ArgType::Text:
    case ArgType::OptText:
      return fault_of(jsonf::read_string(value));
    case ArgType::Bool:
    case ArgType::OptBool:
      return fault_of(jsonf::read_bool(value));
    case ArgType::OptU16:
      return fault_of(jsonf::read_unsigned_bits(value, 16));
    case ArgType::U32:
      return fault_of(jsonf::read_unsigned_bits(value, 32));
    case ArgType::U64:
    case ArgType::OptU64:
      return fault_of(jsonf::read_unsigned_bits(value, 64));
    case ArgType::Number:
      return fault_of(jsonf::read_f64(value));
    case ArgType::Bytes:
      return fault_of(jsonf::read_bytes(value));
    case ArgType::Record:
      return std::nullopt;  // the command's own reader decides
    case ArgType::Strict:
      // Only Strict scans for repeated keys; its first duplicate becomes the fault.
      if (auto key = first_duplicate_key(value)) return jsonf::duplicate_field(*key);
      return std::nullopt;
  }
  return std::nullopt;
}

std::expected<void, std::string> check_command_arguments(const CommandSpec& spec,
                                                         const Invocation::Arguments& arguments) {
  const auto* object = std::get_if<nlohmann::json>(&arguments);
  for (const auto& arg : spec.args) {
    // The bytes check sits inside the loop, so a command without keys accepts a bytes payload
    // while any keyed command refuses it at its first key.
    if (object == nullptr) {
      return std::unexpected(fill_message(command_msg::kBytesPayload, {spec.name, arg.key}));
    }
    const nlohmann::json* value = nullptr;
    // A non-object payload makes every key look absent: optional keys pass and the first required
    // key reports missing.
    if (object->is_object()) {
      if (const auto it = object->find(std::string(arg.key)); it != object->end()) value = &*it;
    }
    if (value == nullptr) {
      if (is_optional(arg.type)) continue;
      return std::unexpected(fill_message(command_msg::kMissingKey, {spec.name, arg.key}));
    }
    if (auto fault = argument_fault(*value, arg.type)) {
      // The first faulty key ends the check; later keys are not examined.
      return std::unexpected(fill_message(command_msg::kInvalidArgs, {arg.key, spec.name, *fault}));
    }
  }
  return {};
}

}  // namespace zx
