// Any argument object a page sends, checked against every command of the table: the check never
// crashes, and a value it lets through for a typed key really has that key's type.

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "commands/command_args.hpp"
#include "json/json_parse.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto parsed = zx::parse_json(text);
  const zx::Invocation::Arguments arguments =
      parsed ? zx::Invocation::Arguments(std::move(*parsed))
             : zx::Invocation::Arguments(std::vector<std::uint8_t>(data, data + size));
  for (const auto& spec : zx::frontend_commands()) {
    const auto checked = zx::check_command_arguments(spec, arguments);
    if (!checked) continue;
    const auto* object = std::get_if<nlohmann::json>(&arguments);
    if (object == nullptr) {
      if (!spec.args.empty()) std::abort();  // a bytes payload passes only where no key is read
      continue;
    }
    for (const auto& arg : spec.args) {
      if (!object->is_object() || !object->contains(std::string(arg.key))) continue;
      const auto& value = (*object)[std::string(arg.key)];
      if (zx::argument_fault(value, arg.type)) std::abort();
      if (arg.type == zx::ArgType::Bool && !value.is_boolean()) std::abort();
      if (arg.type == zx::ArgType::U32 && (!value.is_number_integer() || value.get<std::int64_t>() < 0))
        std::abort();
    }
  }
  return 0;
}
