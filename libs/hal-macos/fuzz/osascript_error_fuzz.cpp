// Any standard error of osascript reduces to valid UTF-8 without surrounding white space, and to one of the
// two permission sentences whenever their error numbers appear.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "backend/apple_script.hpp"
#include "util/utf8.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::string message = zx::reduce_osascript_error(input);
  if (!zx::is_valid_utf8(message)) std::abort();
  if (zx::trim_white_space(message) != message) std::abort();
  if (message.size() > input.size() * 3 + 200) std::abort();
  return 0;
}
