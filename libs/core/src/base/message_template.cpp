/*
 * Fills "{}" placeholders from left to right, one argument each.
 */
#include "base/message_template.hpp"

namespace zx {

std::string fill_message(std::string_view message_template, std::initializer_list<std::string_view> args) {
  constexpr std::string_view kPlaceholder = "{}";
  std::string out;
  out.reserve(message_template.size() + 32);
  auto arg = args.begin();
  std::size_t from = 0;
  // Stops when the arguments run out or no placeholder remains; the rest of the template, extra
  // "{}" included, is then appended unchanged.
  while (arg != args.end()) {
    const std::size_t at = message_template.find(kPlaceholder, from);
    if (at == std::string_view::npos) break;
    out.append(message_template.substr(from, at - from));
    out.append(*arg++);
    from = at + kPlaceholder.size();
  }
  out.append(message_template.substr(from));
  return out;
}

}  // namespace zx
