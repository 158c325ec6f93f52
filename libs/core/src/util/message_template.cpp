/*
 * Replaces each "{}" in the template with the next argument and copies the text in between; once
 * holes or arguments run out, the rest is copied verbatim, so fill_message("{} of {}", {"3"})
 * gives "3 of {}".
 */
#include "util/message_template.hpp"

namespace zx {

std::string fill_message(std::string_view message_template, std::initializer_list<std::string_view> args) {
  std::string out;
  out.reserve(message_template.size() + 32);
  auto next = args.begin();
  std::size_t pos = 0;
  while (pos < message_template.size()) {
    const std::size_t hole = message_template.find("{}", pos);
    if (hole == std::string_view::npos || next == args.end()) {
      out.append(message_template.substr(pos));
      break;
    }
    out.append(message_template.substr(pos, hole - pos));
    out.append(*next++);
    pos = hole + 2;
  }
  return out;
}

}  // namespace zx
