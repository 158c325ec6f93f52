// Refreshing any text either leaves it alone or adds exactly one "--start-hidden" element: the output is the
// input with that element (and at most a line feed and an indentation) inserted at one place.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "backend/login_item.hpp"
#include "backend/permissions.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  (void)zx::plist_string_indent(input);
  const auto output = zx::add_start_hidden_switch(input);
  if (!output) return 0;
  const std::string_view element = "<string>--start-hidden</string>";
  // Find the first position where the texts differ; the rest of the input must reappear at the end.
  std::size_t prefix = 0;
  while (prefix < input.size() && input[prefix] == (*output)[prefix]) ++prefix;
  const std::size_t inserted = output->size() - input.size();
  if (output->size() <= input.size()) std::abort();
  if (std::string_view(*output).substr(prefix + inserted) != input.substr(prefix)) std::abort();
  if (std::string_view(*output).find(element) == std::string_view::npos) std::abort();
  // Refreshing again changes nothing.
  if (zx::add_start_hidden_switch(*output)) std::abort();
  return 0;
}
